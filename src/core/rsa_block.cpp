#include "core/rsa_block.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace reduzer {
namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The text of the oldest queued OpenSSL error; empties the thread's queue.
std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    std::string text;
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text = buf;
    }
    ERR_clear_error();
    return text.empty() ? std::string("unknown OpenSSL error") : text;
}

BnPtr LeToBn(const std::uint8_t* p, std::size_t n) {
    BnPtr bn(BN_lebin2bn(n ? p : nullptr, static_cast<int>(n), nullptr));
    if (!bn) {
        throw std::bad_alloc();
    }
    return bn;
}

// At least two bytes: the client keeps the public exponent in two.
Bytes BnToLe(const BIGNUM* bn, std::size_t minBytes) {
    const std::size_t n =
        std::max<std::size_t>(minBytes, static_cast<std::size_t>(BN_num_bytes(bn)));
    Bytes out(n);
    BN_bn2lebinpad(bn, out.data(), static_cast<int>(n));
    return out;
}

BnPtr PkeyBn(const EVP_PKEY* pkey, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, name, &bn) != 1) {
        throw std::runtime_error("RSA key lacks " + std::string(name) + ": " + OpenSslError());
    }
    return BnPtr(bn);
}

int RoundedBits(const BIGNUM* n) {
    return BN_num_bytes(n) * 8;
}

RsaPublicKey PublicOf(const EVP_PKEY* pkey) {
    BnPtr n = PkeyBn(pkey, OSSL_PKEY_PARAM_RSA_N);
    BnPtr e = PkeyBn(pkey, OSSL_PKEY_PARAM_RSA_E);
    RsaPublicKey key;
    key.bits = RoundedBits(n.get());
    key.exponent = BnToLe(e.get(), 2);
    key.modulus = BnToLe(n.get(), static_cast<std::size_t>(key.blockLength()));
    return key;
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

BioPtr ReadBio(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Refuses to prompt for a pass phrase: key files are stored unencrypted or not at all.
int NoPassword(char*, int, int, void*) {
    return -1;
}

PkeyPtr PkeyFromPublic(const RsaPublicKey& key) {
    BnPtr n = LeToBn(key.modulus.data(), key.modulus.size());
    BnPtr e = LeToBn(key.exponent.data(), key.exponent.size());
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        throw std::runtime_error("cannot build RSA public key: " + OpenSslError());
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* pkey = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw std::runtime_error("cannot build RSA public key: " + OpenSslError());
    }
    return PkeyPtr(pkey);
}

}  // namespace

void CryptBlockWithPublicKey(const RsaPublicKey& key, const std::uint8_t* sours,
                             std::uint8_t* targs) {
    const int k = key.blockLength();
    if (k <= 0) {
        return;
    }
    BnPtr m = LeToBn(sours, static_cast<std::size_t>(k));
    BnPtr e = LeToBn(key.exponent.data(), key.exponent.size());
    BnPtr n = LeToBn(key.modulus.data(), key.modulus.size());
    BnPtr c(BN_new());
    BnCtxPtr ctx(BN_CTX_new());
    if (!c || !ctx) {
        throw std::bad_alloc();
    }
    // A zero modulus (no key loaded) gives a zero block, which no check accepts.
    if (BN_is_zero(n.get()) || BN_mod_exp(c.get(), m.get(), e.get(), n.get(), ctx.get()) != 1 ||
        BN_bn2lebinpad(c.get(), targs, k) != k) {
        ERR_clear_error();
        std::fill_n(targs, k, std::uint8_t{0});
    }
}

struct RsaPrivateKey::Impl {
    explicit Impl(PkeyPtr key)
        : pkey(std::move(key)),
          bits(RoundedBits(PkeyBn(pkey.get(), OSSL_PKEY_PARAM_RSA_N).get())) {}

    // Decrypt contexts set up once and reused: setting one up costs about as much as a 512-bit
    // transform. A server's threads each take one from the pool for the duration of a call.
    PkeyCtxPtr acquire() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                PkeyCtxPtr ctx = std::move(idle.back());
                idle.pop_back();
                return ctx;
            }
        }
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1) {
            return nullptr;
        }
        return ctx;
    }
    void release(PkeyCtxPtr ctx) {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(ctx));
    }

    PkeyPtr pkey;
    int bits;
    std::mutex mutex;
    std::vector<PkeyCtxPtr> idle;
};

RsaPrivateKey::RsaPrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RsaPrivateKey::~RsaPrivateKey() = default;
RsaPrivateKey::RsaPrivateKey(RsaPrivateKey&&) noexcept = default;
RsaPrivateKey& RsaPrivateKey::operator=(RsaPrivateKey&&) noexcept = default;

RsaPrivateKey RsaPrivateKey::Generate(int bits, std::uint32_t exponent) {
    if (bits < 512 || bits % 8 != 0) {
        throw std::invalid_argument("RSA key size must be a multiple of 8 of at least 512 bits");
    }
    if (exponent < 3 || exponent > 0xFFFF || exponent % 2 == 0) {
        throw std::invalid_argument("RSA public exponent must be odd and fit in two bytes");
    }
    for (;;) {
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        BnPtr e(BN_new());
        EVP_PKEY* pkey = nullptr;
        if (!ctx || !e || BN_set_word(e.get(), exponent) != 1 ||
            EVP_PKEY_keygen_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
            EVP_PKEY_generate(ctx.get(), &pkey) != 1) {
            throw std::runtime_error("RSA key generation failed: " + OpenSslError());
        }
        PkeyPtr owned(pkey);
        // The block length is fixed by the size, so the modulus must use its top bit.
        if (BN_num_bits(PkeyBn(owned.get(), OSSL_PKEY_PARAM_RSA_N).get()) == bits) {
            return RsaPrivateKey(std::make_unique<Impl>(std::move(owned)));
        }
    }
}

