#pragma once
// The fonts of this machine as the panel's drawing uses them: the system
// font (a Korean UI font with Latin fallbacks), its monospaced and
// monospaced-digit designs, every weight the platform names, sizes in
// points with one point a pixel at scale 1. It measures texts for the
// layout engine exactly as it sets them for the renderer. The fonts come
// from Debian packages that scripts/install-deps installs.
//
// One object per thread that draws; it owns its font map and caches what
// it measured.
#include <memory>

#include "platform/layout_metrics.hpp"

namespace quillomark::render {

class TextSystem : public platform::TextMeasurer {
 public:
  TextSystem();
  ~TextSystem() override;
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  platform::Size measure(const platform::AttributedString& text,
                         const platform::TextLayoutOptions& options = {}) const override;

  // The font machinery, for the renderer (render/pango_text.hpp).
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillomark::render
