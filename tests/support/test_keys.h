// The key pairs of a test process, made once by reduzer-accountd's own keygen (RSA generation is
// slow) and offered in each form a test needs: the key folder the server reads, the server's
// loaded keys, and the pairs with the public keys a client is given.
#pragma once

#include <filesystem>

#include "core/rsa_block.h"
#include "server_keys.h"

namespace reduzer::test {

struct TestKeyPairs {
    RsaPrivateKey serverAuth;    // 512 bits
    RsaPrivateKey keyTransport;  // 1024 bits
    ServerPublicKeys publicKeys;
};

const TestKeyPairs& TestKeys();

// The same keys as a running reduzer-accountd holds them.
const accountd::ServerKeys& TestServerKeys();

// The key folder (removed when the process ends): what `serve --keys` takes.
const std::filesystem::path& TestKeyDir();

}  // namespace reduzer::test
