/*
 * OwnTime converts between a clip's own-time frame indexes and exact times when the clip's start
 * lies off the sequence frame grid; a start on the grid, or none, falls back to the plain frame
 * conversions. own_time_of builds one from the clip element's start.
 */
#include "fcpxml_injector/timeline/own_time.hpp"

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector::detail {

OwnTime::OwnTime(const RunState& st, std::optional<std::string_view> start) : st_(&st) {
  if (!start) return;
  const Rational exact = fcp_time_to_fraction(*start);
  // On the grid: start_ stays unset, so every method uses the plain conversions.
  if ((exact / st.frame.duration()).is_integer()) return;
  // Rounded as the clip entry rounds it.
  first_ = fcp_time_to_src_frames(st, *start);
  // The part of a frame the start lies off the grid: at 1/30 s frames a start of 1/60 s rounds
  // (half to even) to frame 0, leaving a shift of 1/60 s.
  shift_ = exact - Rational(first_.count()) * st.frame.duration();
  start_ = std::string(*start);
}

Rational OwnTime::time_of(SrcFrames f) const { return Rational(f.count()) * st_->frame.duration() + shift_; }

std::string OwnTime::text_of(SrcFrames f) const {
  if (!start_) return frames_to_fcp_time(*st_, f);
  // The first frame gives the start text exactly as the clip wrote it.
  if (f == first_) return *start_;
  return frame_or_reduced_time_text(*st_, time_of(f));
}

SrcFrames OwnTime::frame_at(std::optional<std::string_view> time) const {
  if (!start_) return fcp_time_to_src_frames(*st_, time);
  // Undoes the shift, counts frames, rounds half to even, and whole_frames refuses a count beyond
  // the limit.
  return SrcFrames(whole_frames(core::round_half_even((fcp_time_to_fraction(time) - shift_) / st_->frame.duration())));
}

OwnTime own_time_of(const RunState& st, const ClipEntry& entry) {
  return OwnTime(st, core::get_attr(entry.elem, "start"));
}

}  // namespace quillomark::fcpxml_injector::detail
