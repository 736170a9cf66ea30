#pragma once
// Range arithmetic of the Smart Cut: taking silences out of a range, with or
// without padding, merging the protected areas of neighbouring subtitles, and
// turning voice ranges into the silences between them. All pure: new lists,
// inputs untouched, nothing dropped for being short.
#include <string>
#include <utility>
#include <vector>

namespace quillomark::combined_analyzer {

// (start, end) in seconds.
struct Span {
  double start = 0.0;
  double end = 0.0;
  bool operator==(const Span&) const = default;
};

// One subtitle a protected area stands for: its segment index and text.
struct SubtitleRef {
  int segment_index = 0;
  std::string text;
  bool operator==(const SubtitleRef&) const = default;
};

// A transcript segment widened by the padding, or several merged ones.
struct ProtectedArea {
  double start = 0.0;
  double end = 0.0;
  std::vector<SubtitleRef> subtitle_info;
  bool operator==(const ProtectedArea&) const = default;
};

// The segment minus every silence shrunk by `padding` at both ends (the
// padding stays with the speech). The segment whole when nothing is cut.
std::vector<Span> subtract_silences_from_segment(double segment_start, double segment_end,
                                                 const std::vector<Span>& silences,
                                                 double padding);

// [start, end] minus the silences, exactly; empty when nothing remains.
namespace detail {
std::vector<Span> subtract_silences_from_range(double start, double end,
                                                const std::vector<Span>& silences);
}  // namespace detail

// Ordered by start; overlapping or touching areas become one whose
// subtitle_info lists every member in order of the members' starts.
namespace detail {
std::vector<ProtectedArea> merge_overlapping_areas(const std::vector<ProtectedArea>& areas);
}  // namespace detail

// The silences between voice ranges over [0, total_duration]; the ranges are
// taken in list order, so overlapping or out-of-order ones leave no silence.
std::vector<Span> invert_to_silences(const std::vector<Span>& segments, double total_duration);

}  // namespace quillomark::combined_analyzer
