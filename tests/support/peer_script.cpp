#include "support/peer_script.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/protocol.h"
#include "core/record_cipher.h"

namespace reduzer::test {

bool ExpectFrame(PeerChannel& peer, std::uint32_t code) {
    PeerChannel::Frame frame;
    if (!peer.ReadFrame(frame)) {
        ADD_FAILURE() << "the client closed before sending " << RequestName(code);
        return false;
    }
    EXPECT_EQ(frame.code, code) << RequestName(frame.code);
    return frame.code == code;
}

bool ServeCredits(PeerChannel& peer, std::int32_t credits) {
    if (!ExpectFrame(peer, CmdCreditsCount)) {
        return false;
    }
    Bytes answer{StatusOk, 0, 0, 0, 0};
    PutLe32(answer.data() + 1, static_cast<std::uint32_t>(credits));
    peer.Send(answer);  // status and value in one segment, as servers usually send them
    return true;
}

bool ServeCost(PeerChannel& peer, const SupportCostAnswer& answer) {
    std::uint32_t code = 0;
    Block128 query{};
    if (!peer.ReadRecordFrame(code, query) || code != CmdSupportCostQuery) {
        ADD_FAILURE() << "expected the support-cost query";
        return false;
    }
    peer.SendStatus(StatusOk);
    peer.SendRecord(MakeSupportCostAnswer(answer));
    return true;
}

bool ServeOwnInformation(PeerChannel& peer, const Bytes& clearBlock) {
    if (!ExpectFrame(peer, CmdDownloadOwnInfo)) {
        return false;
    }
    Bytes answer(5 + clearBlock.size());
    answer[0] = StatusOk;
    PutLe32(answer.data() + 1, static_cast<std::uint32_t>(clearBlock.size()));
    if (!clearBlock.empty()) {
        std::memcpy(answer.data() + 5, clearBlock.data(), clearBlock.size());
        RecordEncrypt(peer.key, answer.data() + 5, clearBlock.size());
    }
    peer.Send(answer);
    return true;
}

}  // namespace reduzer::test
