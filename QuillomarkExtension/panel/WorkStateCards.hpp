#pragma once
// Which card the panel shows and what the cards remember between states:
// the state on screen, the launch protection (for a few seconds after a
// launch a stale idle state from the helper does not undo the starting
// card), whether the applied card offers a second review, and when the
// last support request went out (requests closer together are dropped).
#include <optional>

#include "ExtensionUIState.hpp"
#include "platform/main_queue.hpp"

namespace quillomark::extension {

class ShownCard {
 public:
  // How long a launch is protected, and how far apart support requests are.
  static constexpr double PROTECT_SECONDS = 8.0;
  static constexpr double SUPPORT_DEBOUNCE_SECONDS = 6.0;

  const ExtensionUIState& state() const { return state_; }
  void show(ExtensionUIState state) { state_ = std::move(state); }

  void armProtection(platform::Date now) { protectedUntil_ = now.addingTimeInterval(PROTECT_SECONDS); }
  void disarmProtection() { protectedUntil_ = platform::Date::distantPast(); }
  bool protects(platform::Date now) const { return now < protectedUntil_; }
  platform::Date protectedUntil() const { return protectedUntil_; }

  bool appliedCanReReview() const { return appliedCanReReview_; }
  void setAppliedCanReReview(bool can) { appliedCanReReview_ = can; }

  // True, and remembered as the last one, unless a support request went
  // out less than the debounce before `now`.
  bool takeSupportRequest(platform::Date now);

 private:
  ExtensionUIState state_;
  platform::Date protectedUntil_ = platform::Date::distantPast();
  bool appliedCanReReview_ = false;
  std::optional<platform::Date> lastSupportRequestAt_;
};

}  // namespace quillomark::extension
