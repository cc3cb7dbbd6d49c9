// What the dealer's dialogs hand a command: plain input structs. The desktop client shows its
// modal dialogs; the command-line front end fills the structs from its arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/box_serial.h"
#include "core/own_info.h"

namespace reduzer {

enum class Permissions : std::uint32_t { ResellOnly = 1, ValidateOnly = 2, Both = 3 };

struct NewAccountInput {
    std::string login;     // UTF-8, as typed
    std::string password;  // UTF-8, as typed
    std::string credits;   // the credits field's text; the command parses it
    Permissions permissions = Permissions::Both;
};

struct RechargeInput {
    std::string login;
    std::string credits;
};

// The support-extension dialog checks every serial before it closes.
struct ExtendSupportInput {
    std::vector<BoxSerial> serials;
};

// The add-credits dialog checks the serial and the credits before it closes.
struct AddCreditsInput {
    BoxSerial serial{};
    std::int32_t credits = 0;
};

// The own account database as the program keeps it between downloads. Moved, never copied:
// the records point into the block, which a move hands over whole.
struct OwnAccountData {
    OwnAccountData() = default;
    OwnAccountData(const OwnAccountData&) = delete;
    OwnAccountData& operator=(const OwnAccountData&) = delete;
    OwnAccountData(OwnAccountData&&) = default;
    OwnAccountData& operator=(OwnAccountData&&) = default;

    Bytes ReceivedDataBase;  // the last decrypted block (DownloadedOwnInformation)
    std::int32_t ReceivedRecordsCount = 0;
    // One entry per record; their logins point into ReceivedDataBase, the rows into them.
    std::vector<OwnAccountRecord> OwnDataBaseItems;
    OwnInfoDecodeReport report;
};

class IDialogs {
  public:
    virtual ~IDialogs() = default;
    // nullopt when the dealer cancels.
    virtual std::optional<NewAccountInput> AskNewAccount() = 0;
    virtual std::optional<RechargeInput> AskRecharge() = 0;
    virtual std::optional<ExtendSupportInput> AskExtendSupport() = 0;
    virtual std::optional<AddCreditsInput> AskAddCredits() = 0;
    // Shows the freshly decoded own account database (modal in the desktop client).
    virtual void ShowOwnAccounts(OwnAccountData& data) = 0;
};

}  // namespace reduzer
