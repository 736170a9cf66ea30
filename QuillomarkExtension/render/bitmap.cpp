/*
 * Renders a view tree or a drag image through cairo into a Bitmap, one pixel per point. The
 * Bitmap's vector is the cairo surface's memory, so drawing writes straight into it. Pixels can be
 * read back as colours, encoded as PNG, or written to a file.
 */
#include "render/bitmap.hpp"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/paths.hpp"
#include "platform/render_tree.hpp"
#include "render/cairo_context.hpp"

namespace quillomark::render {

using namespace platform;

namespace {

constexpr int LARGEST = 16384;

struct SurfaceRelease {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoRelease {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Subtracts 1e-6 before rounding up, so a float error such as 100.0000001 still gives 100, while
// 100.5 gives 101 and 0.5 gives 1. The negated test also rejects NaN.
int _pixels(double points, const char* what) {
  const double rounded = std::ceil(points - 1e-6);
  if (!(rounded >= 1) || rounded > LARGEST)
    throw std::invalid_argument(std::string("a picture ") + what + " of " + std::to_string(points) +
                                " points is outside 1.." + std::to_string(LARGEST));
  return static_cast<int>(rounded);
}

// Paints with `draw` into a transparent bitmap of the size.
template <class Draw>
Bitmap _paint(Size size, const TextSystem& text, Draw draw) {
  Bitmap b;
  b.width = _pixels(size.width, "width");
  b.height = _pixels(size.height, "height");
  // Zero pixels mean fully transparent, so drawing starts from a clear picture.
  b.pixels.assign(static_cast<size_t>(b.width) * static_cast<size_t>(b.height), 0u);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, b.width);
  // The pixel vector has no row padding, so cairo's stride must equal exactly four bytes per
  // pixel.
  if (stride != 4 * b.width) throw std::runtime_error("unexpected cairo row length");
  std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(b.pixels.data()), CAIRO_FORMAT_ARGB32, b.width, b.height, stride));
  std::unique_ptr<cairo_t, CairoRelease> cr(cairo_create(surface.get()));
  {
    CairoContext context(cr.get(), text);
    draw(context);
  }
  cairo_surface_flush(surface.get());
  // cairo records drawing errors on the context instead of failing each call, so this one check
  // covers the whole drawing.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr.get())));
  return b;
}

// Appends each chunk cairo produces to the string passed as closure, and always reports success.
cairo_status_t _append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Color Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return Color::clear();
  // Rows are stored top to bottom, width pixels per row.
  const std::uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  const double a = ((p >> 24) & 0xff) / 255.0;
  if (a == 0) return Color::rgb(0, 0, 0, 0);
  // Channels are stored premultiplied by alpha, so each is divided by alpha. For example,
  // 0x80400000 gives alpha 128/255 ≈ 0.502 and red (64/255)/0.502 ≈ 0.5. Zero alpha returns
  // earlier to avoid dividing by zero.
  return Color::rgb(((p >> 16) & 0xff) / 255.0 / a, ((p >> 8) & 0xff) / 255.0 / a, (p & 0xff) / 255.0 / a, a);
}

Bitmap renderTree(const View& root, const TextSystem& text) {
  return _paint(root.frame.size, text, [&](GraphicsContext& context) { drawTree(root, context); });
}

Bitmap renderDragImage(const DragImage& image, const TextSystem& text) {
  return _paint(image.size, text, [&](GraphicsContext& context) { drawDragImage(image, context); });
}

std::string encodePNG(const Bitmap& bitmap) {
  std::string out;
  // Wraps the bitmap's pixels without copying them. The const_cast is there because the call takes
  // non-const data, and the stride is assumed to be four bytes per pixel.
  std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels.data())), CAIRO_FORMAT_ARGB32,
      bitmap.width, bitmap.height, 4 * bitmap.width));
  if (cairo_surface_write_to_png_stream(surface.get(), _append, &out) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot encode the picture as PNG");
  return out;
}

void writePNG(const std::filesystem::path& path, const Bitmap& bitmap) {
  // The whole PNG is encoded in memory first, then written atomically.
  core::write_file_atomic(path, encodePNG(bitmap));
}

}  // namespace quillomark::render
