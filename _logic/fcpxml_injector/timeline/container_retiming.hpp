#pragma once
// Re-timing of a piece cut from a clip container. The piece carries deep
// copies of the container's media children and has no start of its own,
// so its time begins at 0: each timed child is placed at the piece's start
// with the piece's length.
#include <optional>
#include <string>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// Re-times the direct children of `clip_container`; `new_start_frames` is
// the piece's start in the original container's time, `new_duration_frames`
// its length, both in sequence frames. Times are written in sequence frame
// text:
//   video: offset "0s", start = the media time shown at the piece's first
//          frame (the video's start + (new start - the video's offset);
//          the new start itself for a video at offset 0 with start 0),
//          duration;
//   audio: offset "0s", duration, and the same media-time start when it
//          has a start;
//   clip:  offset "0s", duration, start = the new start when it has one,
//          then its own gap and audio children (one level deeper);
//   gap:   offset "0s", duration.
// Other children (titles, adjustments...) are left as they are.
void scale_child_durations(const RunState& st, xmlNode* clip_container, SrcFrames new_start_frames,
                           SrcFrames new_duration_frames);

namespace detail {

// The children of a clip nested in a container piece: gap (offset "0s",
// duration, then its own audio children as below) and audio (offset "0s",
// duration, start = the new start when it has one); nothing deeper.
void scale_nested_clip_children(const RunState& st, xmlNode* nested_clip, SrcFrames new_start_frames,
                                SrcFrames new_duration_frames);

// One direct child of a container piece, re-timed as scale_child_durations
// does (the clip splitter re-times child by child).
void retime_container_child(const RunState& st, xmlNode* child, SrcFrames new_start_frames,
                            SrcFrames new_duration_frames);

// A caption of the container's own story (a direct caption child without a
// lane) copied onto a piece: cut to the stretch of container time the
// piece shows, [new start, new start + duration), and placed in the
// piece's own time, which begins at 0. Its offset becomes where the kept
// part begins, less the new start; its duration the kept part's length;
// its start moves on by as much as the kept part begins after the caption
// did. A time whose whole frames do not change keeps its text. Returns
// false when the caption shows in no frame of the piece: the piece must not
// carry it. Times are whole sequence frames of the caption's rounded
// times, as the container's media children are re-timed; a caption without
// a duration, or with a time that cannot be read, throws the conversion's
// error.
bool retime_container_caption(const RunState& st, xmlNode* caption, SrcFrames new_start_frames,
                              SrcFrames new_duration_frames);

// The style ids of one direct child copied into a container piece (its own
// titles and captions, which every piece of the container carries): the
// first piece keeps them, each later piece gives them "_" + `id_suffix`,
// or the name suffix when there is no id suffix, made new to the document
// by `ids`; the references inside follow. A copy without styles is left
// alone.
void rename_container_copy(xmlNode* copy, const std::string& id_suffix, const std::optional<std::string>& name_suffix,
                           MadeIds& ids);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
