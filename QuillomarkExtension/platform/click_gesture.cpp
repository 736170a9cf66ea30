/*
 * Sends the click actions of a view's recognisers and lists each in the view's description as
 * click->name.
 */
#include "platform/click_gesture.hpp"

namespace quillomark::platform {

void GestureView::click() {
  // Holding the view and a copied list keeps both alive if a handler removes them.
  const auto keep = shared_from_this();
  const auto recognizers = gestureRecognizers;
  for (const auto& r : recognizers)
    if (r->enabled && r->action().handler) r->action().handler(*this);
}

void GestureView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  for (const auto& r : gestureRecognizers) out.push_back("click->" + r->action().name);
}

}  // namespace quillomark::platform
