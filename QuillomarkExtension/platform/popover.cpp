/*
 * Keeps a popover's shown state and anchor: show records where it sits, clickOutside closes it
 * unless its behavior is applicationDefined, and describe prints that state as text.
 */
#include "platform/popover.hpp"

namespace quillomark::platform {

void Popover::show(Rect rect, View& view, RectEdge preferredEdge) {
  // The content's view is asked for first, so it is loaded before the popover counts as shown.
  if (contentViewController) contentViewController->view();
  // Held weakly: once the view is gone, positioningView gives null and describe leaves out the
  // place.
  anchor_ = view.weak_from_this();
  rect_ = rect;
  edge_ = preferredEdge;
  shown_ = true;
}

void Popover::clickOutside() {
  if (behavior != PopoverBehavior::applicationDefined) shown_ = false;
}

std::string Popover::describe() const {
  static const char* EDGES[] = {"minX", "minY", "maxX", "maxY"};
  std::string s = "popover";
  s += behavior == PopoverBehavior::transient       ? " transient"
       : behavior == PopoverBehavior::semitransient ? " semitransient"
                                                    : "";
  s += shown_ ? " shown" : " closed";
  if (auto a = anchor_.lock()) s += " at " + a->debugName() + " " + stringFromRect(rect_) + " " + EDGES[static_cast<int>(edge_)];
  return s;
}

}  // namespace quillomark::platform
