// Fresh key pairs for a test process, made once (RSA generation is slow).
#pragma once

#include "core/rsa_block.h"

namespace reduzer::test {

struct TestKeyPairs {
    RsaPrivateKey serverAuth;    // 512 bits
    RsaPrivateKey keyTransport;  // 1024 bits
    ServerPublicKeys publicKeys;
};

const TestKeyPairs& TestKeys();

}  // namespace reduzer::test
