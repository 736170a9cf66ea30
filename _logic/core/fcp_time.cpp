/*
 * Reads FCP time texts into exact Rationals and writes Rationals back as "N/Ds" text. parse_time
 * dispatches on TimeGrammar to one reader per grammar. The readers differ in what an absent or
 * empty text means, whether they trim it, how many trailing 's' they drop, and whether they accept
 * a slash form, a decimal or a whole number. Every refusal is a TimeTextError carrying the grammar
 * and a Reason. Its message quotes the text with its controls escaped. frame_count_of works in
 * doubles, while the format_ functions keep fractions exact on a shared denominator.
 */
#include "core/fcp_time.hpp"

#include <cmath>

#include "core/escape_controls.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace {

using Reason = TimeTextError::Reason;

[[noreturn]] void _fail(TimeGrammar g, Reason r, const std::string& message) { throw TimeTextError(g, r, message); }

// A time text as the messages quote it. It comes from a document, and the
// message ends up in a status line: its controls are shown as escapes, so
// an attribute holding a line break cannot start a line of its own.
std::string _quoted(std::string_view text) { return "'" + escape_controls(text) + "'"; }

// The grammars' own words for a text they cannot read.
[[noreturn]] void _malformed(TimeGrammar g, std::string_view text) {
  switch (g) {
    case TimeGrammar::injector: _fail(g, Reason::malformed, "FCP 시간 표기 파싱 실패: " + escape_controls(text));
    case TimeGrammar::frame_duration: _fail(g, Reason::malformed, "frameDuration 파싱 실패: " + escape_controls(text));
    case TimeGrammar::timeline: _fail(g, Reason::malformed, "invalid FCP time: " + _quoted(text));
    case TimeGrammar::grid_check: _fail(g, Reason::malformed, "invalid time in the grid check: " + _quoted(text));
    case TimeGrammar::chapter:
    case TimeGrammar::audio_plan:
    case TimeGrammar::chapter_marker: _fail(g, Reason::malformed, "시간 값 해석 불가: " + _quoted(text));
  }
  // Reached only for a TimeGrammar value that none of the cases names.
  _fail(g, Reason::malformed, "invalid time: " + _quoted(text));
}

// One or more decimal digits (any Unicode decimal digit, by value) from
// `pos`; advances `pos`.
std::optional<Rational> _digit_run(const std::u32string& s, std::size_t& pos) {
  std::string ascii;
  // Each digit is rewritten as its ASCII value, so from_integer_text reads one plain ASCII run
  // whatever script the digits came in.
  while (pos < s.size()) {
    const int v = unicode_digit_value(s[pos]);
    if (v < 0) break;
    ascii += static_cast<char>('0' + v);
    ++pos;
  }
  if (ascii.empty()) return std::nullopt;
  return Rational::from_integer_text(ascii);
}

struct Fraction {
  Rational num;
  Rational den;
};

// "N/Ds" at the start of `s`; `end_pos` is where the s ended.
std::optional<Fraction> _fraction_prefix(const std::u32string& s, std::size_t& end_pos) {
  std::size_t pos = 0;
  auto num = _digit_run(s, pos);
  // On failure end_pos is left as it was. Only a full "N/Ds" prefix sets it.
  if (!num || pos >= s.size() || s[pos] != U'/') return std::nullopt;
  ++pos;
  auto den = _digit_run(s, pos);
  if (!den || pos >= s.size() || s[pos] != U's') return std::nullopt;
  // end_pos is one past the 's'. Text after it is not checked here: _injector demands that nothing
  // follows, while parse_frame_duration ignores the rest.
  end_pos = pos + 1;
  return Fraction{*num, *den};
}

Rational _ratio(const Rational& num, const Rational& den) {
  if (den.is_zero()) throw DivisionByZero("division by zero");
  return num / den;
}

Rational _injector(std::optional<std::string_view> text) {
  const TimeGrammar g = TimeGrammar::injector;
  // Absent, empty and "0s" are zero without any reading.
  if (!text || text->empty() || *text == "0s") return Rational();
  std::u32string s = to_u32(*text);
  // The reading is anchored at the end, which also matches before one
  // final line feed.
  if (!s.empty() && s.back() == U'\n') s.pop_back();
  std::size_t end = 0;
  // "1001/30000s" gives 1001/30000. A zero denominator throws DivisionByZero rather than
  // TimeTextError.
  if (auto parts = _fraction_prefix(s, end); parts && end == s.size()) return _ratio(parts->num, parts->den);
  std::size_t pos = 0;
  // The whole form must be digits and exactly one final 's'. For "12s" the digit run stops at pos
  // 2, where s[2] is 's' and the size is 3.
  if (auto whole = _digit_run(s, pos); whole && pos + 1 == s.size() && s[pos] == U's') return *whole;
  _malformed(g, *text);
}

