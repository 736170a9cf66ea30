#include "fcpxml_injector/timeline/connected_clips.hpp"

#include <algorithm>
#include <string>

#include "boundary_rules/boundary_rules.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
#include "fcpxml_injector/timeline/quantisers.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// Floors a time to whole sequence frames and writes it over the reduced
// frame's denominator, unreduced: "0s" only for an exact zero, so a value
// inside the first frame gives "0/30000s".
std::string _quantize_to_sequence(const Rational& value, const Rational& seq_fd) {
  const Rational n = core::floor(value / seq_fd);
  if (n.is_zero() && value.is_zero()) return "0s";
  return (n * seq_fd.num()).to_string() + "/" + seq_fd.den().to_string() + "s";
}

}  // namespace

namespace detail {

ConnectedTimes read_connected_times(const xmlNode* conn_clip) {
  ConnectedTimes t;
  t.offset = detail::time_attribute(conn_clip, "offset");
  t.duration = fcp_time_to_fraction(core::get_attr(conn_clip, "duration"));
  t.start = detail::time_attribute(conn_clip, "start");
  return t;
}

ParentGrid read_parent_grid(const RunState& st, const xmlNode* parent_clip) {
  ParentGrid grid;
  if (!st.root || !parent_clip) return grid;
  grid.source_fd = get_parent_source_frame_duration(st, parent_clip);
  if (!grid.source_fd || *grid.source_fd == st.frame.duration()) {
    grid.source_fd.reset();
    return grid;
  }
  grid.offset = detail::time_attribute(parent_clip, "offset");
  grid.start = detail::time_attribute(parent_clip, "start");
  // No conform-rate counts as inactive here (the start quantiser of a
  // split counts it as active): both rules are the editor's as charted.
  if (const xmlNode* conform = core::first_child_element(parent_clip, "conform-rate"))
    grid.active = !conform_inactive(conform);
  return grid;
}

std::string connected_offset_text(const RunState& st, const xmlNode* conn_clip, const Rational& at,
                                  const Rational& parent_start, const ParentGrid& parent) {
  const Rational& seq_fd = st.frame.duration();
  if (!parent.source_fd)
    return frame_or_reduced_time_text(st, parent_start + core::floor((at - parent_start) / seq_fd) * seq_fd);
  std::optional<Rational> snapped;
  if (core::is_element(conn_clip, "title"))
    snapped = boundary_rules::snap_offset(at, parent.start, parent.offset, seq_fd, *parent.source_fd, parent.active);
  if (snapped) return reduced_time_text(*snapped);
  if (core::is_multiple_of(parent.start, seq_fd)) return _quantize_to_sequence(at, seq_fd);
  // whole frames onward from the written start
  return reduced_time_text(parent.start + core::floor((at - parent.start) / seq_fd) * seq_fd);
}

std::optional<core::XmlNodePtr> adjust_connected(const RunState& st, const xmlNode* conn_clip,
                                                 const ConnectedTimes& times, SrcFrames new_start_frames,
                                                 SrcFrames new_duration_frames, std::string_view id_suffix,
                                                 const ParentGrid& parent, MadeIds* ids) {
  const Rational& seq_fd = st.frame.duration();
  const Rational sub_start = Rational(new_start_frames.count()) * seq_fd;
  const Rational sub_end = sub_start + Rational(new_duration_frames.count()) * seq_fd;
  const Rational inter_start = std::max(sub_start, times.offset);
  const Rational inter_end = std::min(times.offset + times.duration, sub_end);
  // Spans that only touch do not overlap.
  if (inter_end <= inter_start) return std::nullopt;

  std::string offset, start, duration;
  PieceStretch stretch;  // of the connected clip's own time
  if (parent.source_fd) {
    const Rational inter_dur = inter_end - inter_start;
    stretch = {times.start + (inter_start - times.offset), times.start + (inter_end - times.offset),
               inter_start == times.offset, inter_end == times.offset + times.duration};
    // Less than one frame of overlap would be written as a zero length.
    if (core::floor(inter_dur / seq_fd).is_zero()) return std::nullopt;
    // The piece's start as written lies on the clip-start grid, up to half
    // a step from the point the cut asked for: the kept part is counted
    // from that written start, so it plays exactly where the cut puts it.
    offset = connected_offset_text(st, conn_clip, parent.start + (inter_start - sub_start), parent.start, parent);
    start = _quantize_to_sequence(times.start + (inter_start - times.offset), seq_fd);
    duration = _quantize_to_sequence(inter_dur, seq_fd);
  } else {
    const SrcFrames conn_offset = sec_to_src_frames(st, times.offset.to_double());
    const SrcFrames conn_end = conn_offset + sec_to_src_frames(st, times.duration.to_double());
    const SrcFrames conn_start = sec_to_src_frames(st, times.start.to_double());
    const SrcFrames first = std::max(conn_offset, new_start_frames);
    const SrcFrames end = std::min(conn_end, new_start_frames + new_duration_frames);
    // Rounded to frames the overlap can vanish; nothing is written then.
    if (end - first <= SrcFrames()) return std::nullopt;
    stretch = stretch_in_frames(seq_fd, times.start, conn_offset, conn_end - conn_offset, first, end - first);
    offset = frames_to_fcp_time(st, first);
    start = frames_to_fcp_time(st, conn_start + (first - conn_offset));
    duration = frames_to_fcp_time(st, end - first);
  }

  core::XmlNodePtr copy = core::deep_copy(conn_clip, st.root ? st.root->doc : conn_clip->doc);
  core::set_attr(copy.get(), "offset", offset);
  core::set_attr(copy.get(), "start", start);
  core::set_attr(copy.get(), "duration", duration);
  remove_direct_markers(copy.get());
  share_piece_sound(sound_of(conn_clip), stretch, copy.get());
  if (!id_suffix.empty()) rename_text_styles(copy.get(), "_" + std::string(id_suffix), ids);
  return copy;
}

}  // namespace detail

std::optional<core::XmlNodePtr> adjust_connected_clip(const RunState& st, const xmlNode* conn_clip,
                                                      SrcFrames new_start_frames, SrcFrames new_duration_frames,
                                                      std::string_view id_suffix, const xmlNode* parent_clip) {
  // The parent's source frame is looked up before the clip's own times.
  const detail::ParentGrid parent = detail::read_parent_grid(st, parent_clip);
  const detail::ConnectedTimes times = detail::read_connected_times(conn_clip);
  return detail::adjust_connected(st, conn_clip, times, new_start_frames, new_duration_frames, id_suffix, parent);
}

}  // namespace quillomark::fcpxml_injector
