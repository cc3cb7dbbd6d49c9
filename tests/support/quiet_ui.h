// An ICommandUi that keeps only the last memo lines and answers Yes, for clients driven in
// bulk (the account server's interop, load and crash tests).
#pragma once

#include <string>
#include <vector>

#include "core/command_ui.h"

namespace reduzer::test {

class QuietUi final : public ICommandUi {
  public:
    void MemoClear() override { memo.clear(); }
    void MemoAdd(const std::string& line) override {
        if (memo.size() > 64) {
            memo.clear();
        }
        memo.push_back(line);
    }
    int MemoCount() const override { return static_cast<int>(memo.size()); }
    std::string MemoLine(int index) const override {
        return memo.at(static_cast<std::size_t>(index));
    }
    void MemoReplace(int index, const std::string& line) override {
        memo.at(static_cast<std::size_t>(index)) = line;
    }
    void StartActivityMark() override {}
    void StopActivityMark() override {}
    std::string StatusText() const override { return {}; }
    void SetStatusText(const std::string&) override {}
    bool Confirm(const std::string&) override { return true; }
    void ShowError(const std::string&) override {}

    std::vector<std::string> memo;
};

}  // namespace reduzer::test
