/*
 * Locates the Motion title template on disk, reads its text block, and turns its font, size,
 * colours, outline and paragraph settings into a title style map. template_locations expands the
 * candidate paths and find_moti_path picks the first regular file. load_moti_default_style then
 * parses it, reading parameters through moti_param and moti_param_value, the family and weight
 * through postscript_to_fcp_font, and the numbers through moti_color and fmt_stroke_width. Both
 * outcomes are cached in the state by path and modification time: a usable style, or the warning
 * of an unusable template.
 */
#include "subtitle_injector/motion_template.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/numbers.hpp"
#include "core/rational.hpp"
#include "core/text.hpp"
#include "subtitle_injector/failure.hpp"

namespace quillomark::subtitle_injector {

namespace {

// These checks are ASCII-only and ignore the C locale, so non-ASCII bytes in a font name never
// count as letters or digits.
bool _is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool _is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool _is_digit(char c) { return c >= '0' && c <= '9'; }

// The first `style` (the root included, then its descendants in document
// order) that has a direct "Font" parameter: the template's text block.
xmlNode* _text_block(xmlNode* root) {
  // Only a direct Font parameter marks the block; a style whose Font sits deeper is passed over.
  if (core::is_element(root, "style") && detail::moti_param(root, "Font")) return root;
  for (xmlNode* style : core::descendants(root, "style"))
    if (detail::moti_param(style, "Font")) return style;
  return nullptr;
}

xmlNode* _first_paragraph_style(xmlNode* root) {
  if (core::is_element(root, "paragraphStyle")) return root;
  return core::first_descendant(root, "paragraphStyle");
}

std::optional<std::string_view> _alignment_word(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  // Keys are tried in map order. A code with no key gives none, and the alignment is then left out
  // of the style.
  for (const auto& [key, word] : MOTI_ALIGNMENT_MAP)
    if (*code == key) return word;
  return std::nullopt;
}

void _set(StyleMap& map, std::string_view key, std::string value) {
  // An existing key is overwritten in place, so each key appears once and keeps its
  // first-insertion position.
  for (auto& [k, v] : map) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  map.emplace_back(std::string(key), std::move(value));
}

// A template value that reads as NaN or infinity: one the title text
// style would carry as "nan" or "inf".
[[noreturn]] void _refuse_value(const std::string& path, const std::string& what) {
  throw InjectorFailure::value_error(".moti 값이 유한한 수가 아님 (" + core::escape_controls(what) +
                                     "): " + core::escape_controls(path));
}

void _require_finite(const std::string& path, std::string_view key, const std::optional<std::string>& text) {
  if (!text) return;
  // Text that does not parse as a number passes unchanged; only a parsed NaN or infinity is
  // refused.
  if (const auto v = core::parse_float_text(*text); v && !std::isfinite(*v))
    _refuse_value(path, std::string(key) + "=" + *text);
}

double _mtime_of(const std::string& path) {
  struct stat sb {};
  // The nanosecond part of st_mtim is included so that two writes within one second still give
  // different times. A failed stat gives 0.0.
  if (::stat(path.c_str(), &sb) != 0) return 0.0;
  return static_cast<double>(sb.st_mtim.tv_sec) + static_cast<double>(sb.st_mtim.tv_nsec) * 1e-9;
}

}  // namespace

std::vector<std::string> template_locations(std::string_view home) {
  std::vector<std::string> out;
  for (std::string_view candidate : MOTI_DISK_PATHS) out.push_back(detail::expand_home(candidate, home));
  return out;
}

std::string detail::expand_home(std::string_view path, std::string_view home_folder) {
  if (path.empty() || path[0] != '~') return std::string(path);
  if (path.size() > 1 && path[1] != '/') return std::string(path);  // ~user: not ours to expand
  std::string home(home_folder);
  while (!home.empty() && home.back() == '/') home.pop_back();
  std::string out = home + std::string(path.substr(1));
  return out.empty() ? "/" : out;
}

std::optional<std::string> detail::find_moti_path(const std::vector<std::string>& locations) {
  for (const std::string& path : locations) {
    struct stat sb {};
    // stat follows symbolic links, so a link to a regular file is accepted; directories and
    // missing paths are skipped.
    if (::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) return path;
  }
  return std::nullopt;
}

xmlNode* detail::moti_param(const xmlNode* el, std::string_view name) {
  if (!el) return nullptr;
  for (xmlNode* p = el->children; p; p = p->next)
    if (core::is_element(p, "parameter") && core::get_attr(p, "name") == std::optional<std::string>(std::string(name)))
      return p;
  return nullptr;
}

std::optional<std::string> detail::moti_param_value(const xmlNode* el, std::string_view name,
                                             std::optional<std::string> fallback) {
  const xmlNode* p = detail::moti_param(el, name);
  if (!p) return fallback;
  // An empty value attribute is still returned; only a missing value falls through to default.
  if (auto v = core::get_attr(p, "value")) return v;
  if (auto d = core::get_attr(p, "default")) return d;
  return fallback;
}

std::string detail::fmt_g(double x) {
  char buf[64];
  // %g keeps six significant digits: 0.123456789 gives "0.123457" and 1e7 gives "1e+07".
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

std::string detail::moti_color(const xmlNode* color_el, const std::array<double, 3>& factory_rgb) {
  std::array<double, 3> rgb = factory_rgb;
  if (color_el) {
    for (const xmlNode* c = color_el->children; c; c = c->next) {
      if (!core::is_element(c, "parameter")) continue;
      const std::string name = core::get_attr(c, "name").value_or("");
      // Only Red, Green and Blue are read, and a missing or unparsable value keeps the factory
      // component. Alpha is always 1, so Red=0.5 alone over white gives "0.5 1 1 1".
      int component = -1;
      if (name == "Red") component = 0;
      else if (name == "Green") component = 1;
      else if (name == "Blue") component = 2;
      if (component < 0) continue;
      const auto value = core::get_attr(c, "value");
      if (!value) continue;
      const auto parsed = core::parse_float_text(*value);
      // The name=value text lets the caller say which component was refused.
      if (parsed && !std::isfinite(*parsed)) throw std::invalid_argument(name + "=" + *value);
      if (parsed) rgb[static_cast<std::size_t>(component)] = *parsed;
    }
  }
  return detail::fmt_g(rgb[0]) + " " + detail::fmt_g(rgb[1]) + " " + detail::fmt_g(rgb[2]) + " 1";
}

FcpFont detail::postscript_to_fcp_font(std::optional<std::string_view> ps_name) {
  // No name, or an empty one, gives the default family marked bold.
  if (!ps_name || ps_name->empty()) return {std::string(DEFAULT_FONT), true, false};
  const std::size_t hyphen = ps_name->find('-');
  // Without a hyphen the whole name is the base and the suffix is empty, so the font is neither
  // bold nor italic.
  const std::string base(ps_name->substr(0, hyphen));
  std::string suffix = hyphen == std::string_view::npos ? "" : std::string(ps_name->substr(hyphen + 1));
  for (char& c : suffix)
    if (_is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  FcpFont font;
  // Weight and slant are substring tests on the lowercased suffix: "SemiboldOblique" sets both
  // bold and italic.
  font.bold = suffix.find("bold") != std::string::npos;
  font.italic = suffix.find("italic") != std::string::npos || suffix.find("oblique") != std::string::npos;
  // Two zero-width rules, each over the whole text as it stands before it:
  // lower/digit -> Upper, then Upper -> Upper+lower (SFProDisplay -> SF Pro Display).
  std::string spaced;
  for (std::size_t i = 0; i < base.size(); ++i) {
    // A lowercase letter or digit followed by a capital gets a space between them, so
    // "HelveticaNeue" becomes "Helvetica Neue".
    if (i > 0 && (_is_lower(base[i - 1]) || _is_digit(base[i - 1])) && _is_upper(base[i])) spaced += ' ';
    spaced += base[i];
  }
  std::string family;
  for (std::size_t i = 0; i < spaced.size(); ++i) {
    // Splits an acronym from the word after it by putting a space before the last capital of a run
    // when a lowercase letter follows: "SFPro" becomes "SF Pro".
    if (i > 0 && _is_upper(spaced[i - 1]) && _is_upper(spaced[i]) && i + 1 < spaced.size() &&
        _is_lower(spaced[i + 1]))
      family += ' ';
    family += spaced[i];
  }
  font.family = core::strip(family);
  // A name with an empty base, such as "-Bold", falls back to the default family while keeping
  // bold.
  if (font.family.empty()) font.family = DEFAULT_FONT;
  return font;
}

std::string detail::fmt_stroke_width(double width) {
  // A width within 1e-9 of a whole number is rounded and negated through Rational, so 2.9999999999
  // gives the same text as 3, and 0 avoids the "-0" that %g would write. Other widths are negated
  // in %g form, so 1.5 gives "-1.5".
  const double whole = std::nearbyint(width);
  if (std::isfinite(width) && std::fabs(width - whole) < 1e-9) {
    return (-Rational::from_double(whole)).to_string();
  }
  return detail::fmt_g(-width);
}

std::optional<StyleMap> detail::load_moti_default_style(InjectorState& st) {
  // The disk is checked on every call, so a template that is added, removed or replaced between
  // runs is noticed.
  const auto moti_path = detail::find_moti_path(st.template_locations);
  if (!moti_path) {
    log_line(st, "[WARN] ", ".moti 파일 못 찾음 — 폴백 스타일 최소 디폴트 사용");
    return std::nullopt;
  }
  const double mtime = _mtime_of(*moti_path);
  // A cached style is reused only while both the path and the modification time match; any change
  // forces a fresh parse.
  if (st.templates.entry && st.templates.entry->path == *moti_path &&
      st.templates.entry->mtime == mtime)
    return st.templates.entry->style;
  if (const auto& unusable = st.templates.unusable;
      unusable && unusable->path == *moti_path && unusable->mtime == mtime) {
    log_line(st, "[WARN] ", unusable->warning);
    return std::nullopt;
  }
  // Logs the warning and stores it with the path and time, so the check above can repeat it for
  // later calls without parsing the file again.
  const auto unusable = [&](std::string warning) -> std::optional<StyleMap> {
    log_line(st, "[WARN] ", warning);
    st.templates.unusable = TemplateCache::Unusable{*moti_path, mtime, std::move(warning)};
    return std::nullopt;
  };

  core::XmlDocPtr doc;
  try {
    // A parse exception becomes a warning and a cached unusable record, not a failure of the
    // injection.
    doc = core::parse_xml_file(*moti_path);
  } catch (const std::exception& e) {
    return unusable(std::string(".moti 파싱 실패 (") + e.what() + ") — 폴백 스타일 최소 디폴트 사용");
  }
  xmlNode* root = core::root_element(doc.get());
  xmlNode* block = root ? _text_block(root) : nullptr;
  if (!block) return unusable(".moti 에 텍스트 style 블록 없음 — 최소 디폴트 사용");

  StyleMap style;
  const xmlNode* font_el = core::first_child_element(detail::moti_param(block, "Font"), "font");
  std::optional<std::string> ps_name;
  // A Font parameter with no font child leaves ps_name unset; a font child with no text gives an
  // empty name. Both end in the default family.
  if (font_el) ps_name = core::element_text(font_el).value_or("");
  const FcpFont font = detail::postscript_to_fcp_font(ps_name ? std::optional<std::string_view>(*ps_name) : std::nullopt);
  _set(style, "font", font.family);
  // Size falls back to DEFAULT_FONT_SIZE, so the dereference always has a value.
  const std::string size = *detail::moti_param_value(block, "Size", std::string(DEFAULT_FONT_SIZE));
  // A non-numeric size text is written as it stands; only a parsed NaN or infinity stops the
  // injection.
  _require_finite(*moti_path, "Size", size);
  _set(style, "fontSize", size);
  if (font.bold) _set(style, "bold", "1");
  if (font.italic) _set(style, "italic", "1");
  // Turns moti_color's invalid_argument into a value error naming the template path and the
  // colour. _refuse_value never returns, so the lambda only ever returns colour text.
  auto color = [&](const xmlNode* color_el, const std::array<double, 3>& factory, const char* what) {
    try {
      return detail::moti_color(color_el, factory);
    } catch (const std::invalid_argument& e) {
      _refuse_value(*moti_path, std::string(what) + " " + e.what());
    }
  };
  _set(style, "fontColor",
       color(detail::moti_param(detail::moti_param(block, "Face"), "Color"), {1.0, 1.0, 1.0}, "Face Color"));

  if (const xmlNode* outline = detail::moti_param(block, "Outline")) {
    // Stroke attributes appear only when an Outline parameter exists. Its colour defaults to red,
    // and a missing width reads as 1.
    _set(style, "strokeColor", color(detail::moti_param(outline, "Color"), {1.0, 0.0, 0.0}, "Outline Color"));
    const auto width = core::parse_float_text(*detail::moti_param_value(outline, "Width", std::string("1")));
    // A width that is unreadable or not finite is left out rather than refused, unlike size and
    // line spacing.
    if (width && std::isfinite(*width)) _set(style, "strokeWidth", detail::fmt_stroke_width(*width));
  }

  // The paragraph style is searched from the template root, not the text block, so the first
  // paragraphStyle anywhere in the template is used.
  if (const xmlNode* para = _first_paragraph_style(root)) {
    if (const auto word = _alignment_word(detail::moti_param_value(para, "Alignment")))
      _set(style, "alignment", std::string(*word));
    if (auto spacing = detail::moti_param_value(para, "Line Spacing")) {
      _require_finite(*moti_path, "Line Spacing", spacing);
      _set(style, "lineSpacing", *spacing);
    }
  }

  // Keys are sorted before logging, so the listing does not depend on insertion order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : style) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  log_line(st, "[INFO] ",
           "Quillomark_white.moti 스타일 로드: " + py_list(keys) + " (" + core::escape_controls(*moti_path) + ")");
  // The entry check above runs before the unusable check, so a stored style wins while its path
  // and time still match.
  st.templates.entry = TemplateCache::Entry{*moti_path, mtime, style};
  return style;
}

}  // namespace quillomark::subtitle_injector
