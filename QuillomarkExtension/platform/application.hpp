#pragma once
// What the application object gives the views beyond their window: the
// system beep, the event being handled (currentEvent), the mouse location,
// local key-down monitors, and the delivery of a key-down to a window:
//
//   1. local monitors, in the order they were added (one that returns
//      nothing consumes the event);
//   2. key equivalents, offered to the window's views (performKeyEquivalent);
//   3. the first responder's keyDown, then its superviews' up the chain;
//   4. nothing took it: the beep.
//
// Main thread only. Tests read beepCount(); the host can hear onBeep.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/key_event.hpp"

namespace quillomark::platform {

class Window;

class Application {
 public:
  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The system alert sound.
  void beep();
  int beepCount() const { return beeps_; }
  std::function<void()> onBeep;

  // The event being delivered, or nothing between events.
  const KeyEvent* currentEvent() const { return current_ ? &*current_ : nullptr; }
  // Whether the event being delivered holds Shift (false between events).
  bool currentEventHasShift() const;

  // The mouse, in screen coordinates (a window's frame is in them too).
  Point mouseLocation;
  // The mouse as `window` sees it, in its content coordinates.
  Point mouseLocationInWindow(const Window& window) const;

  using MonitorToken = std::uint64_t;
  // Sees every key-down first; returns the event to pass on (the same or a
  // changed one) or nothing to consume it.
  using KeyMonitor = std::function<std::optional<KeyEvent>(const KeyEvent&)>;
  MonitorToken addLocalKeyDownMonitor(KeyMonitor monitor);
  void removeMonitor(MonitorToken token);
  std::size_t monitorCount() const { return monitors_.size(); }

  // Delivers a key-down to `window` (steps 1 to 4 above); false when
  // nothing took it.
  bool sendKeyDown(Window& window, const KeyEvent& event);
  // Runs `block` with `event` as the current event (an action that a key
  // led to, outside the delivery above).
  void withCurrentEvent(const KeyEvent& event, const std::function<void()>& block);

 private:
  struct Monitor {
    MonitorToken token;
    KeyMonitor fn;
  };
  int beeps_ = 0;
  std::optional<KeyEvent> current_;
  std::vector<Monitor> monitors_;
  MonitorToken next_token_ = 1;
};

}  // namespace quillomark::platform
