#include "support/test_keys.h"

namespace reduzer::test {

const TestKeyPairs& TestKeys() {
    static const TestKeyPairs keys = [] {
        RsaPrivateKey auth = RsaPrivateKey::Generate(512, 65521);
        RsaPrivateKey transport = RsaPrivateKey::Generate(1024, 65521);
        ServerPublicKeys pub{auth.PublicKey(), transport.PublicKey()};
        return TestKeyPairs{std::move(auth), std::move(transport), std::move(pub)};
    }();
    return keys;
}

}  // namespace reduzer::test
