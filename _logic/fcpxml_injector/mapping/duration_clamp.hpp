#pragma once
// Subtitle durations on the finished storyline: connected titles never
// overlap one another and never outlast the picture.
#include <libxml/tree.h>

#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// Every title with a lane below the spine's asset-clip, mc-clip, clip and
// gap children (any depth, any lane; not one inside an item on a lane,
// whose time is that item's), in order of its timeline start (host
// offset + title offset - host start, stable; a title deeper in the host,
// on the video a compound clip wraps, read through each element's offset
// and start on the way), is bounded by the start of
// the next one, the last by the latest clip end (a gap ends no picture).
// The bound is floored to whole sequence frames; less than one frame of
// room leaves a title as it is. With st.subtitle_tiling every subtitle of
// the runs is set to its bound (lengthened or shortened); without it only
// a title that runs past its bound is cut to it.
//
// The runs' subtitles are those the subtitle injection wrote
// (subtitle_injector::TitleCards::is_injected_subtitle: its role, or the
// template's effect). Any other title (the user's lower third) keeps the
// length it has (a cut has already made it as long as what it keeps of
// it): it bounds the
// subtitles before it like any title, but it is bounded only by the next
// title on its own lane (a subtitle on another lane shows beside it) and
// by the end of the picture, and it is cut only where it runs past that
// bound, never lengthened, tiling or not.
//
// A title card (is_noted_card, title_notes.hpp) is the user's and keeps
// its length: no title bounds it and it bounds no title (a subtitle over
// it stands on a lane above it, so both show whole). Only the end of the
// picture cuts a card, and nothing lengthens one. The others are bounded
// by the next title that is no card as above, and by the next card on
// their own lane (one overlapping item per lane: a title a cut carried
// whole onto a card's lane ends where the card begins); the tiling still
// carries no subtitle onto a card: it lengthens one only up to the first
// card that begins at or after the subtitle's own end, and not at all
// while that end lies over a card. Without cards every title follows the
// paragraphs above.
//
// A title bounded by the end of the picture (the last one; another's with
// no later title on its lane) and every card may keep past that end what
// it has of the end noted on it (TITLE_END_NOTE: it ran past the
// storyline's end); it is cut to that end, and lengthened past the
// picture by nothing.
//
// The cards and the titles the runs did not write are shortened only in a
// run that cut the storyline (st.storyline_cut), where the cut placed
// them: a run that cuts nothing changes no time of a title it did not
// write, whose titles only bound the run's subtitles.
//
// The lanes of a title deeper in a storyline item (on the video a compound
// clip wraps) are those of the element holding it, not the storyline's: it
// is bounded only by the next title on its lane there, and never by a
// card or by a subtitle of the runs on a lane of the storyline, which
// shows over it. It still bounds the subtitle before it.
//
// A rewritten duration is written reduced with its slash ("3003/2000s",
// "5/1s"). Offsets and starts never change. Returns the number of
// durations rewritten. A title without a duration, or a time that cannot
// be read, throws the conversion's error; titles rewritten before it stay
// rewritten.
int clamp_subtitle_durations(const RunState& st, xmlNode* spine);

}  // namespace quillomark::fcpxml_injector::detail
