#pragma once
// Placement of one subtitle across the clips of the primary storyline: one
// title per clip it overlaps (or a single title in merge mode), each
// connected to its host clip with an offset in the host's source time and a
// whole number of sequence frames as duration.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/clip_index.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

// A piece's start within its host is lowered to this step (0.2 s).
inline const Rational SUBTITLE_TIME_QUANTUM{1, 5};
// The shortest title written (0.1 s).
inline const Rational MIN_TITLE_DURATION{1, 10};

// value floored onto the lattice origin + N * frame_dur (N >= 0); origin
// itself when value is at or before it. Throws a value error (InjectorFailure) for a
// frame duration that is not positive.
namespace detail {
Rational align_to_frame_floor(const Rational& value, const Rational& frame_dur,
                               const Rational& origin = Rational(0));
}  // namespace detail

// A title written by the placement, with what the lane clean-up needs.
struct PlacedTitle {
  xmlNode* title = nullptr;
  const SpineIndexEntry* host = nullptr;
  Rational offset;
  Rational duration;
};

// Memory shared by the placements of one adapter call. Titles never change
// where a host's trailing children (markers, metadata...) begin, so each
// host's insertion point is found once instead of walking its children for
// every title.
struct PlacementRun {
  std::unordered_map<const xmlNode*, xmlNode*> anchors;  // host -> first trailing child (null: end)
  std::vector<PlacedTitle> placed;                       // in placement order
};

struct PlacementResult {
  long long count = 0;    // titles written by this call
  long long counter = 0;  // running title number after the last of them
};

// Places the subtitle [seg_start, seg_end) (sequence time) with its lines.
// Titles are numbered from
// counter_start + 1. With `run`, titles are inserted through its anchors and
// recorded in it. Diagnostic lines ("[grid] VIOLATION", "[DIAG.optG]") go to
// the state's log stream.
namespace detail {
PlacementResult inject_one_segment_split(InjectorState& st, const SpineIndex& spine_index,
                                          std::string_view effect_ref,
                                          const std::vector<std::string>& lines,
                                          const Rational& seg_start, const Rational& seg_end,
                                          long long counter_start,
                                          const Rational& timeline_frame_duration,
                                          bool merge_mode = false, PlacementRun* run = nullptr);
}  // namespace detail

// Where a title placed on `host` with `offset` begins on the timeline (a
// source frame of a conform-scaled host counts as one sequence frame).
namespace detail {
Rational title_timeline_start(const SpineIndexEntry& host, const Rational& offset,
                               const Rational& timeline_frame_duration);
}  // namespace detail

// Titles on one lane must not overlap (the editor leaves such a stretch
// undefined and subtitles drop out). Ends every placed title no later than
// the next one on the timeline starts, floored to sequence frames; a title
// left shorter than MIN_TITLE_DURATION is removed. Returns (titles
// shortened, titles removed).
struct LaneTrimResult {
  long long shortened = 0;
  long long removed = 0;
};
namespace detail {
LaneTrimResult end_titles_before_next(InjectorState& st, PlacementRun& run,
                                       const Rational& timeline_frame_duration);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
