#include "core/records.h"

#include <algorithm>

#include "core/bytes.h"

namespace reduzer {
namespace {

constexpr std::size_t kLoginField = 63;  // byte 63 stays zero

void PutLogin(Block128& block, std::string_view login) {
    std::copy_n(login.data(), std::min(login.size(), kLoginField), block.begin());
}

std::string GetLogin(const Block128& block) {
    const auto end = std::find(block.begin(), block.begin() + kLoginField, std::uint8_t{0});
    return std::string(block.begin(), end);
}

void PutSerial(Block128& block, const BoxSerial& serial) {
    std::copy(serial.begin(), serial.end(), block.begin());
}

BoxSerial GetSerial(const Block128& block) {
    BoxSerial serial;
    std::copy_n(block.begin(), serial.size(), serial.begin());
    return serial;
}

}  // namespace

Block128 MakeCreateAccountRecord(std::string_view ansiLogin, std::string_view ansiPassword,
                                 std::int32_t credits, std::uint32_t attributes) {
    Block128 block{};
    const Sha1Digest digest = PasswordDigest(ansiPassword);
    PutLogin(block, ansiLogin);
    PutLe32(&block[64], static_cast<std::uint32_t>(credits));
    block[68] = static_cast<std::uint8_t>(attributes);
    std::copy(digest.begin(), digest.end(), block.begin() + 108);
    return block;
}

CreateAccountRequest ParseCreateAccountRecord(const Block128& decrypted) {
    CreateAccountRequest request;
    request.login = GetLogin(decrypted);
    request.credits = GetLe32Signed(&decrypted[64]);
    request.attributes = decrypted[68];
    std::copy_n(decrypted.begin() + 108, request.digest.size(), request.digest.begin());
    return request;
}

Block128 MakeRechargeRecord(std::string_view ansiLogin, std::int32_t credits) {
    Block128 block{};
    PutLogin(block, ansiLogin);
    PutLe32(&block[64], static_cast<std::uint32_t>(credits));
    block[68] = 3;
    return block;
}

RechargeRequest ParseRechargeRecord(const Block128& decrypted) {
    RechargeRequest request;
    request.login = GetLogin(decrypted);
    request.credits = GetLe32Signed(&decrypted[64]);
    request.constant = decrypted[68];
    return request;
}

Block128 MakeSupportCostQuery(std::uint32_t snQuantity) {
    Block128 block{};
    PutLe32(&block[16], snQuantity);
    return block;
}

std::uint32_t ParseSupportCostQuery(const Block128& decrypted) {
    return GetLe32(&decrypted[16]);
}

Block128 MakeSupportCostAnswer(const SupportCostAnswer& answer) {
    Block128 block{};
    PutLe32(&block[16], answer.cost);
    PutLe32(&block[20], answer.creditsTotal);
    PutLe32(&block[24], answer.creditsUsed);
    return block;
}

SupportCostAnswer ParseSupportCostAnswer(const Block128& decrypted) {
    SupportCostAnswer answer;
    answer.cost = GetLe32(&decrypted[16]);
    answer.creditsTotal = GetLe32(&decrypted[20]);
    answer.creditsUsed = GetLe32(&decrypted[24]);
    return answer;
}

std::string SupportCostConfirmationText(const SupportCostAnswer& answer, std::uint32_t snQuantity) {
    std::string text = "You have " + std::to_string(answer.creditsLeft()) + " credits left.\r\n";
    text += "Cost per one S/N is " + std::to_string(answer.cost) + " credits.\r\n";
    if (snQuantity > 1) {
        const std::uint32_t total = answer.cost * snQuantity;  // modulo 2^32
        text +=
            "Extending all S/Ns in the List will cost " + std::to_string(total) + " credits.\r\n";
    }
    text += "\r\nContinue?";
    return text;
}

Block128 MakeExtendSupportRecord(const BoxSerial& serial) {
    Block128 block{};
    PutSerial(block, serial);
    return block;
}

BoxSerial ParseExtendSupportRecord(const Block128& decrypted) {
    return GetSerial(decrypted);
}

Block128 MakeAddCreditsRecord(const BoxSerial& serial, std::uint32_t creditsToTransfer) {
    Block128 block{};
    PutSerial(block, serial);
    PutLe32(&block[16], creditsToTransfer);
    return block;
}

AddCreditsRequest ParseAddCreditsRecord(const Block128& decrypted) {
    AddCreditsRequest request;
    request.serial = GetSerial(decrypted);
    request.credits = GetLe32(&decrypted[16]);
    return request;
}

}  // namespace reduzer
