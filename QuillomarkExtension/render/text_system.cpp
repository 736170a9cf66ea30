/*
 * Builds pango layouts from the platform's attributed texts and measures them, so the layout
 * engine and the cairo renderer work from the same metrics. Impl owns one pango cairo font map and
 * context, set to unhinted metrics at 72 dpi. layout turns each text run into font, feature and
 * colour attributes over the run's byte range. It then applies the paragraph's alignment and
 * spacing and the options' wrapping and line limit. measure caches each size under the text's
 * description plus the options, and the renderer draws through impl with the same layout.
 */
#include "render/text_system.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>

#include "platform/layout_intrinsic.hpp"
#include "render/pango_text.hpp"

namespace quillomark::render {

using namespace platform;

namespace {

// The system font: a Korean UI font first, Latin and symbol fallbacks after.
constexpr const char* SYSTEM_FAMILIES = "NanumBarunGothic, NanumGothic, DejaVu Sans";
constexpr const char* MONOSPACED_FAMILIES = "NanumGothicCoding, DejaVu Sans Mono, NanumGothic";

// Maps platform weights onto pango's; heavy maps to pango's ultrabold and black to pango's heavy.
PangoWeight _weight(FontWeight w) {
  switch (w) {
    case FontWeight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::thin: return PANGO_WEIGHT_THIN;
    case FontWeight::light: return PANGO_WEIGHT_LIGHT;
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
    case FontWeight::heavy: return PANGO_WEIGHT_ULTRABOLD;
    case FontWeight::black: return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

PangoFontDescription* _description(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.design == FontDesign::monospaced ? MONOSPACED_FAMILIES : SYSTEM_FAMILIES);
  pango_font_description_set_weight(d, _weight(font.weight));
  // A zero, negative or non-finite point size falls back to 13; the absolute size is in pango
  // units, so 13 becomes 13 × PANGO_SCALE.
  const double size = font.pointSize > 0 && std::isfinite(font.pointSize) ? font.pointSize : 13;
  pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
  return d;
}

// Turns a 0-to-1 channel into pango's 16-bit value after clamping: 0.5 gives lround(32767.5) =
// 32768, and 1.2 gives 65535.
guint16 _channel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Pango attribute ranges are byte offsets into the UTF-8 text with an exclusive end; the list
// takes ownership of the attribute.
void _insert(PangoAttrList* list, PangoAttribute* a, guint start, guint end) {
  a->start_index = start;
  a->end_index = end;
  pango_attr_list_insert(list, a);
}

// The text up to its n-th line break (a text that does not wrap).
size_t _firstLines(const std::string& s, int n) {
  // Worked example: for "a\nb\nc" with n = 2, the first find gives 1 and at moves to 2, the second
  // find gives 3, so the cut keeps "a\nb". With fewer breaks than n, the whole text stays.
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = s.find('\n', at);
    if (at == std::string::npos) return s.size();
    if (i + 1 < n) ++at;
  }
  return at;
}

std::string _key(const AttributedString& text, const TextLayoutOptions& options) {
  // The same text under different wrap widths or line limits gets separate cache entries.
  std::string k = text.describe();
  k += "|" + std::to_string(options.wrapWidth) + "|" + std::to_string(options.maximumLines);
  return k;
}

// Fontconfig keeps part of the configuration it parses, once a process,
// where the leak checker of the sanitizer build cannot see it. It is loaded
// here, before pango would load it on a thread of its own, with the check
// off for that one call.
void _loadFontConfiguration() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler unchecked;
#endif
  FcInit();
}

}  // namespace

TextAlignment alignmentOf(const AttributedString& text) {
  return paragraphOf(text, TextAlignment::natural).alignment;
}

TextSystem::Impl::Impl() {
  _loadFontConfiguration();
  fontMap = pango_cairo_font_map_new();
  context = pango_font_map_create_context(fontMap);
  // Unhinted metrics: a text measures the same wherever it is drawn.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 72);
  // The context's default font is the 13-point system font; each run overrides it with its own
  // description.
  PangoFontDescription* d = _description(Font::system(13));
  pango_context_set_font_description(context, d);
  pango_font_description_free(d);
}

