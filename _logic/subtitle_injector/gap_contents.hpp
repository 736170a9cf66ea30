#pragma once
// What a gap of the project's storyline holds, asked two ways by the
// subtitle injection. A gap shows nothing of its own; the items connected
// to it decide what it is, and each question counts other items, for the
// reason given with it. The timeline injector asks a third question of its
// own (is_media_gap, fcpxml_injector/timeline/media_lookups.hpp): a change
// to one list is made knowing the others; each answer is relied on as it
// stands.
#include <libxml/tree.h>

namespace quillomark::subtitle_injector {

// Does the gap receive subtitles, as a clip does? It does when it holds a
// connected asset-clip, mc-clip, clip, video or audio. The clip index puts
// subtitles on exactly these gaps, and the next run's clean-up takes every
// title on a lane off them but the cards, as off a clip; off any other gap
// it takes only the run's own subtitles. A gap holding only a synchronised
// clip or a live drawing receives none, and the user's titles on it stay.
bool is_subtitle_carrying_gap(const xmlNode* gap);

// Is the connected item one whose picture decides whether the titles on
// its gap are title cards? Every item that can show a picture: asset-clip,
// mc-clip, sync-clip, clip, video, audio, live-drawing and ref-clip (which
// the injector refuses on a storyline, but which shows a picture wherever
// a hand-made document puts it). The titles and captions on the gap are
// the cards themselves, and markers, keywords and the like show nothing.
bool may_show_picture_on_gap(const xmlNode* item);

}  // namespace quillomark::subtitle_injector
