#pragma once
// What a piece cut from a clip container carries of the container. The
// piece keeps the container's own time: its start says where its first
// frame lies in that time, as an asset clip piece's start does in its
// media. So nothing the container holds needs moving to act where it acted
// (a keyframe, a component's range, a mute, a keyword): each child that
// plays over a stretch of the container's time (its video, audio, nested
// clips and gaps) is only cut to the stretch the piece plays, its own start
// moving on by as much as its offset does; a caption of the container's own
// story is cut the same way; and the styles of the titles and captions
// every piece carries get ids of their own in each later piece. Where a
// piece begins in the container's time is the container's OwnTime
// (own_time.hpp).
#include <optional>
#include <string>

#include <libxml/tree.h>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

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
// video, an audio or a gap holds (the sound connected to it) stays whole,
// since the piece's own span and sound bound what of it plays, but for the
// titles connected to it (a lower third on the picture the container
// wraps): a compound clip shows nothing of what it holds outside its own
// span, so each title is cut to the part of the piece's picture,
// `picture` (`window` when not given), it shows, and left off the copy
// that shows none of it; between them the pieces show the moments of it
// the cut keeps, where they land. Each title's copy is the one the child's
// copy made of it, found before anything in the copy changes (a fade the
// piece does not keep takes its adjustment along). `copy` must be a deep
// copy of `original` that nothing has changed yet. Returns false,
// changing nothing, when the child plays in none of the window: the piece
// must not carry it. Other children are left as they are (true). A time
// that cannot be read throws the conversion's error.
bool scale_child_durations(const RunState& st, const xmlNode* original, xmlNode* copy, const OwnStretch& window,
                           const Rational& container_end, const std::optional<OwnStretch>& picture = std::nullopt);

// The titles connected to `original`, a video, audio or gap of the
// container that the piece `piece` does not carry (it plays in none of
// the piece: scale_child_durations said so), that the piece's picture
// `picture` of the container's time shows all the same (a lower third on
// the video running on over the gap after it, one on the gap leading back
// over the video): each part shown goes on the piece, connected to the
// item of it that plays where the part begins (its children already cut),
// in that item's time and on the title's own lane, so that between them
// the pieces show every moment of it the cut keeps. Its style ids are
// made new as the piece's other copies' are (rename_container_copy, with
// `ids` where the piece renames). A nested clip shows nothing of what it
// holds outside its own span: nothing of it is carried so.
void carry_titles_of_unplayed(const RunState& st, const xmlNode* original, xmlNode* piece, const OwnStretch& picture,
                              const Rational& container_end, const std::string& id_suffix,
                              const std::optional<std::string>& name_suffix, MadeIds* ids);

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