TextSystem::Impl::~Impl() {
  g_object_unref(context);
  g_object_unref(fontMap);
}

LayoutRef TextSystem::Impl::layout(const AttributedString& text, const TextLayoutOptions& options) const {
  LayoutRef layout(pango_layout_new(context));
  std::string all;
  PangoAttrList* attributes = pango_attr_list_new();
  for (const TextRun& run : text.runs) {
    // The layout's text is all the runs joined together; a run with empty text adds nothing and
    // gets no attributes.
    const auto start = static_cast<guint>(all.size());
    all += run.text;
    const auto end = static_cast<guint>(all.size());
    if (start == end) continue;
    PangoFontDescription* d = _description(run.font);
    _insert(attributes, pango_attr_font_desc_new(d), start, end);
    pango_font_description_free(d);
    // A monospaced-digit run uses the system families, because only the monospaced design picks
    // the other list, and adds the OpenType tnum feature for tabular figures.
    if (run.font.design == FontDesign::monospacedDigit)
      _insert(attributes, pango_attr_font_features_new("tnum"), start, end);
    if (run.color) {
      _insert(attributes, pango_attr_foreground_new(_channel(run.color->red), _channel(run.color->green),
                                                    _channel(run.color->blue)),
              start, end);
      // A colour with zero alpha still gets the lowest nonzero alpha, 1 of 65535.
      _insert(attributes, pango_attr_foreground_alpha_new(std::max<guint16>(1, _channel(run.color->alpha))), start,
              end);
    }
  }
  size_t length = all.size();
  // A text that does not wrap is cut only by handing pango a shorter byte count: with maximumLines
  // 1, "ab\ncd" passes 2 bytes.
  if (options.maximumLines > 0 && !(options.wrapWidth > 0)) length = _firstLines(all, options.maximumLines);
  pango_layout_set_text(layout.get(), all.data(), static_cast<int>(length));
  pango_layout_set_attributes(layout.get(), attributes);
  // pango_layout_set_attributes keeps its own reference, so the local one is released here.
  pango_attr_list_unref(attributes);

  const ParagraphStyle paragraph = paragraphOf(text, TextAlignment::natural);
  // Natural alignment, and any alignment other than center or right, lays the lines out from the
  // left.
  switch (paragraph.alignment) {
    case TextAlignment::center: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
    case TextAlignment::right: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
    default: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT); break;
  }
  // Line spacing in points becomes pango units; a zero or negative value leaves pango's default
  // spacing.
  if (paragraph.lineSpacing > 0) pango_layout_set_spacing(layout.get(), static_cast<int>(paragraph.lineSpacing * PANGO_SCALE));
  if (options.wrapWidth > 0) {
    pango_layout_set_width(layout.get(), static_cast<int>(options.wrapWidth * PANGO_SCALE));
    // Breaks at words, and inside a word only when that word is wider than the line.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    if (options.maximumLines > 0) {
      // A negative height asks pango for at most that many lines per paragraph, with the last one
      // ellipsized at its end: maximumLines 2 gives height -2.
      pango_layout_set_height(layout.get(), -options.maximumLines);
      pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
  }
  return layout;
}

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {}
TextSystem::~TextSystem() = default;

Size TextSystem::measure(const AttributedString& text, const TextLayoutOptions& options) const {
  // An empty text measures zero and is never cached.
  if (text.empty()) return Size{};
  const std::string key = _key(text, options);
  // A cache hit skips building a layout; the map is mutable so that measure can stay const.
  if (auto it = impl_->measured.find(key); it != impl_->measured.end()) return it->second;
  LayoutRef layout = impl_->layout(text, options);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  // Logical extents are in pango units: a width of 51200 is 50 points, since PANGO_SCALE is 1024.
  const Size size{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
  impl_->measured.emplace(key, size);
  return size;
}

}  // namespace quillomark::render
