/*
 * Delivers key-downs to a window through monitors, key equivalents and the responder chain, and
 * beeps when none takes it. withCurrentEvent sets the event that currentEvent reports for the
 * length of a block, then restores the outer one, so nested deliveries nest correctly.
 */
#include "platform/application.hpp"

#include <algorithm>

#include "platform/responder.hpp"
#include "platform/view.hpp"
#include "platform/window.hpp"

namespace quillomark::platform {

void Application::beep() {
  ++beeps_;
  if (onBeep) onBeep();
}

bool Application::currentEventHasShift() const { return current_ && current_->has(Modifier::shift); }

Point Application::mouseLocationInWindow(const Window& window) const {
  const Rect f = window.frame();
  // Subtracts the frame's origin: the mouse at (300, 200) over a frame at (100, 50) gives (200,
  // 150).
  return Point{mouseLocation.x - f.origin.x, mouseLocation.y - f.origin.y};
}

Application::MonitorToken Application::addLocalKeyDownMonitor(KeyMonitor monitor) {
  // Tokens start at 1 and only grow, so a removed monitor's token is never handed out again.
  const MonitorToken token = next_token_++;
  monitors_.push_back(Monitor{token, std::move(monitor)});
  return token;
}

void Application::removeMonitor(MonitorToken token) {
  std::erase_if(monitors_, [token](const Monitor& m) { return m.token == token; });
}

void Application::withCurrentEvent(const KeyEvent& event, const std::function<void()>& block) {
  std::optional<KeyEvent> outer = std::exchange(current_, event);
  // The guard puts the outer event back even when block throws.
  struct Restore {
    std::optional<KeyEvent>& slot;
    std::optional<KeyEvent> value;
    ~Restore() { slot = std::move(value); }
  } restore{current_, std::move(outer)};
  block();
}

bool Application::sendKeyDown(Window& window, const KeyEvent& original) {
  bool taken = false;
  withCurrentEvent(original, [&] {
    KeyEvent event = original;
    // A monitor may remove itself or another while it runs.
    const auto monitors = monitors_;
    for (const auto& m : monitors) {
      // A monitor removed earlier in this pass is skipped. One added during the pass is not in the
      // copy, so it first runs on the next key-down.
      const bool still_added =
          std::any_of(monitors_.begin(), monitors_.end(), [&](const Monitor& x) { return x.token == m.token; });
      if (!still_added) continue;
      std::optional<KeyEvent> next = m.fn(event);
      if (!next) {
        taken = true;
        return;
      }
      event = std::move(*next);
      // Later monitors, the key equivalents, the responders and currentEvent all see the changed
      // event.
      current_ = event;
    }
    if (const auto& content = window.contentView(); content && performKeyEquivalent(*content, event)) {
      taken = true;
      return;
    }
    for (View* v = window.firstResponder(); v; v = v->superview()) {
      auto* responder = dynamic_cast<KeyResponder*>(v);
      if (!responder) continue;
      // A handler may take its own view out of the tree (a field editor
      // whose editing ends); it lives until the handler returns.
      const auto keep = v->shared_from_this();
      if (responder->keyDown(event)) {
        taken = true;
        return;
      }
    }
  });
  // The beep comes after withCurrentEvent has restored the outer event.
  if (!taken) beep();
  return taken;
}

}  // namespace quillomark::platform
