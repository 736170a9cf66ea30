#pragma once
// Where a storyline item's frame counts lie in its own time. A clip entry
// counts that time in whole sequence frames from the item's start rounded
// to a frame. An item whose start lies between the sequence's frames (25p
// media's hour, 3600 s, in 29.97p; a gap the editor starts at 3600 s)
// counts them from its start itself instead: frame n is its start plus n
// minus the rounded start whole frames. So whatever is placed a whole
// number of frames into it (a marker, a chapter marker) lands on the
// sequence's frames, the frame it names, never before the item's first
// moment; and a clip container's pieces, each a whole number of frames
// past its start, meet exactly (counted from the rounded start, a piece
// beginning at the start and the next beginning on a frame would play the
// same moment twice). An item whose start lies on a frame, or that has
// none, counts from zero.
#include <optional>
#include <string>
#include <string_view>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/frames.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

class OwnTime {
 public:
  // `start` is the item's start as written (none without one).
  OwnTime(const RunState& st, std::optional<std::string_view> start);

  // Frame `f` of the item's own time, exact.
  Rational time_of(SrcFrames f) const;
  // The same as text: frames_to_fcp_time for an item counted from zero;
  // the start as written at its own first frame, the reduced fraction
  // anywhere else.
  std::string text_of(SrcFrames f) const;
  // The frame `time` names (a marker's start): the nearest one, as
  // fcp_time_to_src_frames rounds for an item counted from zero, a tie
  // going to the even frame. Absent or unreadable text throws the
  // conversion's error.
  SrcFrames frame_at(std::optional<std::string_view> time) const;
  // How far frame 0 lies from zero: the start minus its rounded start,
  // less than a frame either way; zero for an item counted from zero.
  const Rational& shift() const { return shift_; }

 private:
  const RunState* st_;
  std::optional<std::string> start_;  // a start between frames
  SrcFrames first_;                   // that start rounded to a frame
  Rational shift_;
};

// The own time of a clip entry's item (an asset clip, a multicam clip, a
// clip container or a gap), from its element's start: where the markers
// on it count.
OwnTime own_time_of(const RunState& st, const ClipEntry& entry);

}  // namespace quillomark::fcpxml_injector::detail
