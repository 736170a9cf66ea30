#pragma once
// Keyboard focus and key handling in a window: views that take key events
// (KeyResponder), the window's first responder with the text fields' field
// editor, and points converted between a view and its window.
#include "platform/geometry.hpp"
#include "platform/key_event.hpp"

namespace quillomark::platform {

class View;
class Window;

// A view that handles keys mixes this in. keyDown: the key reached it as
// (or on the way up from) the first responder. performKeyEquivalent: the
// window offers every key-down to its views, front to back, before the
// first responder sees it. Each returns true when it took the key.
class KeyResponder {
 public:
  virtual ~KeyResponder() = default;
  virtual bool keyDown(const KeyEvent&) { return false; }
  virtual bool performKeyEquivalent(const KeyEvent&) { return false; }
};

// Offers the key equivalent to `view` and everything below it that is not
// hidden: a KeyResponder's performKeyEquivalent, and an enabled button
// whose key equivalent is the typed text (without Command, Control or
// Option); a button that takes it is clicked. True when one took it.
bool performKeyEquivalent(View& view, const KeyEvent& event);
// The same for the subviews of `view` only: the standard handling a
// KeyResponder's own performKeyEquivalent falls back to.
bool performKeyEquivalentInSubviews(View& view, const KeyEvent& event);

// Makes `view` the first responder of `window` as the platform does: an
// editing text field first ends its editing (its delegate hears of it), and
// a text field that is editable or selectable is edited by a field editor,
// which then is the first responder. nullptr: the window itself. False for
// a view that is not in this window.
bool makeFirstResponder(Window& window, View* view);

// A point in the window's content coordinates as `view` sees it, and back.
Point convertFromWindow(const View& view, Point windowPoint);
Point convertToWindow(const View& view, Point localPoint);

}  // namespace quillomark::platform
