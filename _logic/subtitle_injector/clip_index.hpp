#pragma once
// Snapshot of the primary storyline's title-carrying clips: timeline range,
// source start, source frame and conform state, in timeline order, with the
// lookups the placement makes per subtitle piece.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/injector_time.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

struct SpineIndexEntry {
  xmlNode* ac = nullptr;  // the spine child; the tree owns it, titles are appended to it
  Rational tl_start;      // its `offset`
  Rational tl_end;        // tl_start + duration (exclusive)
  Rational duration;
  Rational src_start;           // its `start` (0 when absent or empty)
  Rational src_frame_duration;  // its format's frame, else the sequence frame
  // Absent only in hand-made entries: conform_scaled then counts as false,
  // boundary_active falls back to conform_scaled.
  std::optional<bool> conform_scaled;
  std::optional<bool> boundary_active;
};

// The entries sorted by tl_start (stable: equal starts keep document
// order), with prefix maxima of tl_end so that both lookups are binary
// searches that answer exactly what a scan in list order answers.
class SpineIndex {
 public:
  SpineIndex() = default;
  explicit SpineIndex(std::vector<SpineIndexEntry> entries);

  const std::vector<SpineIndexEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const SpineIndexEntry& operator[](std::size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Running maxima of tl_end in entry order; the last is where the
  // storyline ends (empty without entries).
  const std::vector<Rational>& end_max() const { return end_max_; }

 private:
  std::vector<SpineIndexEntry> entries_;
  std::vector<Rational> end_max_;
};

// A spine child that receives titles: asset-clip, mc-clip, clip, or a gap
// that carries subtitles (is_subtitle_carrying_gap, gap_contents.hpp).
namespace detail {
bool is_subtitle_carrying_clip(const xmlNode* n);
}  // namespace detail

// Builds the index of the spine's title-carrying children. Throws the time
// and frame-duration failures of the time toolkit. Every consultation of the
// sequence frame (an unresolved format, an enabled conform-rate) goes through
// detail::get_sequence_frame_duration, with its warning when the sequence has none.
namespace detail {
SpineIndex build_asset_clip_index(InjectorState& st, const xmlNode* spine, const DocIndex& doc);
SpineIndex build_asset_clip_index(InjectorState& st, const xmlNode* spine, const xmlNode* root);
}  // namespace detail

// The first entry (list order) with tl_start - SPLIT_EPSILON <= t < tl_end, or null.
namespace detail {
const SpineIndexEntry* find_clip_at(const SpineIndex& index, const Rational& time_value);
}  // namespace detail
// The first entry (list order) with tl_start > t, or null.
namespace detail {
const SpineIndexEntry* find_next_clip_after(const SpineIndex& index, const Rational& time_value);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
