#pragma once
// A clip's ranged items through a cut: keywords, ratings and the editor's
// analysis, each over a stretch of the clip's own time (its start and
// duration). A piece of the clip shows a stretch of that time; it keeps the
// part of each item its media covers and no item that covers none of it,
// so a keyword over the whole clip is on every piece, and one over removed
// media on none. An item without a start begins with the clip, one without
// a duration runs to the clip's end: on a piece they begin and end with
// the piece, so those attributes stay out.
#include <libxml/tree.h>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// Cuts `item`, a copy of a ranged item of a clip whose own time begins at
// `clip_start`, to the stretch [from, to) of that time a piece shows
// (exact times). Its start becomes where the kept part begins and its
// duration that part's length, a time that does not change keeping its
// text, any other written as a piece's times are (frame_or_reduced_time_text).
// An item of no length is kept when the piece shows its point. Returns
// false, changing nothing, when the piece shows none of the item: the
// piece must not keep it. A time that cannot be read throws the
// conversion's error.
bool cut_ranged_item(const RunState& st, xmlNode* item, const Rational& clip_start, const Rational& from,
                     const Rational& to);

}  // namespace quillomark::fcpxml_injector::detail
