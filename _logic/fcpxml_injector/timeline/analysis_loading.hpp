#pragma once
// The documents beside the timeline: the analysis (kept or spoken ranges
// of the exported audio) and, in the review flow, the reviewed subtitles
// document with the ranges the user deleted and the markers they placed.
// Also the cut-out of deleted ranges and the rule for subtitle markers.
// Times are seconds of the exported timeline (from its tcStart).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "fcpxml_injector/timeline/records.hpp"

namespace quillomark::fcpxml_injector {

// Reads an analysis document: "analysis_type" ("silence", "transcript" or
// "smart_cut"), its ranges under "chunks" (Smart Cut) or "segments", each
// with start and end (numbers, or texts spelling one), an optional text and
// an optional whisper_segment_idx. Throws std::invalid_argument
//   "analysis_type 누락/잘못됨: <value>"  (None, or the value quoted),
//   "'<key>' 키가 없다 (analysis_type=<type>)",
//   "segments/chunks가 비어있다",
// and for an item it cannot read (not an object, no start or end, a time
// that is not a finite number, an index that is not a whole number); a
// file that cannot be read or is not JSON throws core::JsonReadError, one
// that is not a regular file core::InputRefused. Ranges are kept as they
// stand: not sorted, merged or checked against each other.
Analysis load_analysis(const std::filesystem::path& path);

// A range the user deleted in the review, start < end.
using RemovedRange = SecondsRange;

// A marker the user placed in the review: its time and a non-empty label.
struct ReviewMarker {
  double t = 0.0;
  std::string label;
};

struct ReviewExtras {
  std::vector<RemovedRange> removed;
  std::vector<ReviewMarker> markers;
};

// The "removed_ranges" ([start, end, ...] entries) and "user_markers"
// ({t, label} entries, a blank label becoming "Marker") of a reviewed
// subtitles document, in document order. Never fails: no path, a path that
// is not a regular file, a document that cannot be read, and a value that
// is not a list give empty lists; an entry that cannot be read (a bound or
// time that is not a finite number, a range that does not end after its
// start) is skipped.
ReviewExtras load_review_extras(const std::optional<std::filesystem::path>& subtitles_json);

// A bound or time of the review document as load_review_extras reads it: a
// JSON number, or a text spelling one, when it is finite; else nullopt.
std::optional<double> review_seconds(const core::Json& value);

// Pieces of a segment shorter than this are dropped once review ranges are
// cut out: a sliver left at the edge of a deleted stretch would become a
// piece of a frame or two of stray sound.
inline constexpr double MIN_KEEP_SEC = 0.05;

struct Subtraction {
  Analysis analysis;
  int dropped = 0;  // segments of which no piece was kept
};

// Cuts the removed ranges (merged where they overlap or touch) out of every
// segment; the pieces keep their segment's text and index, and pieces
// shorter than `min_keep_sec` are dropped (as soon as any range is given,
// also untouched segments that short). No ranges: the analysis unchanged.
Subtraction subtract_removed_ranges(const Analysis& analysis, const std::vector<RemovedRange>& removed,
                                    double min_keep_sec = MIN_KEEP_SEC);

// Whether segment `i` (`seg`, at that index of analysis.segments) gets a
// subtitle marker: never without `include_subtitles` or with a blank text;
// never for "silence"; always for "transcript"; for "smart_cut" the first
// segment, and any segment whose index or trimmed text differs from the
// segment before it. Throws std::out_of_range for an index outside the list.
bool should_emit_subtitle(const Analysis& analysis, std::size_t i, const Segment& seg, bool include_subtitles);

}  // namespace quillomark::fcpxml_injector
