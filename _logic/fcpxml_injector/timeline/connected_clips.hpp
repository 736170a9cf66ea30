#pragma once
// Connected clips through a split. A connected clip (a title, an overlay,
// a connected audio) hangs on a spine clip: its offset is a point in the
// parent's source time, its start a point in its own. When the parent is
// split, each piece that shows part of the connected clip carries that part
// of it, re-timed and on the editor's frame grids; a piece that does not
// show it carries nothing.
#include <optional>
#include <string>
#include <string_view>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// A deep copy of `conn_clip` cut to the piece that shows its parent's
// source from `new_start_frames` for `new_duration_frames` sequence frames,
// or nullopt when the two do not overlap, or overlap by less than one
// sequence frame once on the grid. `parent_clip` is the piece (read for
// its offset, start, first conform-rate and, through its ref, its source
// frame). When the run has a document and the parent's source frame
// differs from the sequence frame, offset, start and duration are floored
// to sequence frames from exact times (a title's offset snapped to the
// measured grid instead, where the cell is measured); otherwise they are
// whole frames of the rounded times. Direct markers are dropped from the
// copy; with a non-empty `id_suffix` its text styles get "_" + id_suffix.
// `conn_clip` is not changed. A connected clip without a duration, or with
// a time that cannot be read, throws the conversion's error.
std::optional<core::XmlNodePtr> adjust_connected_clip(const RunState& st, const xmlNode* conn_clip,
                                                      SrcFrames new_start_frames, SrcFrames new_duration_frames,
                                                      std::string_view id_suffix = {},
                                                      const xmlNode* parent_clip = nullptr);

namespace detail {

// The times of a connected clip, exact, read in this order: offset ("0s"
// when absent), duration (required), start ("0s" when absent).
struct ConnectedTimes {
  Rational offset;
  Rational duration;
  Rational start;
};
ConnectedTimes read_connected_times(const xmlNode* conn_clip);

// What the adjustment reads of the parent piece.
struct ParentGrid {
  std::optional<Rational> source_fd;  // absent: the whole-frame path
  Rational offset;
  Rational start;
  bool active = false;  // the parent's conform is active
};
ParentGrid read_parent_grid(const RunState& st, const xmlNode* parent_clip);

// The offset of a connected clip that begins at `at` of its parent piece's
// own time (exact; the piece's start as written is `parent_start`), as
// the adjustment writes it: on a parent of media at another rate than the
// sequence, a title's offset snapped to the measured grid where the cell
// is measured, else floored to the sequence's frames (whole frames onward
// from the parent's start where that lies between them); on any other
// parent, whole frames onward from its start, written as a frame count
// where they are whole frames of the sequence.
std::string connected_offset_text(const RunState& st, const xmlNode* conn_clip, const Rational& at,
                                  const Rational& parent_start, const ParentGrid& parent);

// The adjustment with times already read; the offset is written in the
// piece's own time, which is its parent's source time (a clip container
// piece's own time included). With `ids`, the renamed style ids are made
// new to the document.
std::optional<core::XmlNodePtr> adjust_connected(const RunState& st, const xmlNode* conn_clip,
                                                 const ConnectedTimes& times, SrcFrames new_start_frames,
                                                 SrcFrames new_duration_frames, std::string_view id_suffix,
                                                 const ParentGrid& parent, MadeIds* ids = nullptr);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
