// Building blocks for scripted server peers: the answers a real server gives.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "support/scripted_server.h"

namespace reduzer::test {

// Reads the next frame and checks its code (false, with a test failure, otherwise).
bool ExpectFrame(PeerChannel& peer, std::uint32_t code);
// Answers a balance query: OK and the balance.
bool ServeCredits(PeerChannel& peer, std::int32_t credits);
// Answers a cost query: OK and the cost record.
bool ServeCost(PeerChannel& peer, const SupportCostAnswer& answer);
// Answers a download: OK, the length and the block under the record cipher, in one segment.
bool ServeOwnInformation(PeerChannel& peer, const Bytes& clearBlock);

}  // namespace reduzer::test
