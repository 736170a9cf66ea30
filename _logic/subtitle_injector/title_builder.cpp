/*
 * Builds one subtitle title element for a document. make_title sets its timing, name, lane and
 * role attributes, copies any inherited title parameters, and adds the text under a text-style
 * reference. It then attaches a style definition with the same id. That definition is a copy of
 * the inherited one when the project supplied it; otherwise a fresh one is filled by
 * _fill_text_style, which prefers the inherited attributes, then the template's style, then fixed
 * defaults. The name and the text are checked for XML 1.0 characters before they are written, and
 * a failing check throws.
 */
#include "subtitle_injector/title_builder.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/inherited_style.hpp"
#include "subtitle_injector/injector_time.hpp"
#include "subtitle_injector/motion_template.hpp"

namespace quillomark::subtitle_injector {

namespace {

// Scans left to right and resumes after the inserted text, so a replacement that itself holds
// `from` is not expanded again; for example, "Sub {n}" with "7" for "{n}" gives "Sub 7".
std::string _replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Subtitle texts and title names come from outside (documents, the
// timeline injector's option). A character XML 1.0 cannot hold (a control
// character, U+FFFE, a malformed byte) would make the written timeline
// unreadable, so such a text is refused instead.
const std::string& _require_xml_text(const std::string& text) {
  if (!core::is_xml_text(text))
    throw InjectorFailure::value_error(
        "All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters");
  return text;
}

bool _has_attr(const xmlNode* n, std::string_view name) { return core::get_attr(n, name).has_value(); }

void _set_if_missing(xmlNode* n, std::string_view name, std::string_view value) {
  if (!_has_attr(n, name)) core::set_attr(n, name, value);
}

// The style of a title without an inherited definition to copy whole.
void _fill_text_style(InjectorState& st, xmlNode* ts) {
  const auto& inherited = st.INHERITED_STYLE;
  // Inherited attributes are used only when a non-empty record carries them; keys failing
  // is_safe_style_key are dropped, and font, size, colour and alignment are added only where the
  // source left them out.
  if (inherited && !inherited->empty() && inherited->text_style_attrs) {
    for (const auto& [name, value] : *inherited->text_style_attrs)
      if (is_safe_style_key(name)) core::set_attr(ts, name, value);
    _set_if_missing(ts, "font", DEFAULT_FONT);
    _set_if_missing(ts, "fontSize", DEFAULT_FONT_SIZE);
    _set_if_missing(ts, "fontColor", DEFAULT_FONT_COLOR);
    _set_if_missing(ts, "alignment", "center");
    return;
  }
  // The template's style is written as it stands, with no defaults added; an absent or empty
  // template style falls through to the fixed defaults below.
  if (const auto tmpl = detail::load_moti_default_style(st); tmpl && !tmpl->empty()) {
    for (const auto& [name, value] : *tmpl) core::set_attr(ts, name, value);
    return;
  }
  core::set_attr(ts, "font", DEFAULT_FONT);
  core::set_attr(ts, "fontSize", DEFAULT_FONT_SIZE);
  core::set_attr(ts, "fontColor", DEFAULT_FONT_COLOR);
  core::set_attr(ts, "bold", DEFAULT_BOLD);
  core::set_attr(ts, "alignment", "center");
}

}  // namespace

std::string detail::style_id(const InjectorState& st, long long index) {
  // Offsetting by style_id_base keeps new ids past any ts_sub_N that survived the clean-up: with a
  // base of 12, title 3 gets ts_sub_15.
  return "ts_sub_" + (st.style_id_base + index).to_string();
}

core::XmlNodePtr detail::make_title(InjectorState& st, xmlDoc* doc, std::string_view effect_ref,
                             const std::vector<std::string>& lines, const core::Rational& offset_value,
                             const core::Rational& duration_value, const core::Rational& offset_denom,
                             const core::Rational& duration_denom, long long index) {
  core::XmlNodePtr title = core::new_element(doc, "title");
  xmlNode* t = title.get();
  core::set_attr(t, "ref", effect_ref);
  core::set_attr(t, "lane", st.SUBTITLE_LANE);
  // A positive offset denominator writes the offset on that denominator; zero or a negative value
  // writes the reduced fraction instead.
  core::set_attr(t, "offset", offset_denom > 0 ? detail::format_on_denom(offset_value, offset_denom)
                                               : detail::format_fcp_fraction(offset_value));
  // The title number replaces every "{n}" in the name pattern, and a result that is not XML text
  // throws before the name is set.
  core::set_attr(t, "name", _require_xml_text(_replace_all(st.SUBTITLE_NAME_FORMAT, "{n}", std::to_string(index))));
  core::set_attr(t, "start", DEFAULT_TITLE_START);
  core::set_attr(t, "duration", detail::format_on_denom(duration_value, duration_denom));
  core::set_attr(t, "role", SUBTITLE_ROLE);

  const std::string style_id = detail::style_id(st, index);
  const auto& inherited = st.INHERITED_STYLE;
  const bool has_record = inherited && !inherited->empty();

  // Each inherited parameter is deep-copied into this document, so the record's own nodes stay
  // unattached and can be reused for the next title.
  if (has_record)
    for (const auto& param : inherited->title_params) core::append_child(t, core::deep_copy(param.get(), doc));

  xmlNode* text = core::append_child(t, core::new_element(doc, "text"));
  xmlNode* ref_style = core::append_child(text, core::new_element(doc, "text-style"));
  core::set_attr(ref_style, "ref", style_id);
  const std::string joined = _require_xml_text(core::join(lines, "\n"));
  // An empty text leaves the text-style element with no text content.
  if (!joined.empty()) core::set_element_text(ref_style, joined);

  // The copied inherited definition takes this title's style id, so the reference above points to
  // it, and the function returns without calling _fill_text_style.
  if (has_record && inherited->text_style_def_node) {
    xmlNode* def = core::append_child(t, core::deep_copy(inherited->text_style_def_node.get(), doc));
    core::set_attr(def, "id", style_id);
    return title;
  }
  xmlNode* def = core::append_child(t, core::new_element(doc, "text-style-def"));
  core::set_attr(def, "id", style_id);
  xmlNode* ts = core::append_child(def, core::new_element(doc, "text-style"));
  _fill_text_style(st, ts);
  return title;
}

}  // namespace quillomark::subtitle_injector
