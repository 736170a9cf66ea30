/*
 * Checks time text parsing and writing. parse_time reads a text of the form n/d or n with a
 * trailing s under one of seven grammars, each a different tool's tolerance for absence, blanks,
 * decimals, a missing or repeated s and trailing text. It yields an exact Rational or throws
 * TimeTextError, which records the grammar and a reason, or DivisionByZero. Other tests cover
 * rounding to seconds, a frame duration's written denominator, unreduced fraction terms, and the
 * written forms of times, including times put over a fixed denominator and frame counts over a
 * timebase.
 */
#include "core/fcp_time.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

namespace core = quillomark::core;
using core::DivisionByZero;
using core::Rational;
using core::TimeGrammar;
using core::TimeTextError;

// The order matches the columns of each row's expected outcomes below; the loop indexes both by
// the same position.
constexpr std::array<TimeGrammar, 7> GRAMMARS = {
    TimeGrammar::injector, TimeGrammar::frame_duration, TimeGrammar::timeline, TimeGrammar::grid_check,
    TimeGrammar::chapter,  TimeGrammar::audio_plan,     TimeGrammar::chapter_marker,
};

// What a grammar makes of a text: a value written "n/d" (or "n"), "!" for
// TimeTextError, "/0" for DivisionByZero.
std::string outcome(std::optional<std::string_view> text, TimeGrammar g) {
  try {
    return core::parse_time(text, g).to_string();
  } catch (const TimeTextError& e) {
    // Every refusal must name the grammar that refused it.
    EXPECT_EQ(e.grammar(), g);
    return "!";
  } catch (const DivisionByZero&) {
    return "/0";
  }
}

