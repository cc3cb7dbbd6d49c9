// An ICommandUi and IDialogs that record what a command shows, for tests of the commands.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/dialogs.h"
#include "core/command_ui.h"

namespace reduzer::test {

class RecordingUi : public ICommandUi {
  public:
    void memoClear() override { memo.clear(); }
    void memoAdd(const std::string& line) override { memo.push_back(line); }
    int memoCount() const override { return static_cast<int>(memo.size()); }
    std::string memoLine(int index) const override {
        return memo.at(static_cast<std::size_t>(index));
    }
    void memoReplace(int index, const std::string& line) override {
        memo.at(static_cast<std::size_t>(index)) = line;
    }
    void startActivityMark() override;
    void stopActivityMark() override;
    std::string statusText() const override { return status; }
    void setStatusText(const std::string& text) override {
        status = text;
        statusHistory.push_back(text);
    }
    bool confirm(const std::string& text) override;
    void showError(const std::string& text) override { errors.push_back(text); }

    std::vector<std::string> memo;
    std::string status;
    std::vector<std::string> statusHistory;  // every text the panel was given, in order
    std::vector<std::string> confirmations;  // texts asked
    std::deque<bool> answers;                // answers to give (Yes when empty)
    std::vector<std::string> errors;
    int markStarts = 0;
    bool markRunning = false;
    std::function<void()> onConfirm;  // runs inside confirm(), before the answer
};

class FakeDialogs : public IDialogs {
  public:
    std::optional<NewAccountInput> askNewAccount() override { return newAccount; }
    std::optional<RechargeInput> askRecharge() override { return recharge; }
    std::optional<ExtendSupportInput> askExtendSupport() override { return extendSupport; }
    std::optional<AddCreditsInput> askAddCredits() override { return addCredits; }
    void showOwnAccounts(OwnAccountData& data) override {
        ++ownAccountsShown;
        shownRows = data.OwnDataBaseItems;
    }

    std::optional<NewAccountInput> newAccount;
    std::optional<RechargeInput> recharge;
    std::optional<ExtendSupportInput> extendSupport;
    std::optional<AddCreditsInput> addCredits;
    int ownAccountsShown = 0;
    std::vector<TOwnDataBaseItemsValues> shownRows;
};

}  // namespace reduzer::test
