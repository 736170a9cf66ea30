#pragma once
// A chapter as a timeline of its own (FCPXML 1.14): one event, one project
// named after the chapter, and a sequence holding the chapter's stretch of
// the source clip's media.
#include <string>
#include <string_view>

#include "core/rational.hpp"
#include "core/xml.hpp"

namespace quillomark::chapter_exports {

// The chapter [ch_start, ch_end) (seconds from the clip's in-point), both
// bounds snapped down onto the sequence frames of `seq_fd` (> 0). The new
// clip plays the media from the source clip's start plus the snapped
// chapter start. Copies of the source elements go into a new document; the
// source is not changed. `asset_fmt_el` may be null.
core::XmlDocPtr build_sub_fcpxml(const xmlNode* fmt_el, const xmlNode* asset_fmt_el, const xmlNode* asset_el,
                                 const xmlNode* clip_el, const core::Rational& seq_fd, const core::Rational& ch_start,
                                 const core::Rational& ch_end, std::string_view title);

// A chapter bound in floating seconds as an exact time: the closest
// fraction whose denominator is at most 720000.
core::Rational chapter_bound(double seconds);

// The largest whole multiple of `seq_fd` not above `x`.
core::Rational snap_to_frame(const core::Rational& x, const core::Rational& seq_fd);

// The file text of a chapter timeline: the XML declaration, the doctype,
// then the tree on one line (no indentation; an empty element as
// "<name ... />").
std::string sub_fcpxml_text(xmlDoc* doc);

}  // namespace quillomark::chapter_exports
