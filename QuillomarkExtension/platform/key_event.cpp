/*
 * Makes key-down events from a table of ANSI key codes. Each entry gives what the key types with
 * and without Shift, its display name and the modifier flags it always carries. key() adds those
 * flags to the caller's modifiers and picks the characters by Shift. typing() makes an event that
 * only carries text. describeKey() writes the modifiers in a fixed order, then the key's name, its
 * text or its code.
 */
#include "platform/key_event.hpp"

#include <utility>

namespace quillomark::platform {

namespace {

// One row per key. `carried` is ORed into the flags of every event built for that key.
struct KeyInfo {
  std::uint16_t code;
  const char* plain;    // typed without Shift
  const char* shifted;  // typed with Shift
  const char* name;     // for descriptions
  std::uint64_t carried;
};

// Arrow keys carry both of these flags.
constexpr std::uint64_t ARROW = Modifier::numericPad | Modifier::function;

constexpr KeyInfo KEYS[] = {
    {0, "a", "A", "A", 0},        {1, "s", "S", "S", 0},        {2, "d", "D", "D", 0},
    {3, "f", "F", "F", 0},        {4, "h", "H", "H", 0},        {5, "g", "G", "G", 0},
    {6, "z", "Z", "Z", 0},        {7, "x", "X", "X", 0},        {8, "c", "C", "C", 0},
    {9, "v", "V", "V", 0},        {11, "b", "B", "B", 0},       {12, "q", "Q", "Q", 0},
    {13, "w", "W", "W", 0},       {14, "e", "E", "E", 0},       {15, "r", "R", "R", 0},
    {16, "y", "Y", "Y", 0},       {17, "t", "T", "T", 0},       {31, "o", "O", "O", 0},
    {32, "u", "U", "U", 0},       {34, "i", "I", "I", 0},       {35, "p", "P", "P", 0},
    {36, "\r", "\r", "Return", 0}, {37, "l", "L", "L", 0},      {38, "j", "J", "J", 0},
    {40, "k", "K", "K", 0},       {44, "/", "?", "/", 0},       {45, "n", "N", "N", 0},
    {46, "m", "M", "M", 0},       {48, "\t", "\x19", "Tab", 0}, {49, " ", " ", "Space", 0},
    {51, "\x7f", "\x7f", "⌫", 0}, {53, "\x1b", "\x1b", "Esc", 0}, {76, "\x03", "\x03", "Enter", Modifier::numericPad},
    {115, "", "", "Home", Modifier::function},      {116, "", "", "PageUp", Modifier::function},
    {117, "", "", "⌦", Modifier::function},         {119, "", "", "End", Modifier::function},
    {121, "", "", "PageDown", Modifier::function},  {123, "", "", "←", ARROW},
    {124, "", "", "→", ARROW},                      {125, "", "", "↓", ARROW},
    {126, "", "", "↑", ARROW},
};

// A linear search that returns the first matching row. Codes without a row, such as 10, give
// nullptr, so their events get no characters and no carried flags.
const KeyInfo* _info(std::uint16_t code) {
  for (const auto& k : KEYS)
    if (k.code == code) return &k;
  return nullptr;
}

}  // namespace

// key(KeyCode::leftArrow) gives flags numericPad|function and characters "". key(KeyCode::tab,
// Modifier::shift) gives shift plus the shifted text.
KeyEvent KeyEvent::key(std::uint16_t keyCode, std::uint64_t modifiers) {
  KeyEvent e;
  e.keyCode = keyCode;
  e.modifierFlags = modifiers;
  if (const KeyInfo* info = _info(keyCode)) {
    e.modifierFlags |= info->carried;
    // Shift is tested on the caller's modifiers. No key carries Shift, so the merged flags would
    // give the same choice.
    e.characters = (modifiers & Modifier::shift) ? info->shifted : info->plain;
  }
  return e;
}

// Its key code is not in the table, so describeKey shows the typed text in quotes.
KeyEvent KeyEvent::typing(std::string text) {
  KeyEvent e;
  e.keyCode = 0xffff;  // no key of the layout: the text comes whole
  e.characters = std::move(text);
  return e;
}

// Only these five modifiers are written, always in this order. Carried flags such as function
// never appear. key(KeyCode::m, shift|option) reads "⌥⇧M", and an unknown code 99 with no text
// reads "key99".
std::string describeKey(const KeyEvent& event) {
  std::string s;
  if (event.has(Modifier::capsLock)) s += "⇪";
  if (event.has(Modifier::control)) s += "⌃";
  if (event.has(Modifier::option)) s += "⌥";
  if (event.has(Modifier::shift)) s += "⇧";
  if (event.has(Modifier::command)) s += "⌘";
  if (const KeyInfo* info = _info(event.keyCode)) return s + info->name;
  if (!event.characters.empty()) return s + "\"" + event.characters + "\"";
  return s + "key" + std::to_string(event.keyCode);
}

}  // namespace quillomark::platform
