// An ICommandUi that keeps only the last memo lines and answers Yes, for clients driven in
// bulk (the account server's interop, load and crash tests).
#pragma once

#include <string>
#include <vector>

#include "core/command_ui.h"

namespace reduzer::test {

class QuietUi final : public ICommandUi {
  public:
    void memoClear() override { memo.clear(); }
    void memoAdd(const std::string& line) override {
        if (memo.size() > 64) {
            memo.clear();
        }
        memo.push_back(line);
    }
    int memoCount() const override { return static_cast<int>(memo.size()); }
    std::string memoLine(int index) const override {
        return memo.at(static_cast<std::size_t>(index));
    }
    void memoReplace(int index, const std::string& line) override {
        memo.at(static_cast<std::size_t>(index)) = line;
    }
    void startActivityMark() override {}
    void stopActivityMark() override {}
    std::string statusText() const override { return {}; }
    void setStatusText(const std::string&) override {}
    bool confirm(const std::string&) override { return true; }
    void showError(const std::string&) override {}

    std::vector<std::string> memo;
};

}  // namespace reduzer::test
