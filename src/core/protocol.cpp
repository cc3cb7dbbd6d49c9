#include "core/protocol.h"

#include <cstdio>

namespace reduzer {

std::int32_t RequestPayloadLength(std::uint32_t code) {
    switch (code) {
        case CmdCipherCheck:
            return static_cast<std::int32_t>(kCheckPayloadSize);
        case CmdConnectionKey:
        case CmdLogin:
        case CmdCreateAccount:
        case CmdRechargeAccount:
        case CmdSupportCostQuery:
        case CmdExtendSupport:
        case CmdAddCreditsToBox:
        case CmdServerChallenge:
            return static_cast<std::int32_t>(kRecordSize);
        case CmdDownloadOwnInfo:
        case CmdCreditsCount:
            return 0;
        default:
            return -1;
    }
}

const char* RequestName(std::uint32_t code) {
    switch (code) {
        case CmdCipherCheck:
            return "CmdCipherCheck";
        case CmdConnectionKey:
            return "CmdConnectionKey";
        case CmdLogin:
            return "CmdLogin";
        case CmdCreateAccount:
            return "CmdCreateAccount";
        case CmdRechargeAccount:
            return "CmdRechargeAccount";
        case CmdDownloadOwnInfo:
            return "CmdDownloadOwnInfo";
        case CmdSupportCostQuery:
            return "CmdSupportCostQuery";
        case CmdExtendSupport:
            return "CmdExtendSupport";
        case CmdCreditsCount:
            return "CmdCreditsCount";
        case CmdAddCreditsToBox:
            return "CmdAddCreditsToBox";
        case CmdServerChallenge:
            return "CmdServerChallenge";
        default:
            return "unknown";
    }
}

std::string GetServerErrorText(std::uint8_t status) {
    switch (status) {
        case StatusLoginExists:
            return "Current Login is already registered.";
        case StatusAccessDenied:
            return "Access Denied - Login or Password is incorrect.";
        case StatusSyncFailed:
            return "Synchronizing Security Failed.";
        case StatusNoCredits:
            return "Not Enough credits.";
        case StatusNotYourClient:
            return "Specified Login is not one of Your Clients.";
        case StatusSerialExists:
            return "Current S/N is already registered.";
        case StatusNoPermission:
            return "Your account has no permissions for this operation.";
        case StatusNotExpired:
            return "Serial is not Expired. Cannot Extend Subscription.";
        default: {
            char text[5];
            std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(status));
            return text;
        }
    }
}

}  // namespace reduzer
