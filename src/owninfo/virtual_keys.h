// Key codes the list view's keyboard table is written in (the classic virtual-key numbers),
// and the translation of Qt's key codes into them.
#pragma once

#include <cstdint>

namespace reduzer::vk {

constexpr std::uint32_t kTab = 9;
constexpr std::uint32_t kReturn = 13;
constexpr std::uint32_t kEscape = 27;
constexpr std::uint32_t kPrior = 33;  // Page Up
constexpr std::uint32_t kNext = 34;   // Page Down
constexpr std::uint32_t kEnd = 35;
constexpr std::uint32_t kHome = 36;
constexpr std::uint32_t kLeft = 37;
constexpr std::uint32_t kUp = 38;
constexpr std::uint32_t kRight = 39;
constexpr std::uint32_t kDown = 40;
constexpr std::uint32_t kCtrlFlag = 0x8000;  // added by the host while Ctrl is held

// The virtual-key code of a Qt::Key value; 0 for keys without one.
std::uint32_t FromQtKey(int qtKey);

}  // namespace reduzer::vk
