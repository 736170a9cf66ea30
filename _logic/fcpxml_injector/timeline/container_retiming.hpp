#pragma once
// Re-timing of a piece cut from a clip container. The piece keeps the
// container's own time: its start says where its first frame lies in that
// time, as an asset clip piece's start does in its media. So nothing the
// container holds needs moving to act where it acted (a keyframe, a
// component's range, a mute, a keyword): each child that plays over a
// stretch of the container's time is only cut to the stretch the piece
// plays, its own start moving on by as much as its offset does.
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/frames.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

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

// A stretch of a container's own time, [from, to), exact.
struct OwnStretch {
  Rational from;
  Rational to;
};

// One direct child of a container piece that plays over a stretch of the
// container's time (its video, audio, nested clip or gap): `copy`, a deep
// copy of `original`, is cut to `window` of the container's time, exactly
// (its own times need not lie on sequence frames). Its offset becomes
// where the part it plays begins, its start moves on as far, its duration
// becomes that part's length (a time that does not change keeps its text,
// any other is written as a piece's times are, frame_or_reduced_time_text;
// a child without a duration runs to the container's end,
// `container_end`, and gets one only when the piece ends before that); its
// sound is shared as a piece's is (share_piece_sound).
// What a nested clip holds keeps its own times and is cut to what the
// nested clip's copy plays, picture and sound (cut_held_items); what a
// video or a gap holds (the sound connected to it) stays whole, since the
// piece's own span and sound bound what of it plays. Returns false,
// changing nothing, when the child plays in none of the window: the piece
// must not carry it. Other children are left as they are (true). A time
// that cannot be read throws the conversion's error.
bool scale_child_durations(const RunState& st, const xmlNode* original, xmlNode* copy, const OwnStretch& window,
                           const Rational& container_end);

// A caption of the container's own story (a direct caption child without a
// lane) copied onto a piece: cut to `window` of the container's time, in
// which it stays, as scale_child_durations cuts a child. Returns false when
// the caption shows in none of the piece: the piece must not carry it. A
// caption without a duration, or with a time that cannot be read, throws
// the conversion's error.
bool retime_container_caption(const RunState& st, xmlNode* caption, const OwnStretch& window);

// The style ids of one direct child copied into a container piece (its own
// titles and captions, which every piece of the container carries): the
// first piece keeps them, each later piece gives them "_" + `id_suffix`,
// or the name suffix when there is no id suffix, made new to the document
// by `ids`; the references inside follow. A copy without styles is left
// alone.
void rename_container_copy(xmlNode* copy, const std::string& id_suffix, const std::optional<std::string>& name_suffix,
                           MadeIds& ids);

}  // namespace quillomark::fcpxml_injector::detail
