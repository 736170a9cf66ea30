#pragma once
// The layout engine: gives every view of a tree its frame from the
// constraints its builders activated, the stacks it holds and the natural
// sizes of its controls, as the platform's layout pass does.
//
// How a view is laid out. The engine works top down. For each view it
// solves the frames of the view's subviews along x, then along y (a text
// that wraps knows its width by then), as one small linear program per
// axis in which every relation costs by its priority when it is missed:
//   - the activated constraints between the view and its subviews, or
//     between those subviews (a constraint between views further apart is
//     read against the other view's frame as laid out so far);
//   - a stack's own rules: its visible arranged views one after the other
//     with its spacing and custom spacings, across the stack by its
//     alignment, along it by its distribution (hidden views take no room);
//   - each subview's natural size (intrinsicSizeOf), held by its
//     compression resistance and content hugging priorities; a subview that
//     holds constrained subviews of its own also keeps at least the size
//     they need (at priority 999);
//   - a subview placed by its frame (translatesAutoresizingMaskIntoConstraints)
//     keeps its frame.
// Then it calls the view's layout() hook and goes on with each subview.
//
//   platform::layoutTree(*vc->view(), {1267, 792}, measurer);
//   platform::frameInRoot(*vc->cardContainer);   // {{273.5, 62}, {720, ...}}
#include "platform/layout_metrics.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

class Window;

// Gives `root` the size and every view below it its frame.
void layoutTree(View& root, Size size, const TextMeasurer& measurer);
// Lays out the window's content view at the window's content size.
void layoutWindow(Window& window, const TextMeasurer& measurer);
// The smallest size the view's natural size, its constraints on its own
// width and height and its subviews allow (fittingSize).
Size fittingSize(View& view, const TextMeasurer& measurer);
// Where the view lies in its tree, in the top view's coordinates with the
// origin at the top left and y downward (as a picture of the tree is read).
// A document view inside a clip view is placed by the scroll position.
Rect frameInRoot(const View& view);
// The part of frameInRoot that a picture shows: cut by every view above
// that clips what it holds (a layer that masks to its bounds, a clip view);
// empty (zero size) when nothing of it is left.
Rect visibleRectInRoot(const View& view);

}  // namespace quillomark::platform
