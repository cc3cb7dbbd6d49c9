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
    void MemoClear() override { memo.clear(); }
    void MemoAdd(const std::string& line) override { memo.push_back(line); }
    int MemoCount() const override { return static_cast<int>(memo.size()); }
    std::string MemoLine(int index) const override {
        return memo.at(static_cast<std::size_t>(index));
    }
    void MemoReplace(int index, const std::string& line) override {
        memo.at(static_cast<std::size_t>(index)) = line;
    }
    void StartActivityMark() override;
    void StopActivityMark() override;
    std::string StatusText() const override { return status; }
    void SetStatusText(const std::string& text) override {
        status = text;
        statusHistory.push_back(text);
    }
    bool Confirm(const std::string& text) override;
    void ShowError(const std::string& text) override { errors.push_back(text); }

    std::vector<std::string> memo;
    std::string status;
    std::vector<std::string> statusHistory;  // every text the panel was given, in order
    std::vector<std::string> confirmations;  // texts asked
    std::deque<bool> answers;                // answers to give (Yes when empty)
    std::vector<std::string> errors;
    int markStarts = 0;
    bool markRunning = false;
    std::function<void()> onConfirm;  // runs inside Confirm(), before the answer
};

class FakeDialogs : public IDialogs {
  public:
    std::optional<NewAccountInput> AskNewAccount() override { return newAccount; }
    std::optional<RechargeInput> AskRecharge() override { return recharge; }
    std::optional<ExtendSupportInput> AskExtendSupport() override { return extendSupport; }
    std::optional<AddCreditsInput> AskAddCredits() override { return addCredits; }
    void ShowOwnAccounts(OwnAccountData& data) override {
        ++ownAccountsShown;
        shownRows.clear();  // copies: the shown records point into a block the next run replaces
        for (const auto& record : data.OwnDataBaseItems) {
            shownRows.push_back(ToItemValues(record));
        }
    }

    std::optional<NewAccountInput> newAccount;
    std::optional<RechargeInput> recharge;
    std::optional<ExtendSupportInput> extendSupport;
    std::optional<AddCreditsInput> addCredits;
    int ownAccountsShown = 0;
    std::vector<TOwnDataBaseItemsValues> shownRows;
};

}  // namespace reduzer::test
