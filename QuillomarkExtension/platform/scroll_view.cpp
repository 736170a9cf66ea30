/*
 * A scroll view owns one clip view holding at most one document view. layout sizes the clip to the
 * scroll view and the document to the clip's width, then re-clamps the scroll position. Scrolling
 * goes through ClipView::scrollToPoint, which keeps the origin within the document. On a change it
 * re-lays out a CustomLayout document and, when enabled, posts a bounds-changed notification.
 */
#include "platform/scroll_view.hpp"

#include <algorithm>

namespace quillomark::platform {

void ClipView::scrollToPoint(Point origin) {
  if (View* doc = documentView()) {
    // The bottom inset lets the document scroll that far past its end. A 500-high document with
    // inset 20 in a 300-high clip scrolls to y 220 at most; a document shorter than the clip does
    // not scroll.
    const double max_y = std::max(0.0, doc->frame.size.height + bottomInset - frame.size.height);
    const double max_x = std::max(0.0, doc->frame.size.width - frame.size.width);
    origin = Point{std::clamp(origin.x, 0.0, max_x), std::clamp(origin.y, 0.0, max_y)};
  } else {
    // Without a document the origin resets to zero.
    origin = Point{};
  }
  // An unchanged origin neither re-lays out nor notifies.
  if (origin == boundsOrigin) return;
  boundsOrigin = origin;
  // Keeps the clip view alive through layout and notification handlers.
  const auto keep = shared_from_this();
  if (auto* custom = dynamic_cast<CustomLayout*>(documentView())) custom->layout();
  if (postsBoundsChangedNotifications) boundsChanged_.send();
}

ScrollView::ScrollView() : clip_(std::make_shared<ClipView>()) { addSubview(clip_); }

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  clip_->removeAllSubviews();
  if (view) clip_->addSubview(std::move(view));
}

void ScrollView::layout() {
  clip_->frame = bounds();
  clip_->bottomInset = contentInsets.bottom;
  if (View* doc = documentView()) {
    // The document is pinned to the clip's top left at the clip's width; its height is left as it
    // is.
    doc->frame.origin = Point{};
    doc->frame.size.width = clip_->frame.size.width;
    if (auto* custom = dynamic_cast<CustomLayout*>(doc)) custom->layout();
  }
  clip_->scrollToPoint(clip_->boundsOrigin);  // still within the document
}

void ScrollView::scrollBy(double dy) {
  clip_->scrollToPoint(Point{clip_->boundsOrigin.x, clip_->boundsOrigin.y + dy});
}

void ScrollView::describeAttributes(std::vector<std::string>& out) const {
  if (hasVerticalScroller) out.push_back("vScroller");
  if (!drawsBackground) out.push_back("noBackground");
  // Insets are listed only when an edge is non-zero, in the order top, left, bottom, right.
  if (contentInsets != EdgeInsets{})
    out.push_back("insets=" + geometryNumber(contentInsets.top) + "," + geometryNumber(contentInsets.left) + "," +
                  geometryNumber(contentInsets.bottom) + "," + geometryNumber(contentInsets.right));
  View::describeAttributes(out);
}

}  // namespace quillomark::platform
