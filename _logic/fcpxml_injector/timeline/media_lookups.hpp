#pragma once
// Lookups that turn a spine child into a clip entry: how long the media a
// clip plays is, which media a clip container plays and from where, and
// whether a gap carries connected media (then it counts as a clip).
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// Length in sequence frames of the media `ref_id` names: an asset's
// duration (0 included; an asset without one fails the conversion), else
// the largest offset + duration of any angle child of a media's first
// multicam; nullopt when neither gives a length above 0.
std::optional<SrcFrames> find_media_duration_frames(const RunState& st, std::string_view ref_id);

// The reference a clip container plays: the first present, non-empty ref of
// its first video, its first audio, then per nested clip the first audio of
// its first gap and its own first audio; nullopt when there is none.
std::optional<std::string> find_clip_container_ref(const xmlNode* clip_elem);

// The container's local time at its first frame: its own start ("0s" when
// absent), in sequence frames. A head-trimmed container's start differs
// from its video child's; markers and cut pieces count from the former.
SrcFrames find_clip_container_start(const RunState& st, const xmlNode* clip_elem);

namespace detail {

// Is the element a gap that the timeline injector takes for a storyline
// item (validated, cut and carried as a clip is, never dropped as an empty
// gap)? A gap holding a connected asset-clip, mc-clip, sync-clip, clip,
// video, audio or live-drawing, on any lane; every other element is false.
// The cuts must keep the kept stretches of everything that plays, a
// synchronised clip and a live drawing included, with the item cut through
// them. The subtitle injection asks its own questions of a gap
// (subtitle_injector/gap_contents.hpp): a gap holding only a synchronised
// clip or a live drawing receives no subtitles, and any picture decides
// whether a title on a gap is a card.
bool is_media_gap(const xmlNode* element);

// A gap that holds the editor's captions (a connected caption child, its
// lane attribute present, even empty). Its stretch of timeline is where
// those captions show, so the cuts treat it as they treat a media gap: a
// storyline item whose kept pieces stay, with the captions cut through
// them, instead of an empty gap that goes.
bool holds_connected_captions(const xmlNode* element);

// A gap that holds a title on a lane (its lane present and not empty): a
// title card over black, an opening, a chapter card. Its stretch of
// timeline is where the title shows, so it is a storyline item whose kept
// stretches stay, with the title carried as titles on clips are, instead
// of an empty gap that goes with the title on it. With the gaps above,
// everything the editor connects to a gap that shows or sounds makes it a
// storyline item; what else a gap can hold is refused (a storyline, an
// audition, a reference clip) or shows nothing (markers, keywords).
bool holds_lane_titles(const xmlNode* element);

// A gap that is a storyline item for the titles on its lanes alone
// (holds_lane_titles): it carries no media, no connected caption and no
// caption or title without a lane. Such a gap shows nothing but those
// titles, so a run that takes them all out has no cause to keep a piece
// of it.
bool holds_only_lane_titles(const xmlNode* element);

// A caption without a lane attribute, or a title without a lane (absent or
// empty). Directly on an asset clip, a multicam clip or a gap it plays over
// its own stretch of its host's picture, so the cuts carry it as they carry
// a connected caption, cut through the kept pieces. (A clip container's own
// captions and titles have no lane either: they are its story's, and go
// with its pieces.)
bool is_laneless_text(const xmlNode* element);

// A gap that holds such a caption or title: its stretch of timeline is
// where they show, so it is a storyline item as a gap holding connected
// captions is.
bool holds_laneless_text(const xmlNode* element);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
