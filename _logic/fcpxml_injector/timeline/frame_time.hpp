#pragma once
// Time of the timeline core: the sequence frame a document declares, and
// the conversions between FCPXML time text, floating seconds, exact
// rationals and sequence frame indexes. Every conversion reads the run's
// current sequence frame (1001/30000 s until a document is read).
#include <optional>
#include <string>
#include <string_view>

#include "core/fcp_time.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// The largest frame count a conversion gives (2^53, about 9.5 million years
// at 30 frames per second); beyond it a conversion is core::TimeTooLarge.
inline constexpr Frames FRAME_LIMIT = core::FRAME_COUNT_LIMIT;

// Starts the run's work on the document under `root`: remembers the root,
// builds the document's lookups and, when the run's sequence names a
// format with a usable frameDuration ("N/Ds" with both terms whole numbers
// above 0, or a whole number of seconds "Ns"), sets the sequence frame.
// Anything unreadable leaves the frame as it was; never fails.
void set_timebase_from_root(RunState& st, xmlNode* root);

// Judges the frame the run's sequence declares (set_timebase_from_root)
// before anything is counted in it, when its format writes a
// frameDuration: a text that is no time (a zero denominator included), or
// a frame longer than a day or so short that a frame count cannot hold a
// day, is core::UnreadableTime naming the format's frameDuration; a time
// that declares no frame (not above 0, or no whole "N/Ds" or "Ns") is the
// invalidFrameDuration violation. Nothing when the sequence has no format
// or it no frameDuration.
void require_readable_sequence_frame(const RunState& st);

// Seconds to the nearest sequence frame: sec x TIMEBASE, then / FRAME_NUM,
// in doubles, rounded half to even. NaN is std::invalid_argument; an
// infinity, or a result beyond FRAME_LIMIT, core::TimeTooLarge (an
// std::overflow_error) naming the sequence frame.
Frames sec_to_frames(const RunState& st, double sec);

// "0s" for 0, else frames x FRAME_NUM "/" TIMEBASE "s", never reduced
// (30 frames at 1001/30000 s: "30030/30000s").
std::string frames_to_fcp_time(const RunState& st, Frames frames);

// A sequence frame count as seconds: frames x FRAME_NUM / TIMEBASE, exact,
// then correctly rounded to a double.
double frames_to_sec(const RunState& st, Frames frames);

// FCPXML time text as double seconds: blanks around ignored, a final "s"
// required ("FCP time must end with 's': '<text>'"), then "N/D" of two
// integers or a decimal number, correctly rounded. Absent text, a malformed
// one and a zero denominator throw (core::TimeTextError, DivisionByZero).
double fcp_time_to_sec(std::optional<std::string_view> text);

// sec_to_frames of fcp_time_to_sec: a time off the frame grid rounds to
// the nearest frame, ties to even, through the double.
Frames fcp_time_to_frames(const RunState& st, std::optional<std::string_view> text);

// The same conversions, the result placed in the time the caller reads:
// the sequence's (SeqFrames) or a clip's own (SrcFrames).
inline SeqFrames sec_to_seq_frames(const RunState& st, double sec) { return SeqFrames(sec_to_frames(st, sec)); }
inline SrcFrames sec_to_src_frames(const RunState& st, double sec) { return SrcFrames(sec_to_frames(st, sec)); }
inline SeqFrames fcp_time_to_seq_frames(const RunState& st, std::optional<std::string_view> text) {
  return SeqFrames(fcp_time_to_frames(st, text));
}
inline SrcFrames fcp_time_to_src_frames(const RunState& st, std::optional<std::string_view> text) {
  return SrcFrames(fcp_time_to_frames(st, text));
}
template <class Tag>
std::string frames_to_fcp_time(const RunState& st, FrameCount<Tag> frames) {
  return frames_to_fcp_time(st, frames.count());
}

// The time of the sequence frame `f` as the status lines write it, in
// seconds with three decimals ("12.345s").
std::string seq_frame_seconds_text(const RunState& st, SeqFrames f);

namespace detail {

// The detail of the invalidFrameDuration violation for a frameDuration
// `text` that declares no frame.
std::string unreadable_frame_detail(std::string_view text);

// The same text read exactly ("1517516/30000s" is 379379/7500, "1.5s" 3/2).
Rational fcp_time_to_fraction(std::optional<std::string_view> text);

// The time attribute `name` of `n`, read exactly; "0s" where it has none.
Rational time_attribute(const xmlNode* n, std::string_view name);

// An exact time as the reduced fraction "N/Ds" (with the slash, "5/1s"
// for whole seconds), "0s" for zero.
std::string reduced_time_text(const Rational& time);

// A count of frames that is whole; one no timeline can hold is refused as
// the frame conversions refuse it (std::overflow_error).
Frames whole_frames(const Rational& frames);

// An exact time as a piece's times are written: whole sequence frames as
// frames_to_fcp_time writes them, anything else as the reduced fraction.
std::string frame_or_reduced_time_text(const RunState& st, const Rational& time);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
