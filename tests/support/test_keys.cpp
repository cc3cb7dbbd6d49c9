/*
 * Generates the server keys once per process into a temporary folder and loads them lazily,
 * through function-local statics, into each form the tests ask for.
 */
#include "support/test_keys.h"

#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace reduzer::test {

const std::filesystem::path& TestKeyDir() {
    // The folder and the one-time generation are function-local statics, so only the first call
    // pays for key generation; if it throws, made stays uninitialized and the next call tries
    // again.
    static const TempDir dir;
    static const bool made = [] {
        std::string error;
        if (!accountd::GenerateServerKeys(dir.path(), false, error)) {
            throw std::runtime_error(error);
        }
        return true;
    }();
    (void)made;
    return dir.path();
}

namespace {

accountd::ServerKeys LoadTestServerKeys() {
    std::string error;
    auto keys = accountd::LoadServerKeys(TestKeyDir(), error);
    if (!keys) {
        throw std::runtime_error(error);
    }
    return std::move(*keys);
}

}  // namespace

const TestKeyPairs& TestKeys() {
    static const TestKeyPairs keys = [] {
        accountd::ServerKeys pairs = LoadTestServerKeys();
        std::string error;
        auto clientKeys =
            ServerPublicKeysFromPem(ReadFile(TestKeyDir() / accountd::kClientKeysFile), error);
        if (!clientKeys) {
            throw std::runtime_error(error);
        }
        return TestKeyPairs{std::move(pairs.serverAuth), std::move(pairs.keyTransport),
                            std::move(*clientKeys)};
    }();
    return keys;
}

const accountd::ServerKeys& TestServerKeys() {
    // Loaded separately from TestKeys, so the keys are read from disk twice but generated only
    // once.
    static const accountd::ServerKeys keys = LoadTestServerKeys();
    return keys;
}

}  // namespace reduzer::test