// With `all`, "10sss" becomes "10". Without it, only one 's' goes, leaving "10ss".
std::string_view _drop_trailing_s(std::string_view s, bool all) {
  while (!s.empty() && s.back() == 's') {
    s.remove_suffix(1);
    if (!all) break;
  }
  return s;
}

// "N/D" split at every slash: exactly two integers; nullopt without a slash.
std::optional<Rational> _slash_form(TimeGrammar g, std::string_view body, std::string_view text) {
  // A body with two slashes, such as "1/2/3", is refused as malformed, since parse_fraction_terms
  // demands exactly one. It is not handed on to the decimal reading.
  if (body.find('/') == std::string_view::npos) return std::nullopt;
  const auto terms = parse_fraction_terms(body);
  if (!terms) _malformed(g, text);
  return _ratio(terms->num, terms->den);
}

Rational _decimal(TimeGrammar g, std::string_view body, std::string_view text) {
  if (auto exact = parse_exact_decimal(body)) return *exact;
  _malformed(g, text);
}

Rational _timeline(std::optional<std::string_view> text) {
  const TimeGrammar g = TimeGrammar::timeline;
  if (!text) _fail(g, Reason::absent, "FCP time text required, got None");
  const std::string trimmed = strip(*text);
  // Only one 's' is removed, so "2.5s" leaves the body "2.5" for the decimal reading.
  if (trimmed.empty() || trimmed.back() != 's')
    _fail(g, Reason::missing_unit, "FCP time must end with 's': " + _quoted(trimmed));
  const std::string_view body = std::string_view(trimmed).substr(0, trimmed.size() - 1);
  if (auto r = _slash_form(g, body, trimmed)) return *r;
  return _decimal(g, body, trimmed);
}

Rational _grid_check(std::optional<std::string_view> text) {
  const TimeGrammar g = TimeGrammar::grid_check;
  if (!text || text->empty()) return Rational();
  const std::string trimmed = strip(*text);
  const std::string_view body = _drop_trailing_s(trimmed, true);
  if (auto r = _slash_form(g, body, *text)) return *r;
  // This grammar takes no decimal form, so "1.5s" is malformed here.
  if (auto whole = parse_int_text(body)) return *whole;
  _malformed(g, *text);
}

Rational _chapter(std::optional<std::string_view> text) {
  const TimeGrammar g = TimeGrammar::chapter;
  // Only an absent text is zero. An empty one goes on to the decimal reading.
  if (!text) return Rational();
  const std::string trimmed = strip(*text);
  const std::string_view body = _drop_trailing_s(trimmed, true);
  if (auto r = _slash_form(g, body, *text)) return *r;
  return _decimal(g, body, *text);
}

Rational _audio_plan(std::optional<std::string_view> text) {
  const TimeGrammar g = TimeGrammar::audio_plan;
  // Unlike the other grammars, this one does not trim spaces before dropping the 's'.
  if (!text || text->empty() || *text == "0s") return Rational();
  const std::string_view body = _drop_trailing_s(*text, true);
  if (auto r = _slash_form(g, body, *text)) return *r;
  return _decimal(g, body, *text);
}

Rational _chapter_marker(std::optional<std::string_view> text) {
  const TimeGrammar g = TimeGrammar::chapter_marker;
  if (!text) _fail(g, Reason::absent, "시간 값 없음");
  const std::string trimmed = strip(*text);
  // Only one trailing 's' is dropped here, where the chapter grammar drops them all.
  const std::string_view body = _drop_trailing_s(trimmed, false);
  if (auto r = _slash_form(g, body, *text)) return *r;
  return _decimal(g, body, *text);
}

}  // namespace

TimeTextError::TimeTextError(TimeGrammar grammar, Reason reason, const std::string& message)
    : std::invalid_argument(message), grammar_(grammar), reason_(reason) {}

TimeTooLarge::TimeTooLarge(const std::string& message, Rational frame_num, Rational timebase)
    : std::overflow_error(message), frame_num_(std::move(frame_num)), timebase_(std::move(timebase)) {}

