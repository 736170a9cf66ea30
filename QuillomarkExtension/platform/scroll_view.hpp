#pragma once
// A scroll view: a clip view showing part of a document view. The clip
// view's bounds origin is the scroll position; moving it can be announced
// (NSViewBoundsDidChangeNotification) to observers.
#include <functional>
#include <memory>

#include "platform/layout_pass.hpp"
#include "platform/published.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

class ClipView : public View {
 public:
  std::string className() const override { return "NSClipView"; }
  bool isFlipped() const override { return true; }

  // The scroll position: the document point at the clip view's top left.
  Point boundsOrigin;
  bool postsBoundsChangedNotifications = false;
  // Extra room past the document's end (the scroll view's bottom inset).
  double bottomInset = 0;

  View* documentView() const { return subviews().empty() ? nullptr : subviews().front().get(); }
  // The part of the document in sight, in document coordinates.
  Rect documentVisibleRect() const { return Rect{boundsOrigin, frame.size}; }
  // Moves the scroll position, kept within the document; the document lays
  // out again and, when posting, observers hear of it.
  void scrollToPoint(Point origin);
  Cancellable observeBoundsChange(std::function<void()> handler) const { return boundsChanged_.connect(std::move(handler)); }

 private:
  Signal boundsChanged_;
};

class ScrollView : public View, public CustomLayout {
 public:
  ScrollView();
  std::string className() const override { return "NSScrollView"; }

  const std::shared_ptr<ClipView>& contentView() const { return clip_; }
  View* documentView() const { return clip_->documentView(); }
  void setDocumentView(std::shared_ptr<View> view);

  bool hasVerticalScroller = false;
  bool hasHorizontalScroller = false;
  bool drawsBackground = true;
  bool automaticallyAdjustsContentInsets = true;
  EdgeInsets contentInsets;

  // Fits the clip view to the scroll view and the document's width to the
  // clip view, then lets the document lay out.
  void layout() override;
  // The user scrolls by `dy` points (positive: further down the document).
  void scrollBy(double dy);
  // The platform's reflectScrolledClipView: (scrollers follow the clip view).
  void reflectScrolledClipView(ClipView&) {}

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  std::shared_ptr<ClipView> clip_;
};

}  // namespace quillomark::platform
