#pragma once
// Drawing a laid-out view tree: each visible view back to front, in its
// own coordinates, first its layer (background, border, corner radius),
// then the look of its platform class (a label's text, a button's bezel,
// image and title, a progress bar, a slider...), then its own drawRect,
// then its subviews (clipped to its layer when the layer masks to bounds).
//
// A new class of view draws itself by overriding View::drawRect; the
// helpers below draw the pieces the platform's controls are made of.
#include <optional>

#include "platform/controls.hpp"
#include "platform/dragging.hpp"
#include "platform/render_context.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

// Draws `root` and everything below it that is not hidden. The context's
// device is the root's frame, top left origin, y downward.
void drawTree(const View& root, GraphicsContext& context);
// One view's own drawing (layer, look, drawRect) in its own coordinates.
void drawView(const View& view, GraphicsContext& context);
// A drag image, filling the context's device from its top left.
void drawDragImage(const DragImage& image, GraphicsContext& context);

// A rectangle of `view` given from its top edge down (y downward), in the
// view's own coordinates: the same rectangle on screen whether the view is
// flipped or not.
Rect rectFromTop(const View& view, Rect topDown);
// A system symbol's glyph centred in `box`, in `color`.
void drawSymbol(GraphicsContext& context, const SymbolImage& image, Rect box, const Color& color);
// The text runs with the colour `color` wherever they have none.
AttributedString withDefaultColor(AttributedString text, const Color& color);

}  // namespace quillomark::platform