std::optional<RsaPrivateKey> RsaPrivateKey::FromPem(std::string_view pem, std::string& error) {
    BioPtr bio = ReadBio(pem);
    if (!bio) {
        error = "cannot read the private key text";
        return std::nullopt;
    }
    PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
    if (!pkey) {
        error = "no readable unencrypted private key: " + OpenSslError();
        return std::nullopt;
    }
    if (!EVP_PKEY_is_a(pkey.get(), "RSA")) {
        error = "the private key is not an RSA key";
        return std::nullopt;
    }
    return RsaPrivateKey(std::make_unique<Impl>(std::move(pkey)));
}

int RsaPrivateKey::Bits() const {
    return impl_->bits;
}

RsaPublicKey RsaPrivateKey::PublicKey() const {
    return PublicOf(impl_->pkey.get());
}

std::string RsaPrivateKey::PrivatePem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), impl_->pkey.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        throw std::runtime_error("cannot write the private key: " + OpenSslError());
    }
    return BioText(bio.get());
}

std::string RsaPrivateKey::PublicPem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), impl_->pkey.get()) != 1) {
        throw std::runtime_error("cannot write the public key: " + OpenSslError());
    }
    return BioText(bio.get());
}

bool RsaPrivateKey::CryptBlockWithPrivateKey(const std::uint8_t* sours, std::uint8_t* targs) const {
    const std::size_t k = static_cast<std::size_t>(Bits() / 8);
    // OpenSSL's numbers are big-endian; the raw decrypt runs the CRT form with blinding.
    std::vector<std::uint8_t> in(sours, sours + k);
    std::reverse(in.begin(), in.end());
    std::vector<std::uint8_t> out(k);
    std::size_t outLen = k;
    PkeyCtxPtr ctx = impl_->acquire();
    const bool ok =
        ctx && EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, in.data(), k) == 1 && outLen <= k;
    if (ctx) {
        impl_->release(std::move(ctx));
    }
    if (ok) {
        // Right-align, then reverse into little-endian with zero bytes above the top one.
        std::fill_n(targs, k, std::uint8_t{0});
        for (std::size_t i = 0; i < outLen; ++i) {
            targs[i] = out[outLen - 1 - i];
        }
    } else {
        ERR_clear_error();
    }
    OPENSSL_cleanse(in.data(), in.size());
    OPENSSL_cleanse(out.data(), out.size());
    return ok;
}

std::string PublicKeyToPem(const RsaPublicKey& key) {
    PkeyPtr pkey = PkeyFromPublic(key);
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), pkey.get()) != 1) {
        throw std::runtime_error("cannot write the public key: " + OpenSslError());
    }
    return BioText(bio.get());
}

namespace {

std::optional<RsaPublicKey> ReadPublic(BIO* bio, std::string& error, const char* which) {
    PkeyPtr pkey(PEM_read_bio_PUBKEY(bio, nullptr, NoPassword, nullptr));
    if (!pkey) {
        error = std::string("no readable PEM public key") + which + ": " + OpenSslError();
        return std::nullopt;
    }
    if (!EVP_PKEY_is_a(pkey.get(), "RSA")) {
        error = std::string("the public key") + which + " is not an RSA key";
        return std::nullopt;
    }
    return PublicOf(pkey.get());
}

bool ExponentFits(const RsaPublicKey& key) {
    for (std::size_t i = 2; i < key.exponent.size(); ++i) {
        if (key.exponent[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<RsaPublicKey> PublicKeyFromPem(std::string_view pem, std::string& error) {
    BioPtr bio = ReadBio(pem);
    if (!bio) {
        error = "cannot read the public key text";
        return std::nullopt;
    }
    return ReadPublic(bio.get(), error, "");
}

std::string ServerPublicKeysToPem(const ServerPublicKeys& keys) {
    return PublicKeyToPem(keys.ServerAuthRSA) + PublicKeyToPem(keys.KeyTransportRSA);
}

std::optional<ServerPublicKeys> ServerPublicKeysFromPem(std::string_view pem, std::string& error) {
    BioPtr bio = ReadBio(pem);
    if (!bio) {
        error = "cannot read the server key text";
        return std::nullopt;
    }
    auto first = ReadPublic(bio.get(), error, " (server authentication key, first)");
    if (!first) {
        return std::nullopt;
    }
    auto second = ReadPublic(bio.get(), error, " (key transport key, second)");
    if (!second) {
        return std::nullopt;
    }
    if (first->bits != 512) {
        error = "the server authentication key (first) must be a 512-bit RSA key, not " +
                std::to_string(first->bits) + " bits";
        return std::nullopt;
    }
    if (second->bits != 1024) {
        error = "the key transport key (second) must be a 1024-bit RSA key, not " +
                std::to_string(second->bits) + " bits";
        return std::nullopt;
    }
    if (!ExponentFits(*first) || !ExponentFits(*second)) {
        error = "an RSA public exponent of the server keys is larger than 0xFFFF";
        return std::nullopt;
    }
    first->exponent.resize(2);
    second->exponent.resize(2);
    return ServerPublicKeys{std::move(*first), std::move(*second)};
}

}  // namespace reduzer
