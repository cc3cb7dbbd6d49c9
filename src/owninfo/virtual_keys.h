// Key codes the list view's keyboard table is written in (the classic virtual-key numbers),
// and the translation of Qt's key codes into them.
#pragma once

#include <cstdint>

namespace reduzer::vk {

constexpr std::uint32_t Tab = 9;
constexpr std::uint32_t Return = 13;
constexpr std::uint32_t Escape = 27;
constexpr std::uint32_t Prior = 33;  // Page Up
constexpr std::uint32_t Next = 34;   // Page Down
constexpr std::uint32_t End = 35;
constexpr std::uint32_t Home = 36;
constexpr std::uint32_t Left = 37;
constexpr std::uint32_t Up = 38;
constexpr std::uint32_t Right = 39;
constexpr std::uint32_t Down = 40;
constexpr std::uint32_t CtrlFlag = 0x8000;  // added by the host while Ctrl is held

// The virtual-key code of a Qt::Key value; 0 for keys without one.
std::uint32_t FromQtKey(int qtKey);

}  // namespace reduzer::vk
