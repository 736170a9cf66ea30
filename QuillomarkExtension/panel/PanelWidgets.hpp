#pragma once
// The panel's small building blocks: the beta watermark that lets every
// click through, the flipped root container, and the image view and text
// field laid over the launcher's tiles that never take a click.
#include <memory>
#include <string>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/controls.hpp"
#include "platform/view.hpp"

namespace quillomark::extension {

class BetaWatermarkView : public platform::View {
 public:
  BetaWatermarkView() = default;
  explicit BetaWatermarkView(platform::Rect frame) : View(frame) {}
  std::string className() const override { return "BetaWatermarkView"; }

  std::string watermarkText = "BETA";
  double textAlpha = 0.07;
  platform::Size tileSize{220, 160};
  double fontSize = 34;
  double rotation = -3.14159265358979323846 / 6;  // -30 degrees

  bool isFlipped() const override { return false; }
  View* hitTest(platform::Point) override { return nullptr; }

  // Where the text is drawn, before the rotation about the bounds' centre:
  // rows a tile apart over the bounds grown on every side by their larger
  // side, odd rows shifted by half a tile, the text centred in each tile.
  std::vector<platform::Point> tileTextOrigins(platform::Size textSize) const;
  // The tiles: the text in the label colour at textAlpha, bold, rotated
  // about the centre of the bounds.
  void drawRect(platform::GraphicsContext& context, platform::Rect dirtyRect) const override;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

class FlippedView : public platform::View {
 public:
  std::string className() const override { return "FlippedView"; }
  bool isFlipped() const override { return true; }
};

class QMClickThroughImageView : public platform::ImageView {
 public:
  std::string className() const override { return "QMClickThroughImageView"; }
  View* hitTest(platform::Point) override { return nullptr; }
};

class QMClickThroughTextField : public platform::TextField {
 public:
  std::string className() const override { return "QMClickThroughTextField"; }
  View* hitTest(platform::Point) override { return nullptr; }
};

// A beta build: Info.json holds QMBetaBuild as the flag true (absent, or
// anything but a flag, is not).
bool isBetaBuild(const platform::Bundle& bundle);

// Lays a watermark over `view`, pinned to its four edges, in front of
// everything it holds now.
std::shared_ptr<BetaWatermarkView> installBetaWatermark(platform::View& view);

}  // namespace quillomark::extension
