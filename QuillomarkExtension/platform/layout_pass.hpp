#pragma once
// The layout and display passes of a view tree. Views whose subviews
// follow their own size (a scroll view tiling its clip view, a table
// placing its rows) take part through CustomLayout; frames given by
// constraints are not computed here.
#include <cstddef>

namespace quillomark::platform {

class View;

class CustomLayout {
 public:
  virtual ~CustomLayout() = default;
  // Places the subviews for the view's current frame.
  virtual void layout() = 0;
};

// layoutSubtreeIfNeeded: every CustomLayout in the tree lays out, parents
// before their subviews; needsLayout is cleared.
void layoutSubtreeIfNeeded(View& view);
// displayIfNeeded: draws what needs it (here: clears needsDisplay); the
// number of views drawn.
std::size_t displayIfNeeded(View& view);

}  // namespace quillomark::platform
