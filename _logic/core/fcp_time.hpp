#pragma once
// FCPXML time text, read by named grammars and written by named forms.
//
// The tools read time attributes in several slightly different ways, each
// fixed by the tool that reads them (what an absent value means, whether
// blanks, signs or decimals are allowed, how many letters s may end it).
// Each of those ways is one grammar here, with its own errors and its own
// zero; tests/core/fcp_time_test.cpp shows them side by side. Values are
// exact Rationals of seconds; a tool that works in floating seconds reads
// them with parse_time_seconds.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/rational.hpp"

namespace quillomark::core {

enum class TimeGrammar {
  // subtitle_injector: absent, "" and "0s" read as 0; otherwise exactly
  // "N/Ds" or "Ns" (Unicode decimal digits, no sign, blank or decimal
  // point; one trailing line feed tolerated). Error "FCP 시간 표기 파싱 실패: <text>".
  injector,
  // A format's frameDuration: "N/Ds" at the start, anything after the s
  // ignored; no whole-second form. Error "frameDuration 파싱 실패: <text>".
  // parse_frame_duration also gives the denominator as written.
  frame_duration,
  // fcpxml_injector: blanks around ignored; must end in s (error
  // "FCP time must end with 's': '<text>'"); the rest is "N/D" of two
  // integers (signs and blanks allowed, -1001/-30000 is 1001/30000) or an
  // exact decimal (1.5, 1e-3). Absent is an error.
  timeline,
  // fcpxml_injector's pre-save grid check: absent or "" read as 0; blanks
  // around and every trailing s dropped; "N/D" or one integer, nothing else
  // (no decimal point).
  grid_check,
  // chapter_exports: absent reads as 0; blanks around and every trailing s
  // dropped; "N/D" of two integers or an exact decimal.
  chapter,
  // audio_synth: absent, "" and "0s" read as 0; every trailing s dropped
  // (blanks are not); "N/D" of two integers or an exact decimal.
  audio_plan,
  // extract_chapter_markers: blanks around ignored; one trailing s
  // optional; "N/D" of two integers or a decimal number (1e-3, 12.5).
  // Absent is an error.
  chapter_marker,
};

// A time text that its grammar does not accept. A zero denominator is
// DivisionByZero instead, in every grammar.
class TimeTextError : public std::invalid_argument {
 public:
  enum class Reason {
    malformed,     // not a time of the grammar
    missing_unit,  // the timeline grammar's missing final s
    absent,        // no text where the grammar needs one
    out_of_range,  // a value no double can hold (parse_time_seconds)
  };
  TimeTextError(TimeGrammar grammar, Reason reason, const std::string& message);
  TimeGrammar grammar() const { return grammar_; }
  Reason reason() const { return reason_; }

 private:
  TimeGrammar grammar_;
  Reason reason_;
};

// The largest frame count a time may come to (2^53, about 9.5 million
// years at 30 frames per second): beyond it no double counts each frame.
inline constexpr std::int64_t FRAME_COUNT_LIMIT = std::int64_t{1} << 53;

// A time more than a frame count holds (beyond FRAME_COUNT_LIMIT, or no
// finite count at all) in frames of frame_num / timebase seconds, the
// frame it was counted in.
class TimeTooLarge : public std::overflow_error {
 public:
  TimeTooLarge(const std::string& message, Rational frame_num, Rational timebase);
  const Rational& frame_num() const { return frame_num_; }
  const Rational& timebase() const { return timebase_; }

 private:
  Rational frame_num_;
  Rational timebase_;
};

// `seconds` as a count of frames of frame_num / timebase seconds (the
// terms given as doubles): seconds x timebase, then / frame_num, in
// doubles, rounded half to even. nullopt when that is no finite count
// within FRAME_COUNT_LIMIT (a NaN included).
std::optional<double> frame_count_of(double seconds, double frame_num, double timebase);

// Reads `text` (nullopt: the attribute is absent) by `grammar`. Throws
// TimeTextError or DivisionByZero.
Rational parse_time(std::optional<std::string_view> text, TimeGrammar grammar);

// The same value correctly rounded to a double (Python's int / int and
// float() give the same); a value beyond the double range is a
// TimeTextError (out_of_range), so no time read here is ever infinite.
double parse_time_seconds(std::optional<std::string_view> text, TimeGrammar grammar);

// The two terms of "N/D" as written, each read as Python's int() reads it
// (blanks around, a sign, underscores between digits): the body of a time
// or a frameDuration once its unit is cut off. nullopt unless `body` is
// exactly two slash-separated integers (a zero denominator included). The
// grammars above read their slash forms with it; so do the readers that
// keep the written terms (a sequence frame writes times on its own
// denominator) or word their own errors.
struct FractionTerms {
  Rational num;
  Rational den;
};
std::optional<FractionTerms> parse_fraction_terms(std::string_view body);

// A frameDuration by the frame_duration grammar, with the denominator
// exactly as the document writes it (100/6000s: 1/60 and 6000).
struct FrameDurationText {
  Rational frame_duration;
  Rational written_denominator;
};
FrameDurationText parse_frame_duration(std::string_view text);

// --- Writing --------------------------------------------------------------

enum class TimeForm {
  reduced,             // "0s", "3s", "1001/30000s", "-1/2s"
  reduced_with_slash,  // "0s", "3/1s", "1001/30000s": whole numbers keep the denominator 1
};
std::string format_time(const Rational& t, TimeForm form);

// A time as the status lines write it, in seconds with three decimals
// ("12.345s"), and a stretch of a timeline ("12.345s~13.000s").
std::string seconds_text(const Rational& t);
std::string seconds_span_text(const Rational& start, const Rational& end);

// How a zero is written on a chosen denominator.
enum class ZeroForm {
  bare,            // "0s"
  on_denominator,  // "0/30000s"
};

// Time text on a chosen denominator, never rounded: the denominator is
// lcm(denominator, t's denominator), so 1/7 on 30000 gives "30000/210000s"
// and 3 on 30000 gives "90000/30000s". A zero value, or a zero
// denominator, is written by `zero`.
std::string format_time_on_denominator(const Rational& t, const Rational& denominator,
                                       ZeroForm zero = ZeroForm::bare);

// A frame count as time text, never reduced: frames × frame_num over
// timebase ("30030/30000s" for 30 frames of 1001/30000 s); zero by `zero`.
std::string format_frames(const Rational& frames, const Rational& frame_num, const Rational& timebase,
                          ZeroForm zero);

}  // namespace quillomark::core
