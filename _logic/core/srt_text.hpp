#pragma once
// The pieces of an SRT file that the chapter exports and the review
// editor's export both write: the time of a cue and its text.
#include <string>
#include <string_view>

namespace quillomark::core {

// How a time becomes whole milliseconds: each writer keeps its own rule
// (the product seconds x 1000 is rounded as computed in double precision).
enum class MillisecondRounding {
  half_to_even,        // an exact half to the even neighbour
  half_away_from_zero  // an exact half up
};

// "HH:MM:SS,mmm": hours zero-padded to two digits (more from 100 hours on),
// minutes, seconds, a comma and milliseconds. std::invalid_argument for a
// negative or non-finite time, or one past 2^53 ms, where milliseconds
// are no longer whole.
std::string srt_time(double seconds, MillisecondRounding rounding);

// What counts as blank at the ends of a cue and of its lines: `trim` gives
// the text without it.
using BlankTrim = std::string (*)(std::string_view);

// A cue's text that no reader can take for more than one cue. A reader
// stops reading a file at a NUL, so NUL characters are left out. A reader
// ends a cue at its first empty line, so the text is trimmed at both ends,
// carriage returns are removed and lines left empty by `trim` are dropped;
// empty when nothing is left. Without `trim`, blanks and tabs are blank.
// Readers also start a new cue at any line that reads as a timing line
// ("00:00:01,000 --> 00:00:02,000"): in such a line (a time, "-->" and a
// time anywhere in it, white space around the arrow and before each number
// allowed: blank, tab, vertical tab, form feed; a time is two to four
// numbers joined by colons with an optional "," or "." fraction) every
// "-->" is written as U+2192 "→", the words kept. Every other line is kept
// byte for byte.
std::string srt_cue_text(std::string_view text, BlankTrim trim = nullptr);

}  // namespace quillomark::core
