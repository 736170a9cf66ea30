#pragma once
// The gate of every chapter export: is the timeline one asset-clip, and
// what chapter markers does it carry? Chapter times are exact seconds from
// the clip's in-point (a marker's place in the clip's own time minus the
// clip's start).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"

namespace quillomark::chapter_exports {

// Time text of the timeline as an exact value: absent is 0; blanks around
// and every trailing s dropped; "N/D" of two whole numbers or a decimal.
// std::invalid_argument for anything else, a zero denominator included.
core::Rational frac(std::optional<std::string_view> s);

// Exact time as written into the chapter timelines: "0s", else the reduced
// fraction with the denominator kept even when it is 1 ("60/1s").
std::string tstr(const core::Rational& t);

// No timeline of ours comes anywhere near this (about 31 years); a time
// beyond it is refused, so every second, millisecond and double derived
// from the timeline stays finite and exact enough.
inline constexpr long long MAX_TIME_SEC = 1'000'000'000;

struct ChapterMarkerEntry {
  core::Rational start;  // from the clip's in-point; may lie outside the clip
  std::string title;     // the marker's value, "" when absent
};

// What the later stages need of the source; the elements stay owned by the
// parsed document, which must outlive this record.
struct SingleClipExtract {
  xmlNode* clip = nullptr;   // the project storyline's one asset-clip
  xmlNode* asset = nullptr;  // the asset it plays
  xmlNode* fmt = nullptr;    // the project sequence's format
  core::Rational seq_fd;     // the sequence frame duration (0 when the format has none)
  core::Rational clip_dur;   // the clip's duration (0 when absent)
  std::string src_path;      // the asset's media path ("" without a media-rep)
  std::vector<ChapterMarkerEntry> chapters;  // sorted by start, at least one
};

// The storyline, sequence and format are the project's, never those of a
// compound clip's storyline in the resources. Throws std::invalid_argument
// for a malformed timeline (no spine, no sequence or its format, the
// clip's asset missing; a time that cannot be read or is absurd is
// core::UnreadableTime, naming its element and attribute),
// NotSingleClip, then NoMarkers, in that order of precedence. A frame
// duration that is absent, zero or negative passes.
SingleClipExtract validate_and_extract(xmlNode* root);

namespace detail {
// A media URL as a file path: the "file://" and "file:" texts removed and
// %XX escapes decoded as UTF-8 (bytes that are no UTF-8 become U+FFFD).
std::string media_url_to_path(std::string_view url);
}  // namespace detail

}  // namespace quillomark::chapter_exports