TEST(TimeGrammars, HowTheyDiffer) {
  struct Row {
    std::optional<const char*> text;  // nullopt: the attribute is absent
    // injector, frame_duration, timeline, grid_check, chapter, audio_plan, chapter_marker
    std::array<const char*, 7> want;
  };
  // Reading examples: 2002/60000s comes back reduced to 1001/30000 in every grammar. An absent
  // attribute is zero for four grammars, while an empty one is refused by chapter as well.
  // frame_duration refuses whole numbers such as 5s and 0s but takes 0/1s, so it needs a slash.
  // The 30-digit numerator divides exactly by 3, so values beyond 64-bit integers stay exact.
  const Row rows[] = {
      {std::nullopt, {"0", "!", "!", "0", "0", "0", "!"}},
      {"", {"0", "!", "!", "0", "!", "0", "!"}},
      {"0s", {"0", "!", "0", "0", "0", "0", "0"}},
      {"00s", {"0", "!", "0", "0", "0", "0", "0"}},
      {"0/1s", {"0", "0", "0", "0", "0", "0", "0"}},
      {"1001/30000s", {"1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000"}},
      {"2002/60000s", {"1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000"}},
      {"5s", {"5", "!", "5", "5", "5", "5", "5"}},
      {"0030s", {"30", "!", "30", "30", "30", "30", "30"}},
      {"123456789012345678901234567890/3s",
       {"41152263004115226300411522630", "41152263004115226300411522630", "41152263004115226300411522630",
        "41152263004115226300411522630", "41152263004115226300411522630", "41152263004115226300411522630",
        "41152263004115226300411522630"}},
      // Decimals: only the grammars that read exact decimals.
      {"1.5s", {"!", "!", "3/2", "!", "3/2", "3/2", "3/2"}},
      {"1e-3s", {"!", "!", "1/1000", "!", "1/1000", "1/1000", "1/1000"}},
      // Blanks around: the injector and the audio plan take none.
      {" 3s ", {"!", "!", "3", "3", "3", "!", "3"}},
      {"3s ", {"!", "!", "3", "3", "3", "!", "3"}},
      // One line feed after the s is what the injector tolerates.
      {"3s\n", {"3", "!", "3", "3", "3", "!", "3"}},
      // The final s: required, optional, or any number of them.
      {"3", {"!", "!", "!", "3", "3", "3", "3"}},
      {"3sss", {"!", "!", "!", "3", "3", "3", "!"}},
      {"1/30000", {"!", "!", "!", "1/30000", "1/30000", "1/30000", "1/30000"}},
      // Signs.
      {"-1/2s", {"!", "!", "-1/2", "-1/2", "-1/2", "-1/2", "-1/2"}},
      {"-1001/-30000s", {"!", "!", "1001/30000", "1001/30000", "1001/30000", "1001/30000", "1001/30000"}},
      {"-5s", {"!", "!", "-5", "-5", "-5", "-5", "-5"}},
      // Text after the s: only a frame duration ignores it.
      {"1001/30000sX", {"!", "1001/30000", "!", "!", "!", "!", "!"}},
      // Any Unicode decimal digit counts by its value.
      {"\u0663s", {"3", "!", "3", "3", "3", "3", "3"}},
      {"\u0661/\u0662s", {"1/2", "1/2", "1/2", "1/2", "1/2", "1/2", "1/2"}},
      // Never a time.
      {"1/2/3s", {"!", "!", "!", "!", "!", "!", "!"}},
      {"/2s", {"!", "!", "!", "!", "!", "!", "!"}},
      {"1/s", {"!", "!", "!", "!", "!", "!", "!"}},
      {"abcs", {"!", "!", "!", "!", "!", "!", "!"}},
      {"s", {"!", "!", "!", "!", "!", "!", "!"}},
      {"nans", {"!", "!", "!", "!", "!", "!", "!"}},
      {"infs", {"!", "!", "!", "!", "!", "!", "!"}},
      {"1.5/2s", {"!", "!", "!", "!", "!", "!", "!"}},
      // A zero denominator is a division by zero everywhere.
      {"1/0s", {"/0", "/0", "/0", "/0", "/0", "/0", "/0"}},
  };
  for (const Row& row : rows) {
    // An absent text stays nullopt and is kept apart from the empty string, which several grammars
    // treat differently.
    const std::optional<std::string_view> text =
        row.text ? std::optional<std::string_view>(*row.text) : std::nullopt;
    // The failure message names the text and the grammar's index into GRAMMARS.
    for (std::size_t g = 0; g < GRAMMARS.size(); ++g)
      EXPECT_EQ(outcome(text, GRAMMARS[g]), row.want[g])
          << "text " << (row.text ? "'" + std::string(*row.text) + "'" : std::string("absent")) << ", grammar " << g;
  }
}

