#pragma once
// Which titles on a gap are the user's title cards, a rule both injectors
// share: the subtitle clean-up leaves a card where it is, and the timeline
// injector's duration clamp never lengthens one.
//
// A title card is a title on a lane of a gap whose connected items show no
// picture: a gap holding nothing, or only sound (a music bed, a sound
// effect, a voice-over). A gap with connected picture (b-roll) holds
// subtitles instead, as a clip does. On a gap holding only sound a title
// the subtitle injection wrote is no card: a voice-over over black carries
// subtitles, and a later run replaces them.
#include <libxml/tree.h>

namespace quillomark::subtitle_injector {

// Whether a connected item shows a picture: a video, a live drawing, a
// reference clip, and a title or caption inside an item do; an audio
// element does not; an asset clip does unless it plays only its sound
// (srcEnable "audio") or its asset has no video (hasVideo not "1"; an asset
// that is not found counts as video); a multicam clip does unless every
// angle it takes (mc-source) is taken for sound only; a compound or
// synchronised clip, a gap or a storyline by what it holds. Anything else
// (an adjustment, a marker, a filter) shows none. What is connected to an
// item counts with it.
bool shows_picture(const xmlNode* item);

// A gap none of whose connected items (asset-clip, mc-clip, sync-clip,
// clip, video, audio, live-drawing, ref-clip) shows a picture; its titles
// and captions are not counted. False for anything but a gap.
bool shows_no_picture(const xmlNode* gap);

// A title the subtitle injection wrote, known by what it writes on every
// subtitle: the start it gives them (3603.6 s, compared as a time), or a
// reference to the effect of its title template (the effect's uid,
// compared after NFC). One whose start the editor moved (its head trimmed)
// is still known by the effect, one that took another title's look by the
// start.
bool is_injected_subtitle(const xmlNode* title);

// A title with a lane attribute directly on a gap that shows no picture,
// not one the subtitle injection wrote.
bool is_title_card(const xmlNode* title);

}  // namespace quillomark::subtitle_injector
