#pragma once
// The subtitle table of the review editor: a table that turns keystrokes
// into the editor's commands. Each command is a closure slot the editor
// fills; a key bound to an empty slot is consumed and does nothing, and
// every key the map does not bind (and every key with Command) goes to the
// table's own handling (↑ and ↓ move the selection).
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/key_event.hpp"
#include "platform/table_view.hpp"

namespace quillomark::extension {

// The commands the key map can send, one per closure slot.
enum class ReviewKeyCommand {
  togglePlay,
  shuttleReverse,
  shuttleStop,
  shuttleForward,
  seekBy,
  mergeNext,
  mergePrevious,
  deleteRows,
  beginEdit,
  jumpFirst,
  jumpLast,
  jumpOutlier,
  pageMove,
  showKeymap,
  cyclePreview,
  addMarker,
  deleteSubtitleOnly,
  prevNextSubtitle,
};

std::string_view reviewKeyCommandName(ReviewKeyCommand command);

// A key's command with its argument (only the one the command takes is
// meaningful: seconds for seekBy, forward for jumpOutlier, an integer for
// pageMove and prevNextSubtitle).
struct ReviewKeyBinding {
  ReviewKeyCommand command;
  double seconds = 0;
  bool forward = false;
  std::int64_t amount = 0;
  bool operator==(const ReviewKeyBinding&) const = default;
};

// The modifier class of a key: Numeric Pad and Function (which arrow and
// navigation keys carry by themselves) are ignored; Caps Lock, Control and
// Help count as modifiers.
enum class ReviewModifierClass { none, shiftOnly, optionOnly, command, other };
ReviewModifierClass reviewModifierClass(std::uint64_t modifierFlags);

// The key map: the binding of a key code with modifier flags, or nothing
// when the table's own handling gets the key.
std::optional<ReviewKeyBinding> reviewKeyBinding(std::uint16_t keyCode, std::uint64_t modifierFlags);

class ReviewKeyTableView : public platform::TableView {
 public:
  std::string className() const override { return "ReviewKeyTableView"; }

  std::function<void()> onTogglePlay;
  std::function<void()> onShuttleReverse;
  std::function<void()> onShuttleStop;
  std::function<void()> onShuttleForward;
  std::function<void(double seconds)> onSeekBy;
  std::function<void()> onMergeNext;
  std::function<void()> onMergePrevious;
  std::function<void()> onDeleteRows;
  std::function<void()> onBeginEdit;
  std::function<void()> onJumpFirst;
  std::function<void()> onJumpLast;
  std::function<void(bool forward)> onJumpOutlier;
  std::function<void(std::int64_t pages)> onPageMove;
  std::function<void()> onShowKeymap;
  std::function<void()> onCyclePreview;
  std::function<void()> onAddMarker;
  std::function<void()> onDeleteSubtitleOnly;
  std::function<void(std::int64_t direction)> onPrevNextSubtitle;

  bool keyDown(const platform::KeyEvent& event) override;
  // Calls the slot of a binding (nothing when the slot is empty).
  void send(const ReviewKeyBinding& binding);
};

}  // namespace quillomark::extension
