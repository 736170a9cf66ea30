/*
 * Range arithmetic over spans. Silences are taken out by a sorted sweep whose cursor marks the end
 * of the last removed stretch. Protected areas are merged by start, and voice ranges are inverted
 * into the gaps between them.
 */
#include "combined_analyzer/ranges.hpp"

#include <algorithm>

namespace quillomark::combined_analyzer {

namespace {

// Equal starts are ordered by end, so the sorted order is fully determined.
bool _by_start_then_end(const Span& a, const Span& b) {
  if (a.start != b.start) return a.start < b.start;
  return a.end < b.end;
}

}  // namespace

std::vector<Span> subtract_silences_from_segment(double segment_start, double segment_end,
                                                 const std::vector<Span>& silences,
                                                 double padding) {
  std::vector<Span> cuts;
  for (const Span& s : silences) {
    // Clip first, then shrink: a silence reaching in from outside still
    // leaves exactly the padding at the segment edge.
    double cs = std::max(s.start, segment_start);
    double ce = std::min(s.end, segment_end);
    if (ce > cs) {
      double ps = cs + padding;
      double pe = ce - padding;
      // Example: in segment [2, 10] with padding 0.1, silence [1, 3] clips to [2, 3] and becomes
      // cut [2.1, 2.9], leaving [2, 2.1] and [2.9, 10]. A silence no longer than twice the padding
      // gives no cut.
      if (pe > ps) cuts.push_back({ps, pe});
    }
  }
  if (cuts.empty()) return {{segment_start, segment_end}};
  std::sort(cuts.begin(), cuts.end(), _by_start_then_end);
  std::vector<Span> out;
  double cursor = segment_start;
  for (const Span& c : cuts) {
    if (c.start > cursor) out.push_back({cursor, c.start});
    // The cursor only moves forward, so overlapping or nested cuts never reopen a gap.
    if (c.end > cursor) cursor = c.end;
  }
  if (cursor < segment_end) out.push_back({cursor, segment_end});
  return out;
}

std::vector<Span> detail::subtract_silences_from_range(double start, double end,
                                                const std::vector<Span>& silences) {
  std::vector<Span> sorted = silences;
  std::sort(sorted.begin(), sorted.end(), _by_start_then_end);
  std::vector<Span> out;
  double cursor = start;
  for (const Span& sil : sorted) {
    double s = std::max(sil.start, start);
    double e = std::min(sil.end, end);
    // A silence outside the range, only touching it, or empty removes nothing.
    if (!(s < e)) continue;
    if (cursor < s) out.push_back({cursor, s});
    if (e > cursor) cursor = e;
  }
  if (cursor < end) out.push_back({cursor, end});
  return out;
}

std::vector<ProtectedArea> detail::merge_overlapping_areas(const std::vector<ProtectedArea>& areas) {
  if (areas.empty()) return {};
  std::vector<const ProtectedArea*> order;
  order.reserve(areas.size());
  for (const ProtectedArea& a : areas) order.push_back(&a);
  // A stable sort keeps areas with equal starts in input order, which fixes the order of the
  // merged subtitle_info.
  std::stable_sort(order.begin(), order.end(),
                   [](const ProtectedArea* a, const ProtectedArea* b) { return a->start < b->start; });
  std::vector<ProtectedArea> out;
  out.push_back(*order.front());
  for (std::size_t i = 1; i < order.size(); ++i) {
    const ProtectedArea& a = *order[i];
    ProtectedArea& last = out.back();
    // The `<=` merges touching areas as well. Keeping the larger end means a nested area only adds
    // its subtitles.
    if (a.start <= last.end) {
      last.end = std::max(last.end, a.end);
      last.subtitle_info.insert(last.subtitle_info.end(), a.subtitle_info.begin(),
                                a.subtitle_info.end());
    } else {
      out.push_back(a);
    }
  }
  return out;
}

std::vector<Span> invert_to_silences(const std::vector<Span>& segments, double total_duration) {
  std::vector<Span> out;
  double cursor = 0.0;
  for (const Span& seg : segments) {
    if (seg.start > cursor) out.push_back({cursor, seg.start});
    // Taking the max stops a range that ends early from moving the cursor back.
    cursor = std::max(cursor, seg.end);
  }
  if (cursor < total_duration) out.push_back({cursor, total_duration});
  return out;
}

}  // namespace quillomark::combined_analyzer
