// The server's two RSA key pairs, kept as PEM files in a folder of their own that only the
// server reads: the 512-bit server-authentication key and the 1024-bit key-transport key.
// keygen also writes the matching public-key file that clients take with --server-keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/rsa_block.h"

namespace reduzer::accountd {

constexpr int kServerAuthBits = 512;
constexpr int kKeyTransportBits = 1024;
// The client keeps the public exponent in two bytes; 65521 is the largest prime that fits.
constexpr std::uint32_t kPublicExponent = 65521;

inline constexpr const char* kServerAuthFile = "server-auth.pem";
inline constexpr const char* kKeyTransportFile = "key-transport.pem";
inline constexpr const char* kClientKeysFile = "client-keys.pem";

struct ServerKeys {
    RsaPrivateKey serverAuth;
    RsaPrivateKey keyTransport;
    RsaPublicKey serverAuthPublic;  // for the stream key, derived once
};

// Writes fresh key pairs (private files 0600) and the client's public-key file. Refuses to
// replace existing files unless force is set. False with error set on failure.
bool GenerateServerKeys(const std::filesystem::path& dir, bool force, std::string& error);

// Reads both private keys and checks their sizes and exponents.
std::optional<ServerKeys> LoadServerKeys(const std::filesystem::path& dir, std::string& error);

}  // namespace reduzer::accountd
