// Raw RSA block transforms (no padding scheme), numbers least significant byte first, and the
// PEM forms of the two key pairs of an account-server deployment.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace reduzer {

struct RsaPublicKey {
    int bits = 0;    // 512 or 1024
    Bytes exponent;  // little-endian
    Bytes modulus;   // little-endian, exactly bits / 8 bytes
    int blockLength() const { return bits / 8; }
};

// targs[0..k) := sours[0..k)^e mod n, k = key.blockLength(), written least significant byte
// first with zero bytes above the highest non-zero one. sours and targs may be the same buffer;
// bytes of targs after the first k stay as they are.
void CryptBlockWithPublicKey(const RsaPublicKey& key, const std::uint8_t* sours,
                             std::uint8_t* targs);

// The private half, held by the account server only.
class RsaPrivateKey {
  public:
    ~RsaPrivateKey();
    RsaPrivateKey(RsaPrivateKey&&) noexcept;
    RsaPrivateKey& operator=(RsaPrivateKey&&) noexcept;

    // A fresh key pair; exponent must fit in two bytes (the client stores it in two).
    static RsaPrivateKey Generate(int bits, std::uint32_t exponent);
    static std::optional<RsaPrivateKey> FromPem(std::string_view pem, std::string& error);

    int Bits() const;
    RsaPublicKey PublicKey() const;
    std::string PrivatePem() const;  // PKCS#8 "PRIVATE KEY"
    std::string PublicPem() const;   // SubjectPublicKeyInfo "PUBLIC KEY"

    // targs[0..k) := sours[0..k)^d mod n (CRT). False when the block is not below the modulus.
    bool CryptBlockWithPrivateKey(const std::uint8_t* sours, std::uint8_t* targs) const;

  private:
    struct Impl;
    explicit RsaPrivateKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

std::string PublicKeyToPem(const RsaPublicKey& key);
std::optional<RsaPublicKey> PublicKeyFromPem(std::string_view pem, std::string& error);

// The two public keys a client needs, in one PEM text: first the 512-bit server-authentication
// key, then the 1024-bit key-transport key.
struct ServerPublicKeys {
    RsaPublicKey ServerAuthRSA;
    RsaPublicKey KeyTransportRSA;
};
std::string ServerPublicKeysToPem(const ServerPublicKeys& keys);
std::optional<ServerPublicKeys> ServerPublicKeysFromPem(std::string_view pem, std::string& error);

}  // namespace reduzer
