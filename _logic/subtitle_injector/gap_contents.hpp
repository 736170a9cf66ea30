#pragma once
// What a gap of the project's storyline holds, asked three ways. A gap
// shows nothing of its own; the items connected to it decide what it is,
// and each question counts other items, for the reason given with it. The
// three lists live here together so that a change to one is made knowing
// the others; each answer is relied on as it stands.
#include <libxml/tree.h>

namespace quillomark::subtitle_injector {

// Does the gap receive subtitles, as a clip does? It does when it holds a
// connected asset-clip, mc-clip, clip, video or audio. The clip index puts
// subtitles on exactly these gaps and the next run's clean-up looks at
// exactly these, so every title one run places is one the next can take
// out. A gap holding only a synchronised clip or a live drawing receives
// none: subtitles over it stay where earlier runs put them (on no clip),
// so a run over an older output finds the titles it is to replace.
bool is_subtitle_carrying_gap(const xmlNode* gap);

// Is the element a gap that the timeline injector takes for a storyline
// item (validated, cut and carried as a clip is, never dropped as an empty
// gap)? A gap holding a connected asset-clip, mc-clip, sync-clip, clip,
// video, audio or live-drawing, on any lane. The cuts must keep the kept
// stretches of everything that plays, a synchronised clip and a live
// drawing included, with the item cut through them. False for anything
// but a gap.
bool is_media_gap(const xmlNode* element);

// Is the connected item one whose picture decides whether the titles on
// its gap are title cards? Every item that can show a picture: asset-clip,
// mc-clip, sync-clip, clip, video, audio, live-drawing and ref-clip (which
// the injector refuses on a storyline, but which shows a picture wherever
// a hand-made document puts it). The titles and captions on the gap are
// the cards themselves, and markers, keywords and the like show nothing.
bool may_show_picture_on_gap(const xmlNode* item);

}  // namespace quillomark::subtitle_injector
