/*
 * Keeps the content view filling the content rect and tells its subtree when it enters or leaves
 * the window. The first responder is held weakly, so it reads as null once that view is gone.
 */
#include "platform/window.hpp"

namespace quillomark::platform {

Window::Window(Rect frame) : frame_(frame) {}

Window::~Window() {
  if (content_) {
    content_->window_ = nullptr;
    content_->notifyWindowChange();
  }
}

// The display and animate flags are ignored. The content frame is reset even on a pure move, but
// observers are told only when the size changes.
void Window::setFrame(Rect frame, bool, bool) {
  const bool resized = frame.size != frame_.size;
  frame_ = frame;
  if (content_) content_->frame = contentLayoutRect();
  if (resized) resize_.send();
}

void Window::setContentView(std::shared_ptr<View> view) {
  // The old content's window_ is cleared before it is notified, so its subtree sees no window.
  if (content_) {
    content_->window_ = nullptr;
    content_->notifyWindowChange();
  }
  content_ = std::move(view);
  if (!content_) return;
  // The new view must have no superview, because window() looks at the root.
  if (content_->superview()) content_->removeFromSuperview();
  content_->frame = contentLayoutRect();
  content_->window_ = this;
  content_->notifyWindowChange();
}

bool Window::makeFirstResponder(View* view) {
  if (!view) {
    first_responder_.reset();
    return true;
  }
  if (view->window() != this) return false;
  first_responder_ = view->weak_from_this();
  return true;
}

}  // namespace quillomark::platform
