/*
 * Answers two questions about what a storyline gap holds by comparing element names against two
 * fixed tag lists. One question scans a gap's direct children for a subtitle-carrying clip; the
 * other tests a single connected item for one that can show a picture.
 */
#include "subtitle_injector/gap_contents.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/xml.hpp"

namespace quillomark::subtitle_injector {

namespace {

// sync-clip, live-drawing and ref-clip are in PICTURE but not here, so a gap holding only those is
// not subtitle-carrying.
constexpr std::array<std::string_view, 5> SUBTITLE_CARRYING = {"asset-clip", "mc-clip", "clip", "video", "audio"};
constexpr std::array<std::string_view, 8> PICTURE = {"asset-clip", "mc-clip", "sync-clip",    "clip",
                                                     "video",      "audio",   "live-drawing", "ref-clip"};

template <std::size_t N>
bool _is_one_of(const xmlNode* n, const std::array<std::string_view, N>& tags) {
  // Text, comments and other non-element nodes never match, so whitespace between children is
  // skipped.
  if (!core::is_element(n)) return false;
  return std::find(tags.begin(), tags.end(), core::node_name(n)) != tags.end();
}

template <std::size_t N>
bool _gap_holds(const xmlNode* gap, const std::array<std::string_view, N>& tags) {
  if (!core::is_element(gap, "gap")) return false;
  // Only direct children count; a clip nested deeper inside a child does not make the gap carry
  // subtitles.
  for (const xmlNode* c = gap->children; c; c = c->next)
    if (_is_one_of(c, tags)) return true;
  return false;
}

}  // namespace

bool is_subtitle_carrying_gap(const xmlNode* gap) { return _gap_holds(gap, SUBTITLE_CARRYING); }

bool may_show_picture_on_gap(const xmlNode* item) { return _is_one_of(item, PICTURE); }

}  // namespace quillomark::subtitle_injector