std::optional<double> frame_count_of(double seconds, double frame_num, double timebase) {
  // The product first, then the quotient: the order fixes the last bit.
  const double q = seconds * timebase / frame_num;
  // frame_num 0 gives an infinite or NaN quotient, and so no count.
  if (!std::isfinite(q)) return std::nullopt;
  // Compared before any conversion to an integer: a double beyond the
  // integer range has no integer value.
  const double r = std::nearbyint(q);
  // 10 s at frame_num 1001 and timebase 30000 gives 300000/1001 = 299.7…, which rounds to 300.
  if (std::fabs(r) > static_cast<double>(FRAME_COUNT_LIMIT)) return std::nullopt;
  return r;
}

std::optional<FractionTerms> parse_fraction_terms(std::string_view body) {
  const std::size_t slash = body.find('/');
  // Exactly one slash: none, or a second one, gives nullopt.
  if (slash == std::string_view::npos || body.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
  auto num = parse_int_text(body.substr(0, slash));
  auto den = parse_int_text(body.substr(slash + 1));
  if (!num || !den) return std::nullopt;
  return FractionTerms{std::move(*num), std::move(*den)};
}

Rational parse_time(std::optional<std::string_view> text, TimeGrammar grammar) {
  switch (grammar) {
    case TimeGrammar::injector: return _injector(text);
    case TimeGrammar::frame_duration:
      if (!text) _fail(grammar, Reason::absent, "frameDuration 파싱 실패: None");
      // Only the "N/Ds" prefix is read, so text after the 's' does not matter here.
      return parse_frame_duration(*text).frame_duration;
    case TimeGrammar::timeline: return _timeline(text);
    case TimeGrammar::grid_check: return _grid_check(text);
    case TimeGrammar::chapter: return _chapter(text);
    case TimeGrammar::audio_plan: return _audio_plan(text);
    case TimeGrammar::chapter_marker: return _chapter_marker(text);
  }
  _malformed(grammar, text.value_or(""));
}

double parse_time_seconds(std::optional<std::string_view> text, TimeGrammar grammar) {
  // A Rational too large for a double turns infinite here and is refused as out_of_range.
  const double seconds = parse_time(text, grammar).to_double();
  if (!std::isfinite(seconds))
    _fail(grammar, Reason::out_of_range, "time out of range: " + _quoted(text.value_or("")));
  return seconds;
}

FrameDurationText parse_frame_duration(std::string_view text) {
  const std::u32string s = to_u32(text);
  std::size_t end = 0;
  const auto parts = _fraction_prefix(s, end);
  if (!parts) _malformed(TimeGrammar::frame_duration, text);
  // The denominator as written is returned beside the quotient. "1001/30000s" gives the quotient
  // 1001/30000 and the denominator 30000.
  return {_ratio(parts->num, parts->den), parts->den};
}

// Three decimals: 1001/30000, about 0.03337, prints as "0.033s".
std::string seconds_text(const Rational& t) { return format_fixed(t.to_double(), 3) + "s"; }

std::string seconds_span_text(const Rational& start, const Rational& end) {
  return seconds_text(start) + "~" + seconds_text(end);
}

std::string format_time(const Rational& t, TimeForm form) {
  // Zero is always "0s". The reduced form writes an integer as "5s", and anything else as
  // num()/den(), such as "1001/30000s".
  if (t.is_zero()) return "0s";
  if (t.is_integer() && form == TimeForm::reduced) return t.to_string() + "s";
  return t.num().to_string() + "/" + t.den().to_string() + "s";
}

std::string format_time_on_denominator(const Rational& t, const Rational& denominator, ZeroForm zero) {
  // The common multiple lets the text sit on the asked denominator. t = 1/2 on 30000 gives d =
  // 30000 and "15000/30000s".
  const Rational d = lcm(denominator, t.den());
  if (d.is_zero() || t.is_zero()) {
    if (zero == ZeroForm::on_denominator && !d.is_zero()) return "0/" + d.to_string() + "s";
    return "0s";
  }
  return (t * d).to_string() + "/" + d.to_string() + "s";
}

std::string format_frames(const Rational& frames, const Rational& frame_num, const Rational& timebase,
                          ZeroForm zero) {
  // Frames times the frame duration gives seconds. 300 frames at 1001/30000 gives 10.01 s, which
  // is written "300300/30000s".
  return format_time_on_denominator(frames * frame_num / timebase, timebase, zero);
}

}  // namespace quillomark::core
