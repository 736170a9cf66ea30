#pragma once
// Inside the render library only: a graphics context that paints with
// cairo, its text set by pango through the text system.
#include <cairo.h>

#include <vector>

#include "platform/render_context.hpp"
#include "render/text_system.hpp"

namespace quillomark::render {

class CairoContext : public platform::GraphicsContext {
 public:
  // `cr` stays the caller's.
  CairoContext(cairo_t* cr, const TextSystem& text);

 protected:
  void fillShape(const platform::Shape& shape, const platform::Color& color) override;
  void strokeShape(const platform::Shape& shape, double lineWidth, const platform::Color& color) override;
  void setText(const platform::AttributedString& text, platform::Size size,
               const platform::TextLayoutOptions& options) override;
  void clipShape(const platform::Shape& shape) override;
  void pushState() override;
  void popState() override;
  void beginLayer(double alpha) override;
  void endLayer() override;

 private:
  // The current transform and operation onto cr, then the shape as its path.
  void prepare();
  void path(const platform::Shape& shape);
  void source(const platform::Color& color);

  cairo_t* cr_;
  const TextSystem& text_;
  std::vector<double> layerAlphas_;
};

}  // namespace quillomark::render
