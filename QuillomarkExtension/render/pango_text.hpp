#pragma once
// Inside the render library only: pango layouts of the platform's
// attributed texts, shared by measuring and drawing.
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/controls.hpp"
#include "render/text_system.hpp"

namespace quillomark::render {

struct GObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};
using LayoutRef = std::unique_ptr<PangoLayout, GObjectRelease>;

struct TextSystem::Impl {
  Impl();
  ~Impl();
  // A layout of `text`: its runs' fonts and colours, its paragraph's
  // alignment and line spacing, wrapped and cut as the options say.
  LayoutRef layout(const platform::AttributedString& text, const platform::TextLayoutOptions& options) const;

  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  mutable std::unordered_map<std::string, platform::Size> measured;
};

// The alignment a layout's lines take.
platform::TextAlignment alignmentOf(const platform::AttributedString& text);

}  // namespace quillomark::render
