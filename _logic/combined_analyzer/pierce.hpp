#pragma once
// Long-silence piercing: a silence of at least the pierce threshold that lies
// wholly inside a protected area is cut out of it (keeping the padding on
// both sides), and the area's words are shared among the pieces by their
// midpoints.
#include <string>
#include <vector>

#include "combined_analyzer/ranges.hpp"
#include "combined_analyzer/segments.hpp"

namespace quillomark::combined_analyzer {

// One piece of a protected area; `whisper_segment_idx` is never -1.
struct AreaPiece {
  double start = 0.0;
  double end = 0.0;
  int whisper_segment_idx = 0;
  std::string text;
  bool operator==(const AreaPiece&) const = default;
};

// The pieces of the area [prot_s, prot_e] in time order; the whole area as
// one piece when nothing is pierced (threshold <= 0, no qualifying silence,
// a segment without words). Throws std::invalid_argument for a word that
// cannot be read once the area is being divided.
namespace detail {
std::vector<AreaPiece> pierce_protected_area(double prot_s, double prot_e,
                                              const std::vector<SubtitleRef>& subtitle_info,
                                              const std::vector<Span>& silences,
                                              double pierce_threshold, double padding,
                                              const std::vector<WhisperSegment>& whisper_segments);
}  // namespace detail

}  // namespace quillomark::combined_analyzer
