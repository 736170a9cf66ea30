/*
 * Draws a faint tiled text watermark that rotates about the view's centre and never takes clicks.
 * Also reads the bundle's beta flag and lays the watermark over a given view. tileTextOrigins
 * computes where the text goes, and drawRect applies the rotation and draws the text at each
 * point.
 */
#include "PanelWidgets.hpp"

#include <algorithm>

#include "platform/render_context.hpp"

namespace quillomark::extension {

using namespace platform;

std::vector<Point> BetaWatermarkView::tileTextOrigins(Size textSize) const {
  std::vector<Point> out;
  const Rect b = bounds();
  // The area grows by the bounds' larger side on every side, so the rotated tiles still cover the
  // corners. With 400×300 bounds, it spans -400…800 horizontally and -400…700 vertically.
  const double grow = std::max(b.size.width, b.size.height);
  const Rect area = b.insetBy(-grow, -grow);
  // A zero, negative or NaN tile size returns no origins rather than looping forever on a step
  // that never advances.
  if (!(tileSize.width > 0) || !(tileSize.height > 0)) return out;
  int row = 0;
  for (double y = area.minY(); y < area.maxY(); y += tileSize.height, ++row) {
    // Odd rows start half a tile later. With 220-wide tiles over that area, even rows get 6
    // origins from -400 and odd rows 5 origins from -290.
    const double start = area.minX() + (row % 2 == 1 ? tileSize.width / 2 : 0);
    for (double x = start; x < area.maxX(); x += tileSize.width)
      out.push_back(Point{x + (tileSize.width - textSize.width) / 2, y + (tileSize.height - textSize.height) / 2});
  }
  return out;
}

void BetaWatermarkView::drawRect(GraphicsContext& context, Rect dirtyRect) const {
  View::drawRect(context, dirtyRect);
  const AttributedString text{
      {TextRun{watermarkText, Font::boldSystem(fontSize), Color::labelColor().withAlpha(textAlpha), std::nullopt}}};
  const Size textSize = context.measureText(text);
  const Rect b = bounds();
  context.saveGState();
  // The translate-rotate-translate sequence turns the drawing about the bounds' centre. save and
  // restore keep the transform from leaking into later drawing.
  context.translateBy(b.midX(), b.midY());
  context.rotateBy(rotation);
  context.translateBy(-b.midX(), -b.midY());
  for (Point p : tileTextOrigins(textSize)) context.drawText(text, Rect{p, textSize});
  context.restoreGState();
}

void BetaWatermarkView::describeAttributes(std::vector<std::string>& out) const {
  out.push_back(quotedText(watermarkText) + " alpha=" + geometryNumber(textAlpha) +
                " tile=" + geometryNumber(tileSize.width) + "x" + geometryNumber(tileSize.height) +
                " font=" + geometryNumber(fontSize) + " rotation=-30deg");
  View::describeAttributes(out);
}

bool isBetaBuild(const Bundle& bundle) {
  auto v = bundle.objectForInfoDictionaryKey("QMBetaBuild");
  // Only a present boolean true counts; a missing key or any other type gives false.
  return v && v->isBool() && *v->asBool();
}

std::shared_ptr<BetaWatermarkView> installBetaWatermark(View& view) {
  auto mark = std::make_shared<BetaWatermarkView>();
  mark->wantsLayer = true;
  mark->translatesAutoresizingMaskIntoConstraints = false;
  // Added last, so it lies above every existing subview.
  view.addSubview(mark);
  LayoutConstraint::activate(edgesPinned(*mark, view));
  return mark;
}

}  // namespace quillomark::extension
