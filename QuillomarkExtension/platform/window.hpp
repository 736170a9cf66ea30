#pragma once
// A window holding one content view: its frame (origin at the bottom left
// of the screen), minimum and maximum content size, first responder and
// the resize notification.
#include <functional>
#include <limits>
#include <memory>

#include "platform/geometry.hpp"
#include "platform/published.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

class Window {
 public:
  explicit Window(Rect frame);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Rect frame() const { return frame_; }
  // Resizing announces NSWindowDidResizeNotification to the observers (at
  // once, on the calling main thread) when the size changes.
  void setFrame(Rect frame, bool display = true, bool animate = false);
  // The area the content view fills (this window has no title bar).
  Rect contentLayoutRect() const { return Rect{{0, 0}, frame_.size}; }

  const std::shared_ptr<View>& contentView() const { return content_; }
  // The view fills the content area and learns that it entered a window.
  void setContentView(std::shared_ptr<View> view);

  Size contentMinSize{0, 0};
  Size contentMaxSize{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

  View* firstResponder() const { return first_responder_.lock().get(); }
  // False (and no change) for a view that is not in this window.
  bool makeFirstResponder(View* view);

  Cancellable observeResize(std::function<void()> handler) { return resize_.connect(std::move(handler)); }

 private:
  Rect frame_;
  std::shared_ptr<View> content_;
  std::weak_ptr<View> first_responder_;
  Signal resize_;
};

}  // namespace quillomark::platform
