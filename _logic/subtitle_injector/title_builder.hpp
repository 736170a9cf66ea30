#pragma once
// One subtitle `title` element: attributes on exact time strings, the
// inherited parameters, the text and its style definition.
#include <string>
#include <string_view>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

// "ts_sub_" + (st.style_id_base + index).
namespace detail {
std::string style_id(const InjectorState& st, long long index);
}  // namespace detail

// Builds a title for `doc` (not yet attached). Reads SUBTITLE_LANE,
// SUBTITLE_NAME_FORMAT, INHERITED_STYLE and, without an inherited style,
// the template style (which may write its warning line).
//  - offset on `offset_denom` when > 0, else reduced; duration always on
//    `duration_denom`; both exact, never rounded.
//  - the text is the lines joined by one line feed.
//  - its last attribute is the role SUBTITLE_ROLE, which marks it as the
//    run's own (title_cards.hpp).
// Throws a value error (InjectorFailure) when the text or the name holds a character
// XML cannot carry (control characters, U+FFFE/U+FFFF, malformed UTF-8).
namespace detail {
core::XmlNodePtr make_title(InjectorState& st, xmlDoc* doc, std::string_view effect_ref,
                             const std::vector<std::string>& lines, const core::Rational& offset_value,
                             const core::Rational& duration_value, const core::Rational& offset_denom,
                             const core::Rational& duration_denom, long long index);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
