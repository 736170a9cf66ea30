#pragma once
// The fades of a piece's sound. Every fade that shapes a clip's sound sits
// in a parameter of one of its audio adjustments (its level, pan,
// enhancements and audio effects), on the clip itself or on one of the
// audio components it carries (a channel of an asset clip or clip, a role
// of a multicam angle, of a synchronised clip's source or of a reference
// clip), whose own range, when it has one, narrows the sound it fades.
// Only the pieces at the edges of a sound keep its fades: a fade on every
// piece would dip the sound at every cut. A mute's fades are none of
// these: they sit at the mute's own edges, in the media's time, and stay.
//
// A fade that goes is tidied away with what it leaves saying nothing: a
// parameter left with nothing but its name (and key) goes too, as no
// export has an empty one, and so does an adjustment left with neither a
// parameter nor an attribute, whose absence says the same; one that keeps
// an attribute (a level, an effect's reference) stays, closed at once
// when it holds nothing more. Each goes with the blank text before it, so
// the lines around stay as they were.
#include <optional>

#include <libxml/tree.h>

#include "core/rational.hpp"

namespace quillomark::fcpxml_injector::detail {

// Whether `piece` (a copy of an element) carries a fade of its sound, in
// its own audio adjustments or in those of its audio components.
bool fades_sound(const xmlNode* piece);

// The piece plays [from, to) of its element's sound [sound_from, sound_to)
// (an absent end: on to the end of the media), all in the element's own
// time. Each sound keeps its fade-in only where the piece plays that
// sound's beginning, its fade-out only where it plays its end. A
// component's sound is the element's narrowed by the component's own
// range; one whose range leaves it no sound fades where the element's
// sound does. Every other fade is removed and tidied away.
void keep_edge_fades(xmlNode* piece, const core::Rational& sound_from, const std::optional<core::Rational>& sound_to,
                     const core::Rational& from, const std::optional<core::Rational>& to);

}  // namespace quillomark::fcpxml_injector::detail
