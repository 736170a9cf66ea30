#pragma once
// The sound of a piece. A clip's sound may run longer or shorter than its
// picture (a J or L cut: audioStart and audioDuration, in the clip's own
// time like its start; absent, they are its start and duration), and its
// adjust-volume may fade it in and out. A piece cut from the clip stands
// for one stretch of the clip's picture and plays only the part of the
// clip's sound that stretch stands for: the sound under its own picture,
// the lead before the clip's first frame when it starts there, the tail
// after the clip's last frame when it ends there. A split edit's sound
// keeps its place against the picture the piece shows, so a start the
// clip-start grid moved moves it along, but never past the clip's own
// sound. A clip without a split edit plays its sound with its picture,
// wherever the grid puts the piece's start: the two stay together, even
// where the grid moves a piece a little past the clip's first or last
// frame. Only the pieces at the edges of the clip's sound keep its fades
// (sound_fades.hpp). Keyframes stay as they are; they count in the clip's
// own time, which a piece keeps.
//
// Copying the clip's values onto every piece instead plays the whole
// clip's sound from every piece, stacked, and brings back what the cut
// removed.
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// What an element says of its sound, read off the original before any
// piece's copy of it changes: the texts of its attributes, as written.
struct ElementSound {
  std::string tag;
  std::optional<std::string> start;
  std::optional<std::string> duration;
  std::optional<std::string> audio_start;
  std::optional<std::string> audio_duration;
  std::optional<std::string> src_enable;

  // A split edit: the sound has a range of its own.
  bool has_sound_range() const { return audio_start || audio_duration; }
};

ElementSound sound_of(const xmlNode* element);
ElementSound sound_of(std::string_view tag, const AttributeList& attributes);

// The stretch of an element's own time that one piece of it stands for,
// [from, to), exact. A piece that starts at the element's first frame
// also stands for everything before it, one that ends at its last frame
// for everything after it: a J cut's lead and an L cut's tail are theirs.
struct PieceStretch {
  Rational from;
  Rational to;
  bool holds_first = false;
  bool holds_last = false;
  // The piece counts a time of its own, not the element's: a clip
  // container's piece, whose time is its start (0 when it has none) at its
  // first frame.
  bool own_time = false;
};

// The stretch of a piece cut in whole sequence frames: the element shows
// its own time `start` (exact) at its frame `first` and lasts `length`
// frames; the piece begins at its frame `piece_first` and lasts
// `piece_length`. Counted from the exact start, not the rounded frame.
PieceStretch stretch_in_frames(const Rational& frame, const Rational& start, SrcFrames first, SrcFrames length,
                               SrcFrames piece_first, SrcFrames piece_length);

// Gives `piece`, a copy of the element `original` cut to `stretch`, its
// share of the element's sound. The piece's picture is read from its own
// start (0 when it has none, as a clip container piece's time begins) and
// duration, as written.
//  - A split edit: the sound the stretch stands for, moved by as much as
//    the piece's written start lies from the stretch's start (where the
//    clip-start grid moved it), and kept inside the element's own sound.
//    Sound that matches the piece's picture is said by no attribute;
//    otherwise audioStart and audioDuration are written, in the places
//    the attributes have (a value the original already had keeps its
//    text, any other is the reduced fraction; one the original left out
//    stays out while its absence says the same). A piece left without
//    sound is set to play its picture only (srcEnable "video") where its
//    kind can say so and its original played both; anywhere else the cut
//    is refused (unsupportedElement).
//  - Any other sound is its picture's and says nothing of itself: it
//    plays with the picture the piece shows, wherever its start lies.
//  - Fades (sound_fades.hpp): those of the element's own audio
//    adjustments stay only where the piece's sound begins or ends where
//    the element's does; those of an audio component with a range of its
//    own (start and duration, in the element's own time, like its start),
//    the same with the element's sound narrowed to that range. A fade
//    removed takes along the parameter it leaves with nothing but its name
//    and the adjustment it leaves with neither a parameter nor an
//    attribute; an adjustment that keeps an attribute stays. Everything
//    else there stays; a mute's fades, at the mute's own edges in the
//    media's time, are left as they are.
// An element without a split edit or fades is left exactly as it is.
void share_piece_sound(const ElementSound& original, const PieceStretch& stretch, xmlNode* piece);

// share_piece_sound for a piece cut in whole sequence frames
// (stretch_in_frames, the element's start read from `original`); the
// times are read only when there is sound to share.
void share_cut_piece_sound(const RunState& st, const ElementSound& original, SrcFrames first, SrcFrames length,
                           SrcFrames piece_first, SrcFrames piece_length, xmlNode* piece);

// share_cut_piece_sound for a piece of a storyline clip cut at
// `new_start` in its own time for `length` frames: the clip's first frame
// and length are those its clip entry has (its start and duration in
// frames).
void share_spine_piece_sound(const RunState& st, const ElementSound& original, SrcFrames new_start, SrcFrames length,
                             xmlNode* piece);

// How far the sound of a storyline piece cut at `new_start` for `length`
// frames reaches before its picture (a J cut's lead on the piece that
// starts the clip) and after it (an L cut's tail on the piece that ends
// it), in whole frames, counted outward: what the piece must hold for its
// sound to play. Both 0 when its sound stays within its picture, when it
// plays its picture alone, or when it has no sound range of its own; a
// piece left without sound whose kind cannot say so refuses the cut here,
// as share_piece_sound does (unsupportedElement).
struct SoundReach {
  SrcFrames lead;
  SrcFrames tail;
};
SoundReach spine_piece_sound_reach(const RunState& st, const ElementSound& original, SrcFrames new_start,
                                   SrcFrames length);

}  // namespace quillomark::fcpxml_injector