TEST(TimeGrammars, ErrorsSpeakEachToolsLanguage) {
  struct Case {
    TimeGrammar g;
    std::optional<const char*> text;
    TimeTextError::Reason reason;
    const char* message;
  };
  using R = TimeTextError::Reason;
  // A null message means only the reason is checked. The timeline case shows the message quoting
  // the text with its surrounding blanks trimmed, and the reason missing_unit, since the text is a
  // valid fraction lacking the s.
  const Case cases[] = {
      {TimeGrammar::injector, "1.5s", R::malformed, "FCP 시간 표기 파싱 실패: 1.5s"},
      {TimeGrammar::frame_duration, "1s", R::malformed, "frameDuration 파싱 실패: 1s"},
      {TimeGrammar::timeline, " 1001/30000 ", R::missing_unit, "FCP time must end with 's': '1001/30000'"},
      {TimeGrammar::timeline, std::nullopt, R::absent, nullptr},
      {TimeGrammar::timeline, "1/2/3s", R::malformed, nullptr},
      {TimeGrammar::chapter_marker, std::nullopt, R::absent, nullptr},
      {TimeGrammar::grid_check, "1.5s", R::malformed, nullptr},
  };
  for (const Case& c : cases) {
    try {
      core::parse_time(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, c.g);
      // Reached only when parse_time accepts a text that every case expects refused.
      ADD_FAILURE() << "no failure for " << (c.text ? *c.text : "absent");
    } catch (const TimeTextError& e) {
      EXPECT_EQ(e.reason(), c.reason) << e.what();
      if (c.message) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

TEST(TimeGrammars, SecondsAreTheExactValueCorrectlyRounded) {
  // The exact fraction is rounded once to the nearest double, so 1001/30000s must equal 1001.0 /
  // 30000.0 and 0.1s the literal 0.1.
  EXPECT_EQ(core::parse_time_seconds("1001/30000s", TimeGrammar::timeline), 1001.0 / 30000.0);
  EXPECT_EQ(core::parse_time_seconds(" 3600s ", TimeGrammar::timeline), 3600.0);
  EXPECT_EQ(core::parse_time_seconds("12.5s", TimeGrammar::chapter_marker), 12.5);
  EXPECT_EQ(core::parse_time_seconds("0.1s", TimeGrammar::chapter_marker), 0.1);
  // A value no double holds is refused, never infinite.
  EXPECT_THROW(core::parse_time_seconds("1e400s", TimeGrammar::timeline), TimeTextError);
  // A value too small for a double underflows to zero instead of being refused.
  EXPECT_EQ(core::parse_time_seconds("1e-400s", TimeGrammar::timeline), 0.0);
}

TEST(TimeGrammars, FrameDurationKeepsItsWrittenDenominator) {
  struct Case {
    const char* text;
    Rational frame, written;
  };
  // The frame duration is reduced, while written_denominator keeps the text's own: 256/15360s
  // gives 1/60 with 15360. Text after the s is ignored, as in the last case, and a whole number
  // such as 1s is refused.
  const Case cases[] = {
      {"1001/30000s", Rational(1001, 30000), 30000}, {"2002/60000s", Rational(1001, 30000), 60000},
      {"100/6000s", Rational(1, 60), 6000},          {"256/15360s", Rational(1, 60), 15360},
      {"1/25s", Rational(1, 25), 25},                {"1001/30000sX", Rational(1001, 30000), 30000},
  };
  for (const Case& c : cases) {
    const core::FrameDurationText f = core::parse_frame_duration(c.text);
    EXPECT_EQ(f.frame_duration, c.frame) << c.text;
    EXPECT_EQ(f.written_denominator, c.written) << c.text;
  }
  EXPECT_THROW(core::parse_frame_duration("1s"), TimeTextError);
}

// The terms as written, not reduced: a reader that writes times on the
// sequence's own denominator needs 2002/60000 to stay 2002 over 60000.
TEST(TimeGrammars, FractionTermsAsWritten) {
  struct Case {
    const char* body;
    std::optional<std::array<long, 2>> terms;
  };
  // Terms may carry blanks, a sign and underscores between digits, but a lone integer, a decimal
  // term or a trailing s is refused; 1/0 yields the terms 1 and 0.
  const Case cases[] = {
      {"2002/60000", std::array<long, 2>{2002, 60000}},
      {" 1001 / 24000 ", std::array<long, 2>{1001, 24000}},  // blanks around each term
      {"-1/1_000", std::array<long, 2>{-1, 1000}},           // a sign, underscores between digits
      {"1/0", std::array<long, 2>{1, 0}},                    // a zero denominator is the caller's to refuse
      {"1/2/3", std::nullopt},
      {"1001", std::nullopt},
      {"1.5/2", std::nullopt},
      {"/2", std::nullopt},
      {"1/25s", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto terms = core::parse_fraction_terms(c.body);
    ASSERT_EQ(terms.has_value(), c.terms.has_value()) << c.body;
    // Refused bodies have no terms to compare, so the loop moves on after the presence check.
    if (!terms) continue;
    EXPECT_EQ(terms->num, Rational((*c.terms)[0])) << c.body;
    EXPECT_EQ(terms->den, Rational((*c.terms)[1])) << c.body;
  }
}

TEST(TimeForms, HowTheyDiffer) {
  struct Row {
    Rational t;
    const char* reduced;
    const char* with_slash;
    const char* on_30000;
    const char* on_30000_zero_on_denominator;
  };
  // Columns: reduced drops /1 for integers, and reduced_with_slash keeps it except for zero. The
  // last two scale to the lcm of the value's denominator and 30000: 1/7 becomes 30000/210000, and
  // 1001/24000 becomes 5005/120000 over lcm 120000. Zero is a bare 0s unless
  // ZeroForm::on_denominator asks for 0/30000s.
  const Row rows[] = {
      {Rational(0), "0s", "0s", "0s", "0/30000s"},
      {Rational(1, 2), "1/2s", "1/2s", "15000/30000s", "15000/30000s"},
      {Rational(3), "3s", "3/1s", "90000/30000s", "90000/30000s"},
      {Rational(60), "60s", "60/1s", "1800000/30000s", "1800000/30000s"},
      {Rational(2002, 60000), "1001/30000s", "1001/30000s", "1001/30000s", "1001/30000s"},
      {Rational(-1, 2), "-1/2s", "-1/2s", "-15000/30000s", "-15000/30000s"},
      {Rational(1, 7), "1/7s", "1/7s", "30000/210000s", "30000/210000s"},
      {Rational(1001, 24000), "1001/24000s", "1001/24000s", "5005/120000s", "5005/120000s"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t.to_string());
    EXPECT_EQ(core::format_time(r.t, core::TimeForm::reduced), r.reduced);
    EXPECT_EQ(core::format_time(r.t, core::TimeForm::reduced_with_slash), r.with_slash);
    EXPECT_EQ(core::format_time_on_denominator(r.t, 30000), r.on_30000);
    EXPECT_EQ(core::format_time_on_denominator(r.t, 30000, core::ZeroForm::on_denominator),
              r.on_30000_zero_on_denominator);
  }
  // Other denominators: the denominator grows to the lcm and is never reduced.
  EXPECT_EQ(core::format_time_on_denominator(Rational(1001, 30000), 60000), "2002/60000s");
  EXPECT_EQ(core::format_time_on_denominator(Rational(3), 1), "3/1s");
  EXPECT_EQ(core::format_time_on_denominator(Rational(1, 3), 60000), "20000/60000s");
  EXPECT_EQ(core::format_time_on_denominator(Rational(1, 2), 0), "0s");
  // The huge numerator divided by 11 stays exact; over 30000 the lcm is 330000, so the numerator
  // is multiplied by 30000.
  const Rational huge = *Rational::from_integer_text("123456789012345678901234567890") / 11;
  EXPECT_EQ(core::format_time_on_denominator(huge, 30000), "3703703670370370367037037036700000/330000s");
}

TEST(TimeForms, FramesOverATimebaseAreNeverReduced) {
  using core::ZeroForm;
  // format_frames writes frames times the frame numerator over the timebase denominator with no
  // reduction: 30 frames of 1001/30000 give 30030/30000s, 60 of 100/6000 give 6000/6000s rather
  // than 1s, and 3 of 2/1 keep the /1.
  EXPECT_EQ(core::format_frames(0, 1001, 30000, ZeroForm::bare), "0s");
  EXPECT_EQ(core::format_frames(0, 1001, 30000, ZeroForm::on_denominator), "0/30000s");
  EXPECT_EQ(core::format_frames(30, 1001, 30000, ZeroForm::bare), "30030/30000s");
  EXPECT_EQ(core::format_frames(-3, 1001, 30000, ZeroForm::bare), "-3003/30000s");
  EXPECT_EQ(core::format_frames(1516, 1001, 30000, ZeroForm::bare), "1517516/30000s");
  EXPECT_EQ(core::format_frames(9, 1001, 30000, ZeroForm::on_denominator), "9009/30000s");
  EXPECT_EQ(core::format_frames(60, 100, 6000, ZeroForm::bare), "6000/6000s");
  EXPECT_EQ(core::format_frames(3, 2, 1, ZeroForm::bare), "6/1s");
}

}  // namespace
