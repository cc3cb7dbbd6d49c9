// The streamed own-information answer is byte for byte the answer built whole, for any number
// of children around the chunk boundaries, and no chunk holds much more than the chunk size.
#include "own_info_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/codepage.h"
#include "core/own_info.h"
#include "core/protocol.h"
#include "record_encryptor.h"
#include "support/test_database.h"

namespace reduzer::accountd {
namespace {

using test::Backend;
using test::TestDatabase;

ConnectionKey Key() {
    ConnectionKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0x30 + 7 * i);
    }
    return key;
}

// The whole-block answer, as the server built it before it streamed.
Bytes WholeAnswer(Storage& storage, std::int64_t dealerId, const ConnectionKey& key) {
    OwnInfoBlockWriter writer;
    for (const DealerInfo& child : storage.Children(dealerId)) {
        writer.Add(child.permissions, static_cast<std::int32_t>(child.creditsTotal),
                   static_cast<std::int32_t>(child.creditsUsed), AnsiToUtf8(child.login));
    }
    Bytes block = writer.Finish();
    RecordEncrypt(key, block.data(), block.size());
    Bytes answer(5);
    answer[0] = StatusOk;
    PutLe32(answer.data() + 1, static_cast<std::uint32_t>(block.size()));
    answer.insert(answer.end(), block.begin(), block.end());
    return answer;
}

class OwnInfoStreamTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        storage_ = std::make_unique<Storage>(db_.name());
        ASSERT_EQ(storage_->AddDealer("top", hash_, 1'000'000, PermBoth, ""), Outcome::Ok);
        top_ = storage_->FindLogin("top")->id;
    }
    // Logins of varied length and bytes above 0x7F, so rows are of odd sizes.
    void AddChildren(int from, int to) {
        for (int i = from; i < to; ++i) {
            std::string login = "c" + std::to_string(i) + std::string(i % 5, '\xE9');
            ASSERT_EQ(storage_->AddDealer(login, hash_, i, i % 4, "top"), Outcome::Ok);
        }
    }
    // Every chunk in order; records the largest.
    Bytes Streamed(std::size_t chunkSize, std::size_t& largest) {
        OwnInfoStream stream(OpenChildCursor(storage_->path(), top_), Key(), chunkSize);
        Bytes all;
        Bytes chunk;
        largest = 0;
        while (stream.Next(chunk)) {
            largest = std::max(largest, chunk.size());
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_TRUE(chunk.empty());
        return all;
    }

    TestDatabase db_{GetParam()};
    PasswordHash hash_ = HashPasswordDigest(PasswordDigest("pw"), 1);
    std::unique_ptr<Storage> storage_;
    std::int64_t top_ = 0;
};

TEST_P(OwnInfoStreamTest, StreamedBytesEqualTheWholeAnswerAroundChunkBoundaries) {
    // Rows here are 16 + 2 * login length bytes: 20 to 40 bytes.
    struct Case {
        int children;
        std::size_t chunk;
    };
    const Case cases[] = {{0, 64},
                          {1, 64},
                          {2, 36},
                          {3, 64},
                          {7, 8},
                          {8, 1},
                          {9, 100},
                          {31, 128},
                          {32, 128},
                          {33, 128},
                          {64, 512},
                          {65, 4096},
                          // past the rows a database cursor fetches at once
                          {1001, 16384}};
    int have = 0;
    for (const Case& c : cases) {
        AddChildren(have, c.children);
        have = c.children;
        std::size_t largest = 0;
        const Bytes streamed = Streamed(c.chunk, largest);
        EXPECT_EQ(streamed, WholeAnswer(*storage_, top_, Key()))
            << c.children << " children, chunk " << c.chunk;
        // A chunk ends with the row that reaches the size: at most one row beyond it, plus
        // the status and length in front of the first.
        EXPECT_LE(largest, c.chunk + 48 + 5) << c.children << " children, chunk " << c.chunk;
    }
}

TEST_P(OwnInfoStreamTest, TheLengthAndRowsComeFromOneSnapshot) {
    AddChildren(0, 10);
    OwnInfoStream stream(OpenChildCursor(storage_->path(), top_), Key(), 64);
    // A sub-account created while the answer is on its way belongs to the next answer.
    ASSERT_EQ(storage_->CreateSubAccount(top_, "late", 1, PermResell, hash_), Outcome::Ok);
    Bytes all;
    Bytes chunk;
    while (stream.Next(chunk)) {
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(stream.records(), 10u);
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(GetLe32(all.data() + 1), all.size() - 5);
    Bytes block(all.begin() + 5, all.end());
    RecordDecrypt(Key(), block.data(), block.size());
    std::vector<TOwnDataBaseItemsValues> items;
    const auto report = DecodeOwnInformation(block, items);
    EXPECT_FALSE(report.malformed);
    EXPECT_EQ(items.size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Backends, OwnInfoStreamTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& p) { return test::BackendName(p.param); });

TEST(RecordEncryptorTest, PiecesGiveTheSameBytesAsTheWholeRecord) {
    std::mt19937 random(7);
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 1000u}) {
        Bytes plain(length);
        for (auto& b : plain) {
            b = static_cast<std::uint8_t>(random());
        }
        Bytes whole = plain;
        RecordEncrypt(Key(), whole.data(), whole.size());
        for (const std::size_t piece : {1u, 3u, 8u, 13u, 64u}) {
            RecordEncryptor encryptor(Key(), length);
            Bytes out;
            for (std::size_t at = 0; at < length; at += piece) {
                encryptor.Update(plain.data() + at, std::min(piece, length - at), out);
            }
            EXPECT_EQ(out, whole) << length << " bytes in pieces of " << piece;
        }
    }
}

TEST(RecordEncryptorTest, MoreThanAnnouncedIsRefused) {
    RecordEncryptor encryptor(Key(), 4);
    Bytes out;
    const std::uint8_t five[5] = {};
    EXPECT_THROW(encryptor.Update(five, 5, out), std::logic_error);
}

}  // namespace
}  // namespace reduzer::accountd
