#pragma once
// A popover: a view controller's view shown next to a rectangle of a view.
// A transient popover closes when the user clicks elsewhere.
#include <memory>
#include <string>

#include "platform/geometry.hpp"
#include "platform/view_controller.hpp"

namespace quillomark::platform {

enum class PopoverBehavior { applicationDefined, transient, semitransient };
enum class RectEdge { minX, minY, maxX, maxY };

class Popover {
 public:
  std::shared_ptr<ViewController> contentViewController;
  PopoverBehavior behavior = PopoverBehavior::applicationDefined;

  bool isShown() const { return shown_; }
  // Shows the content (loading its view) next to `rect` of `view`.
  void show(Rect rect, View& view, RectEdge preferredEdge);
  void close() { shown_ = false; }
  // A click outside the popover: a transient or semi-transient one closes.
  void clickOutside();

  View* positioningView() const { return anchor_.lock().get(); }
  Rect positioningRect() const { return rect_; }
  RectEdge preferredEdge() const { return edge_; }

  // "popover transient shown at #button {{0, 0}, {80, 22}} maxY"
  std::string describe() const;

 private:
  bool shown_ = false;
  std::weak_ptr<View> anchor_;
  Rect rect_;
  RectEdge edge_ = RectEdge::maxY;
};

}  // namespace quillomark::platform
