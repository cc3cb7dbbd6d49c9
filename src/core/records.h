// The 128-byte request records of the dealer and box-account requests, and their answers.
// Both directions live here so that the client and the reference server share one layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/box_serial.h"
#include "core/handshake.h"

namespace reduzer {

// Create account: login (first min(len, 63) bytes, byte 63 zero) at 0, credits at 64,
// low byte of attributes at 68, PasswordDigest at 108.
Block128 MakeCreateAccountRecord(std::string_view ansiLogin, std::string_view ansiPassword,
                                 std::int32_t credits, std::uint32_t attributes);
struct CreateAccountRequest {
    std::string login;
    std::int32_t credits = 0;
    std::uint8_t attributes = 0;
    Sha1Digest digest{};
};
CreateAccountRequest ParseCreateAccountRecord(const Block128& decrypted);

// Recharge: login at 0, credits at 64, the constant 3 at 68.
Block128 MakeRechargeRecord(std::string_view ansiLogin, std::int32_t credits);
struct RechargeRequest {
    std::string login;
    std::int32_t credits = 0;
    std::uint8_t constant = 0;
};
RechargeRequest ParseRechargeRecord(const Block128& decrypted);

// Support-cost query: snQuantity at 16.
Block128 MakeSupportCostQuery(std::uint32_t snQuantity);
std::uint32_t ParseSupportCostQuery(const Block128& decrypted);

// Support-cost answer: cost at 16, credits total at 20, credits used at 24.
struct SupportCostAnswer {
    std::uint32_t cost = 0;
    std::uint32_t creditsTotal = 0;
    std::uint32_t creditsUsed = 0;
    std::uint32_t creditsLeft() const { return creditsTotal - creditsUsed; }  // modulo 2^32
};
Block128 MakeSupportCostAnswer(const SupportCostAnswer& answer);
SupportCostAnswer ParseSupportCostAnswer(const Block128& decrypted);

// The dealer's confirmation text, CR LF between lines; the total line only for more than one.
std::string SupportCostConfirmationText(const SupportCostAnswer& answer, std::uint32_t snQuantity);

// Support extension: the 9-byte serial at 0.
Block128 MakeExtendSupportRecord(const BoxSerial& serial);
BoxSerial ParseExtendSupportRecord(const Block128& decrypted);

// Add credits to a box: the serial at 0, credits (unsigned) at 16.
Block128 MakeAddCreditsRecord(const BoxSerial& serial, std::uint32_t creditsToTransfer);
struct AddCreditsRequest {
    BoxSerial serial{};
    std::uint32_t credits = 0;
};
AddCreditsRequest ParseAddCreditsRecord(const Block128& decrypted);

}  // namespace reduzer
