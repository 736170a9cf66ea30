#pragma once
// Pictures of the panel: a laid-out view tree, or a drag image, drawn into
// a bitmap with cairo and pango, and written as PNG.
//
//   render::TextSystem text;
//   platform::layoutTree(*root, {1267, 792}, text);
//   render::Bitmap picture = render::renderTree(*root, text);
//   render::writePNG("panel.png", picture);
//   picture.pixel(10, 10);   // the colour there, for tests
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/color.hpp"
#include "platform/dragging.hpp"
#include "platform/view.hpp"
#include "render/text_system.hpp"

namespace quillomark::render {

struct Bitmap {
  int width = 0;
  int height = 0;
  // Premultiplied ARGB, one 32-bit word a pixel, row after row from the top.
  std::vector<std::uint32_t> pixels;

  // The colour at (x, y) from the top left, not premultiplied.
  platform::Color pixel(int x, int y) const;
};

// The tree below `root` (hidden views left out) at the root's frame size,
// on a transparent background. Throws std::invalid_argument for a size
// that is not between 1 and 16384 pixels each way.
Bitmap renderTree(const platform::View& root, const TextSystem& text);
// The drag image at its own size.
Bitmap renderDragImage(const platform::DragImage& image, const TextSystem& text);

std::string encodePNG(const Bitmap& bitmap);
// Written atomically; an output that is a folder, FIFO or device (or a link
// to one) is refused and left untouched (core::OutputRefused).
void writePNG(const std::filesystem::path& path, const Bitmap& bitmap);

}  // namespace quillomark::render
