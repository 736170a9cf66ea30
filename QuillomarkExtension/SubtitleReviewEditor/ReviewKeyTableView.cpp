/*
 * Turns key presses into the review table's commands. A key and the class of its modifiers are
 * looked up in a fixed map where the first matching line wins, and the binding found goes to the
 * handler registered for its command. Keys with no line, and every press that includes Command,
 * fall through to the table's own key handling. A matched command with no handler is still
 * consumed.
 */
#include "SubtitleReviewEditor/ReviewKeyTableView.hpp"

namespace quillomark::extension {

namespace KeyCode = platform::KeyCode;
namespace Modifier = platform::Modifier;

namespace {

using C = ReviewKeyCommand;

// Indexed by the enum's value, so the order must follow ReviewKeyCommand's.
constexpr std::string_view COMMAND_NAMES[REVIEW_KEY_COMMAND_COUNT] = {
    "togglePlay", "shuttleReverse",     "shuttleStop",      "shuttleForward", "seekBy",
    "mergeNext",  "mergePrevious",      "deleteRows",       "beginEdit",      "jumpFirst",
    "jumpLast",   "jumpOutlier",        "pageMove",         "showKeymap",     "cyclePreview",
    "addMarker",  "deleteSubtitleOnly", "prevNextSubtitle",
};

// The modifier classes a line of the map accepts, as a bit set.
enum ModifierSet : unsigned {
  NONE = 1u << static_cast<unsigned>(ReviewModifierClass::none),
  SHIFT = 1u << static_cast<unsigned>(ReviewModifierClass::shiftOnly),
  OPTION = 1u << static_cast<unsigned>(ReviewModifierClass::optionOnly),
  OTHER = 1u << static_cast<unsigned>(ReviewModifierClass::other),
  // Every class but Command, which always goes to the table.
  ANY = NONE | SHIFT | OPTION | OTHER,
};

struct KeyLine {
  std::uint16_t key;
  unsigned modifiers;
  ReviewKeyBinding binding;
};

// The map; the first matching line decides.
const KeyLine KEY_MAP[] = {
    {KeyCode::space, NONE, {C::togglePlay}},
    {KeyCode::j, NONE, {C::shuttleReverse}},
    {KeyCode::k, NONE, {C::shuttleStop}},
    {KeyCode::l, NONE, {C::shuttleForward}},
    {KeyCode::leftArrow, OPTION, {.command = C::prevNextSubtitle, .amount = -1}},
    {KeyCode::rightArrow, OPTION, {.command = C::prevNextSubtitle, .amount = 1}},
    {KeyCode::leftArrow, NONE, {.command = C::seekBy, .seconds = -1.0}},
    {KeyCode::rightArrow, NONE, {.command = C::seekBy, .seconds = 1.0}},
    {KeyCode::leftArrow, SHIFT, {.command = C::seekBy, .seconds = -5.0}},
    {KeyCode::rightArrow, SHIFT, {.command = C::seekBy, .seconds = 5.0}},
    {KeyCode::b, NONE, {.command = C::jumpOutlier, .forward = true}},
    {KeyCode::b, SHIFT, {.command = C::jumpOutlier, .forward = false}},
    {KeyCode::p, NONE, {C::cyclePreview}},
    {KeyCode::returnKey, NONE, {C::beginEdit}},
    {KeyCode::slash, SHIFT, {C::showKeymap}},
    {KeyCode::m, OPTION, {C::addMarker}},
    {KeyCode::m, NONE, {C::mergeNext}},
    {KeyCode::m, SHIFT, {C::mergePrevious}},
    {KeyCode::deleteKey, OPTION, {C::deleteSubtitleOnly}},
    {KeyCode::deleteKey, ANY, {C::deleteRows}},
    {KeyCode::forwardDelete, ANY, {C::deleteRows}},
    {KeyCode::home, ANY, {C::jumpFirst}},
    {KeyCode::end, ANY, {C::jumpLast}},
    {KeyCode::pageUp, ANY, {.command = C::pageMove, .amount = -1}},
    {KeyCode::pageDown, ANY, {.command = C::pageMove, .amount = 1}},
};

}  // namespace

std::string_view reviewKeyCommandName(ReviewKeyCommand c) {
  const auto i = static_cast<std::size_t>(c);
  // Values outside the table give "?" instead of reading past its end.
  return i < REVIEW_KEY_COMMAND_COUNT ? COMMAND_NAMES[i] : "?";
}

ReviewModifierClass reviewModifierClass(std::uint64_t flags) {
  // Keeps only device-independent flags and drops numeric-pad and function, so a press whose only
  // extra flags are those still classes as none.
  flags &= Modifier::deviceIndependentMask & ~(Modifier::numericPad | Modifier::function);
  // Command outranks everything, so Command-Shift is command, and no map line accepts that class.
  if (flags & Modifier::command) return ReviewModifierClass::command;
  if (flags == 0) return ReviewModifierClass::none;
  if (flags == Modifier::shift) return ReviewModifierClass::shiftOnly;
  if (flags == Modifier::option) return ReviewModifierClass::optionOnly;
  return ReviewModifierClass::other;
}

std::optional<ReviewKeyBinding> reviewKeyBinding(std::uint16_t key, std::uint64_t flags) {
  // The class becomes one bit, tested against each line's set. Shift-B gives the shiftOnly bit and
  // matches jumpOutlier backward.
  const unsigned bit = 1u << static_cast<unsigned>(reviewModifierClass(flags));
  for (const KeyLine& line : KEY_MAP)
    if (line.key == key && (line.modifiers & bit)) return line.binding;
  return std::nullopt;
}

void ReviewKeyTableView::setHandler(ReviewKeyCommand command, Handler handler) {
  // at() throws for a command past the handler array rather than writing outside it.
  handlers_.at(static_cast<std::size_t>(command)) = std::move(handler);
}

void ReviewKeyTableView::send(const ReviewKeyBinding& b) {
  if (const Handler& handler = handlers_.at(static_cast<std::size_t>(b.command))) handler(b);
}

bool ReviewKeyTableView::keyDown(const platform::KeyEvent& event) {
  const auto binding = reviewKeyBinding(event.keyCode, event.modifierFlags);
  // Unmapped keys keep the table's default behaviour.
  if (!binding) return TableView::keyDown(event);
  // A command may replace the table's rows; the table stays until it returns.
  const auto keep = shared_from_this();
  send(*binding);
  return true;
}

}  // namespace quillomark::extension
