#pragma once
// What a carried item holds, through a cut. An item connected to a
// storyline clip (a connected clip, a caption, a title) can hold items of
// its own: titles and captions connected to it, the media of its own
// story. Their offsets count in the item's own time, of which each piece
// of the item shows the stretch from its start for its duration. A piece
// holds only what it shows, cut to that stretch: a whole copy at the old
// offset would play outside the piece, at another time, even before the
// timeline's start.
#include <vector>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/ranges.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// The stretch of an item's own time one piece of it shows: from its start
// for its duration ("0s" when absent), in whole frames of the rounded
// times.
SrcRange shown_stretch(const RunState& st, const xmlNode* piece);

// The stretch of an item's own time one piece of it plays, picture and
// sound: what it shows, widened to where its sound plays when that reaches
// past the picture (a J cut's lead, an L cut's tail: audioStart and
// audioDuration, in whole frames counted outward). What the piece holds
// must reach that far for its sound to play, and as far as the picture
// for the picture to show. A piece that plays its picture alone
// (srcEnable "video") plays what it shows.
SrcRange played_stretch(const RunState& st, const xmlNode* piece);

// `copies[k]` is piece k's copy of `original` (nullptr for a piece not
// made), `windows[k]` the stretch of the original's own time that piece
// plays (played_stretch). Every item `original` holds directly that has a duration (an
// element that plays over a stretch: a clip of any kind, audio, video, a
// title, a caption, a gap, a live drawing) is cut, in each copy, to that
// copy's stretch: left out of a copy that shows no frame of it; otherwise
// its offset becomes where the shown part begins, its start moves on as
// far, and its duration becomes the shown part's length, times whose whole
// frames do not change keeping their text, and its sound shared as a
// piece's is (share_cut_piece_sound). Its direct markers stay on the
// one copy that shows their frame; one in a stretch no copy shows moves to
// the first frame of the next copy that shows the item, or after the last
// such copy to its last frame, as an overlay's own markers do. What the
// item holds is cut the same way, to what each of its copies plays.
// When `original` is a connected compound clip (a clip with a lane), its
// keywords, ratings and analysis are cut in each copy to the stretch of
// its own time the copy shows, and left out of a copy that shows none of
// them (cut_ranged_item), as a storyline piece's are.
// The copies are deep copies of `original` whose own attributes, sound
// and direct markers the caller may have changed, and nothing else. Times are
// whole sequence frames, as the copies' own; a time that cannot be read
// throws the conversion's error.
void cut_held_items(const RunState& st, const xmlNode* original, const std::vector<xmlNode*>& copies,
                    const std::vector<SrcRange>& windows);

}  // namespace quillomark::fcpxml_injector::detail
