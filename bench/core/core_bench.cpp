// The record cipher and RC4 on a 12 MiB record (the largest own-information download) beside
// OpenSSL's own des-ede3-cbc on the same buffer, and the own-information decoder on a block of
// 250,000 records.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/own_info.h"
#include "core/rc4.h"
#include "core/record_cipher.h"
#include "core/rsa_block.h"

namespace {

using namespace reduzer;

// The buffer size shared by the cipher, RC4 and OpenSSL runs, so their bytes-per-second figures
// compare directly.
constexpr std::size_t kRecord = 12 * 1024 * 1024;

// A fixed key built by formula, so every run encrypts alike. RawOpenSsl takes its first 24 bytes
// as the Triple-DES key and the bytes from 24 on as the IV.
ConnectionKey BenchKey() {
    ConnectionKey key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0x11 * i + 3);
    }
    return key;
}

// Deterministic filler that varies byte to byte, so every benchmark and every run sees the same
// input.
std::vector<std::uint8_t> Buffer(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return b;
}

void BM_RecordEncrypt(benchmark::State& state) {
    const ConnectionKey key = BenchKey();
    auto data = Buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Encrypts in place, so each iteration works on the previous iteration's output.
        RecordEncrypt(key, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    // SetBytesProcessed makes the library report throughput. range(0) is the buffer length, so the
    // kRecord + 5 run measures a length that is not a multiple of 8.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RecordDecrypt(benchmark::State& state) {
    const ConnectionKey key = BenchKey();
    auto data = Buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        RecordDecrypt(key, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The yardstick: one EVP context, one init and one update over the whole buffer.
void RawOpenSsl(benchmark::State& state, int encrypt) {
    const ConnectionKey key = BenchKey();
    auto data = Buffer(kRecord);
    for (auto _ : state) {
        // Context creation and key setup sit inside the timed loop, so the yardstick pays its
        // setup once per buffer.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key.data(), key.data() + 24, encrypt);
        // Padding is off because 12 MiB is a multiple of 8. No final block is produced, and
        // EVP_CipherFinal_ex is not called.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int out = 0;
        // An in-place update over the whole buffer. The length must fit in an int, which 12 MiB
        // does.
        EVP_CipherUpdate(ctx, data.data(), &out, data.data(), static_cast<int>(data.size()));
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kRecord));
}
void BM_RawOpenSslDes3CbcEncrypt(benchmark::State& state) {
    RawOpenSsl(state, 1);
}
void BM_RawOpenSslDes3CbcDecrypt(benchmark::State& state) {
    RawOpenSsl(state, 0);
}

void BM_Rc4(benchmark::State& state) {
    const ConnectionKey key = BenchKey();
    auto data = Buffer(kRecord);
    Rc4Stream rc4;
    // The RC4 state is prepared once, outside the loop. The keystream runs on across iterations,
    // and only its generation and the XOR are timed.
    rc4.PrepareRC4State(key.data(), 32);
    for (auto _ : state) {
        rc4.CryptWithRC4(data.data(), static_cast<std::int32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kRecord));
}

Bytes OwnInfoBlock(int records) {
    OwnInfoBlockWriter writer;
    for (int i = 0; i < records; ++i) {
        // Cycles the first field through i % 4 and gives every record its own login, so the
        // decoder sees varied records.
        writer.Add(i % 4, 1000 + i, i, "dealer-account-" + std::to_string(i));
    }
    return writer.Finish();
}

void BM_DecodeOwnInformation(benchmark::State& state) {
    const Bytes block = OwnInfoBlock(static_cast<int>(state.range(0)));
    // The vector lives across iterations, so after the first pass the decoder runs against entries
    // it has already filled. The Fresh variant below covers the empty case.
    std::vector<TOwnDataBaseItemsValues> items;
    for (auto _ : state) {
        const auto report = DecodeOwnInformation(block, items);
        benchmark::DoNotOptimize(report);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The first download of a run: every entry is new.
void BM_DecodeOwnInformationFresh(benchmark::State& state) {
    const Bytes block = OwnInfoBlock(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new vector each iteration, so its allocation and growth count in the timed cost.
        std::vector<TOwnDataBaseItemsValues> items;
        const auto report = DecodeOwnInformation(block, items);
        benchmark::DoNotOptimize(report);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The server's side of every connection: the challenge answer and the connection key.
void BM_RsaPrivateTransform(benchmark::State& state) {
    // Key generation for the 512- and 1024-bit arguments stays outside the loop. Only the
    // private-key operation is timed.
    const RsaPrivateKey key = RsaPrivateKey::Generate(static_cast<int>(state.range(0)), 65521);
    // range / 8 turns the bit size into the block's byte length: 1024 bits gives 128 bytes.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(state.range(0) / 8), 0x5A);
    block.back() = 0;
    std::vector<std::uint8_t> out(block.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.CryptBlockWithPrivateKey(block.data(), out.data()));
    }
}

// The client's side: checking the answer and wrapping the connection key.
void BM_RsaPublicTransform(benchmark::State& state) {
    const RsaPublicKey key =
        RsaPrivateKey::Generate(static_cast<int>(state.range(0)), 65521).PublicKey();
    // Sized from the generated public modulus rather than from range / 8.
    std::vector<std::uint8_t> block(key.modulus.size(), 0x5A);
    block.back() = 0;
    for (auto _ : state) {
        // Transforms in place, so each iteration works on the previous result.
        CryptBlockWithPublicKey(key, block.data(), block.data());
        benchmark::DoNotOptimize(block.data());
    }
}

BENCHMARK(BM_RecordEncrypt)->Arg(kRecord)->Arg(kRecord + 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpenSslDes3CbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordDecrypt)->Arg(kRecord)->Arg(kRecord + 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpenSslDes3CbcDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4)->Unit(benchmark::kMillisecond);
// The same encrypt benchmark at 128 bytes, under its own name, for the cost of one small record.
BENCHMARK(BM_RecordEncrypt)->Arg(128)->Name("BM_RecordEncrypt/one_request_record");
// Microseconds, since a single RSA operation is far shorter than a 12 MiB pass.
BENCHMARK(BM_RsaPrivateTransform)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaPublicTransform)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOwnInformation)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOwnInformationFresh)->Arg(250'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
