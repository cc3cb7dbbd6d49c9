// Small helpers of the accountd unit tests: a temporary folder and one set of fresh keys.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "server_keys.h"

namespace reduzer::accountd::unit {

// Creates a unique directory under the system temp path with mkdtemp, throwing if that fails. On
// destruction it removes the directory and everything in it, using the error_code form so the
// destructor cannot throw.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "accountd-unit-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Generates the auth and transport keys on the first call only, and every later caller gets that
// same set; the public key comes from the auth key.
inline const ServerKeys& UnitKeys() {
    static const ServerKeys keys = [] {
        RsaPrivateKey auth = RsaPrivateKey::Generate(kServerAuthBits, kPublicExponent);
        RsaPrivateKey transport = RsaPrivateKey::Generate(kKeyTransportBits, kPublicExponent);
        RsaPublicKey pub = auth.PublicKey();
        return ServerKeys{std::move(auth), std::move(transport), std::move(pub)};
    }();
    return keys;
}

}  // namespace reduzer::accountd::unit
