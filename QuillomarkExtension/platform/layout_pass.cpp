/*
 * Runs a view tree's layout and display passes depth-first, parents before subviews.
 */
#include "platform/layout_pass.hpp"

#include <memory>
#include <vector>

#include "platform/view.hpp"

namespace quillomark::platform {

void layoutSubtreeIfNeeded(View& view) {
  // Keeps the view alive while its layout hook runs.
  const auto keep = view.shared_from_this();
  if (auto* custom = dynamic_cast<CustomLayout*>(&view)) custom->layout();
  view.needsLayout = false;
  // Iterates over a copy; the superview check skips views moved elsewhere during the pass.
  const std::vector<std::shared_ptr<View>> subviews = view.subviews();
  for (const auto& s : subviews)
    if (s->superview() == &view) layoutSubtreeIfNeeded(*s);
}

std::size_t displayIfNeeded(View& view) {
  std::size_t drawn = view.needsDisplay ? 1 : 0;
  view.needsDisplay = false;
  for (const auto& s : view.subviews()) drawn += displayIfNeeded(*s);
  return drawn;
}

}  // namespace quillomark::platform
