#pragma once
// Key-down events as the platform delivers them: the hardware key code of
// the ANSI layout, the modifier flags and the characters the key types.
// Arrow keys carry the Numeric Pad and Function flags by themselves, and
// the navigation keys (Home, End, Page Up, Page Down, Forward Delete) the
// Function flag, as real events do.
#include <cstdint>
#include <string>

namespace quillomark::platform {

// Modifier flags, as the platform numbers them.
namespace Modifier {
inline constexpr std::uint64_t capsLock = 1ull << 16;
inline constexpr std::uint64_t shift = 1ull << 17;
inline constexpr std::uint64_t control = 1ull << 18;
inline constexpr std::uint64_t option = 1ull << 19;
inline constexpr std::uint64_t command = 1ull << 20;
inline constexpr std::uint64_t numericPad = 1ull << 21;
inline constexpr std::uint64_t help = 1ull << 22;
inline constexpr std::uint64_t function = 1ull << 23;
// The flags that do not depend on the keyboard device.
inline constexpr std::uint64_t deviceIndependentMask = 0xffff0000ull;
}  // namespace Modifier

// Virtual key codes of the ANSI layout.
namespace KeyCode {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t s = 1;
inline constexpr std::uint16_t f = 3;
inline constexpr std::uint16_t g = 5;
inline constexpr std::uint16_t z = 6;
inline constexpr std::uint16_t b = 11;
inline constexpr std::uint16_t p = 35;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t l = 37;
inline constexpr std::uint16_t j = 38;
inline constexpr std::uint16_t k = 40;
inline constexpr std::uint16_t slash = 44;
inline constexpr std::uint16_t m = 46;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;  // Delete (backspace)
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t keypadEnter = 76;
inline constexpr std::uint16_t home = 115;
inline constexpr std::uint16_t pageUp = 116;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t end = 119;
inline constexpr std::uint16_t pageDown = 121;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
}  // namespace KeyCode

struct KeyEvent {
  std::uint16_t keyCode = 0;
  std::uint64_t modifierFlags = 0;
  std::string characters;  // what the key types ("" for keys that type nothing)

  // A key-down of `keyCode` with `modifiers` (Modifier:: flags), with the
  // flags the key carries by itself and the characters it types on the
  // ANSI layout.
  static KeyEvent key(std::uint16_t keyCode, std::uint64_t modifiers = 0);
  // A key-down that types `text` (any text, as an input method delivers it).
  static KeyEvent typing(std::string text);

  std::uint64_t deviceIndependentFlags() const { return modifierFlags & Modifier::deviceIndependentMask; }
  bool has(std::uint64_t flag) const { return (modifierFlags & flag) == flag; }
};

// "⇧⌥M", "⌘←": the modifiers and the key, for diagnostics and test names.
std::string describeKey(const KeyEvent& event);

}  // namespace quillomark::platform
