#pragma once
// The subtitle table of the review editor: a table that turns keystrokes
// into the editor's commands. The key map is one table of key, modifier
// classes and command; the editor gives each command one handler. A key
// bound to a command without a handler is consumed and does nothing, and
// every key the map does not bind (and every key with Command) goes to the
// table's own handling (↑ and ↓ move the selection).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/key_event.hpp"
#include "platform/table_view.hpp"

namespace quillomark::extension {

// The commands the key map can send.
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
inline constexpr std::size_t REVIEW_KEY_COMMAND_COUNT = 18;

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
  using Handler = std::function<void(const ReviewKeyBinding&)>;

  std::string className() const override { return "ReviewKeyTableView"; }

  // The handler of one command (an empty one unbinds it).
  void setHandler(ReviewKeyCommand command, Handler handler);
  bool keyDown(const platform::KeyEvent& event) override;
  // Calls the handler of a binding (nothing when it has none).
  void send(const ReviewKeyBinding& binding);

 private:
  std::array<Handler, REVIEW_KEY_COMMAND_COUNT> handlers_;
};

}  // namespace quillomark::extension
