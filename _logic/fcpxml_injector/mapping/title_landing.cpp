#include "fcpxml_injector/mapping/title_landing.hpp"

#include <algorithm>

#include "fcpxml_injector/mapping/host_index.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

core::Rational _exact(SeqFrames f) { return core::Rational(f.count()); }

}  // namespace

CutLanding::CutLanding(const std::vector<PieceMappingRow>& rows, std::optional<SeqFrames> kept_end)
    : rows_(rows), index_(original_ranges(rows)) {
  // Only the last row placed can keep the storyline's last frame and what
  // lay past it.
  if (kept_end && !rows_.empty() && rows_.back().orig_e_f == *kept_end) kept_end_ = kept_end;
}

ExactStretch CutLanding::kept_by(std::size_t r, const ExactStretch& stretch) const {
  const PieceMappingRow& row = rows_[r];
  ExactStretch part{std::max(stretch.first, _exact(row.orig_s_f)), std::min(stretch.end, _exact(row.orig_e_f))};
  if (kept_end_ && r + 1 == rows_.size()) part.end = std::max(part.end, stretch.end);
  return part;
}

std::optional<LandedStretch> CutLanding::land(const ExactStretch& stretch) const {
  if (stretch.end <= stretch.first || rows_.empty()) return std::nullopt;
  // The rows that can share a moment with it: those reaching into the
  // frames it touches, and the last one when what it keeps runs on.
  std::vector<std::size_t> candidates;
  index_.for_each_overlapping(SeqFrames(whole_frames(core::floor(stretch.first))),
                              SeqFrames(whole_frames(core::ceil(stretch.end))),
                              [&](std::size_t r) { candidates.push_back(r); });
  const std::size_t last = rows_.size() - 1;
  if (kept_end_ && stretch.end > _exact(*kept_end_) && (candidates.empty() || candidates.back() != last))
    candidates.push_back(last);

  std::optional<LandedStretch> landed;
  std::size_t previous = 0;
  for (const std::size_t r : candidates) {
    const ExactStretch part = kept_by(r, stretch);
    if (part.end <= part.first) continue;
    const PieceMappingRow& row = rows_[r];
    if (!landed) {
      landed = LandedStretch{
          {r}, part.first, _exact(row.new_s_f) + (part.first - _exact(row.orig_s_f)), part.end - part.first};
    } else {
      // Kept moments land together only while each row follows on from
      // the one before it, on both timelines.
      if (r != previous + 1 || row.orig_s_f < rows_[previous].orig_e_f) break;
      landed->rows.push_back(r);
      landed->length += part.end - part.first;
    }
    previous = r;
  }
  if (landed) landed->whole = landed->length == stretch.end - stretch.first;
  return landed;
}

core::Rational CutLanding::join_at(const core::Rational& at) const {
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const PieceMappingRow& row = rows_[r];
    const bool runs_on = kept_end_ && r + 1 == rows_.size();
    if (_exact(row.orig_e_f) <= at && !runs_on) continue;
    return _exact(row.new_s_f) + std::max(core::Rational(), at - _exact(row.orig_s_f));
  }
  if (rows_.empty()) return core::Rational();
  const PieceMappingRow& back = rows_.back();
  return _exact(back.new_s_f + (back.orig_e_f - back.orig_s_f));
}

}  // namespace quillomark::fcpxml_injector::detail
