// Time strings, document seconds and frame durations of the injector.
#include "subtitle_injector/injector_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "injector_test_support.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::LogCapture;
using test_support::parse_doc;
using test_support::root_of;

// The accepted forms show several rules. An absent or empty text reads as zero. Leading zeros are
// allowed. A fraction is reduced, so 2002/60000s gives 1001/30000. A single final line feed is
// dropped. Decimal digits outside ASCII are read by their value. A numerator far beyond 64 bits
// stays exact: 123456789012345678901234567890 divided by 3 is the 29-digit quotient that
// from_integer_text builds.
TEST(ParseFcpTime, AcceptedForms) {
  struct Case {
    std::optional<std::string> text;
    Rational want;
  };
  const Case cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"0s", 0},
      {"0/1s", 0},
      {"00s", 0},
      {"0030s", 30},
      {"3s", 3},
      {"2002/60000s", Rational(1001, 30000)},
      {"3s\n", 3},                           // one final line feed is tolerated
      {"1001/30000s\n", Rational(1001, 30000)},
      {"\xD9\xA3s", 3},                      // ARABIC-INDIC DIGIT THREE
      {"\xEF\xBC\x91/\xEF\xBC\x92s", Rational(1, 2)},  // fullwidth 1/2
      {"123456789012345678901234567890/3s", *Rational::from_integer_text("41152263004115226300411522630")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    // Turns the optional string into an optional view, so the nullopt case reaches the parser as
    // absent text and not as an empty string.
    const auto view = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(detail::parse_fcp_time(view), c.want);
  }
}

// Rejected forms include a sign, a decimal point and space on either side. Also rejected are a
// missing unit, an empty numerator or denominator and a unit other than "s". So are two line feeds
// or a carriage return, a fraction after a fraction, and a non-ASCII digit with no unit.
TEST(ParseFcpTime, RejectedForms) {
  const char* bad[] = {"-1/2s", "1.5s", " 3s", "3s ", "3", "3 s", "3s\n\n", "1/2", "/2s",
                       "1/s",   "3ms",  "s",   "+3s", "1/2s/3s", "3s\r\n", "\xD9\xA3"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      detail::parse_fcp_time(std::string_view(text));
      // Reached only if the parser returns normally, since every text in the list must throw
      // TimeTextError.
      ADD_FAILURE() << "accepted";
    } catch (const core::TimeTextError& e) {
      // Quoted with its controls escaped: the message ends up in a status line.
      EXPECT_EQ(std::string(e.what()), std::string("FCP 시간 표기 파싱 실패: ") + core::escape_controls(text));
    }
  }
  // A zero denominator is a division failure, not a form failure.
  EXPECT_THROW(detail::parse_fcp_time(std::string_view("1/0s")), core::DivisionByZero);
}

// format_fcp_fraction writes the reduced value. A whole number gets no denominator, and a negative
// value keeps its sign.
TEST(FormatTime, ReducedAndOnDenominator) {
  struct Reduced {
    Rational value;
    const char* want;
  };
  const Reduced reduced[] = {{0, "0s"},
                             {Rational(1, 2), "1/2s"},
                             {3, "3s"},
                             {Rational(2002, 60000), "1001/30000s"},
                             {Rational(-1, 2), "-1/2s"}};
  for (const auto& c : reduced) EXPECT_EQ(detail::format_fcp_fraction(c.value), c.want);

  struct OnDenom {
    Rational value;
    long denom;
    const char* want;
  };
  // format_on_denom writes the value on the given denominator. When the value does not fit that
  // denominator, it moves to the least common multiple of the two denominators. For 1/7 on 30000
  // that is 210000, giving 30000/210000s. For 1001/24000 on 30000 it is 120000, giving
  // 5005/120000s. A denominator of 1 is still written ("3/1s"), and a zero value or zero
  // denominator gives "0s".
  const OnDenom on[] = {{Rational(1001, 30000), 60000, "2002/60000s"},
                        {Rational(1, 2), 30000, "15000/30000s"},
                        {3, 30000, "90000/30000s"},
                        {3, 1, "3/1s"},
                        {Rational(1, 3), 60000, "20000/60000s"},
                        {Rational(1, 7), 30000, "30000/210000s"},
                        {Rational(1001, 24000), 30000, "5005/120000s"},
                        {0, 30000, "0s"},
                        {Rational(1, 2), 0, "0s"}};
  for (const auto& c : on) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(detail::format_on_denom(c.value, Rational(c.denom)), c.want);
  }
  // The round trip keeps the exact value on either form.
  EXPECT_EQ(detail::parse_fcp_time(std::string_view("2002/60000s")), Rational(1001, 30000));
  // Parsing reduces 2002/60000 to 1001/30000, yet writing it back on 60000 restores the exact
  // source text. The reduction therefore loses nothing the writer needs.
  EXPECT_EQ(detail::format_on_denom(detail::parse_fcp_time(std::string_view("2002/60000s")), Rational(60000)),
            "2002/60000s");
}

// float_to_fraction returns the closest fraction whose denominator stays within its bound. For
// example, 59.94 gives 2997/50, and 0.00001 gives 0 because no allowed fraction is closer than
// zero. The bracketed cases pin the tie rule between the last convergent and the semiconvergent.
TEST(FloatToFraction, ClosestWithinTheLimit) {
  struct Case {
    double x;
    Rational want;
  };
  const Case cases[] = {
      {0.5, Rational(1, 2)},
      {0.1, Rational(1, 10)},
      {1001.0 / 30000.0, Rational(1001, 30000)},
      {59.94, Rational(2997, 50)},
      {12.345678, Rational(150679, 12205)},
      {0.00001, 0},
      {2.0, 2},
      {-0.5, Rational(-1, 2)},
      // The last convergent p1/q1 wins when it is at least as close...
      {1.3436424, Rational(21853, 16264)},
      {0.0002835, Rational(3, 10582)},
      // ...and the semiconvergent when it is strictly closer.
      {0.0049544, Rational(113, 22808)},
      {9.3914916, Rational(196254, 20897)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(detail::float_to_fraction(c.x), c.want);
  }
  // NaN and infinity have no fraction and are both reported as value_error, not as a crash or a
  // zero.
  EXPECT_EQ(failure_kind([&] { detail::float_to_fraction(std::numeric_limits<double>::quiet_NaN()); }), InjectorFailure::Kind::value_error);
  EXPECT_EQ(failure_kind([&] { detail::float_to_fraction(std::numeric_limits<double>::infinity()); }), InjectorFailure::Kind::value_error);
}

// Each lookup returns the reduced duration together with the denominator as written. For example,
// 256/15360s reduces to 1/60 but reports 15360. Text after the "s" is tolerated in frameDuration,
// unlike in a time string.
TEST(FrameDuration, FormatLookupPairs) {
  struct Case {
    const char* fd;
    Rational want;
    long raw;
  };
  const Case cases[] = {{"1001/30000s", Rational(1001, 30000), 30000},
                        {"2002/60000s", Rational(1001, 30000), 60000},
                        {"100/6000s", Rational(1, 60), 6000},
                        {"256/15360s", Rational(1, 60), 15360},
                        {"100/3000s", Rational(1, 30), 3000},
                        {"1/25s", Rational(1, 25), 25},
                        {"1001/30000sX", Rational(1001, 30000), 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    auto doc = parse_doc(std::string("<fcpxml><resources><format id=\"r1\" frameDuration=\"") + c.fd +
                         "\"/></resources></fcpxml>");
    const auto pair = detail::get_format_frame_duration_with_denom(root_of(doc), "r1");
    ASSERT_TRUE(pair.frame_duration);
    EXPECT_EQ(*pair.frame_duration, c.want);
    EXPECT_EQ(pair.raw_denom, c.raw);
    // An index built from the same root must give the same pair as the direct walk of the tree,
    // for every case.
    const auto indexed = detail::get_format_frame_duration_with_denom(DocIndex::build(root_of(doc)), "r1");
    EXPECT_EQ(indexed.frame_duration, pair.frame_duration);
    EXPECT_EQ(indexed.raw_denom, pair.raw_denom);
  }
  // The same text is no time string.
  EXPECT_EQ(failure_kind([&] { detail::parse_fcp_time(std::string_view("1001/30000sX")); }), InjectorFailure::Kind::value_error);
  // The frameDuration reader accepts the trailing "X" that parse_fcp_time rejects just above.
  EXPECT_EQ(detail::parse_frame_duration_fraction("1001/30000sX"), Rational(1001, 30000));

  // The formats cover each outcome in turn. "a" is a whole-second value without a slash, "b" has
  // no attribute and "c" an empty one. "z" has a zero denominator, and "d" is a duplicated id
  // whose two durations differ.
  auto doc = parse_doc(
      "<fcpxml><resources><format id='a' frameDuration='1s'/><format id='b'/>"
      "<format id='c' frameDuration=''/><format id='z' frameDuration='1/0s'/>"
      "<format id='d' frameDuration='1/24s'/><format id='d' frameDuration='1/50s'/>"
      "</resources></fcpxml>");
  const DocIndex idx = DocIndex::build(root_of(doc));
  try {
    detail::get_format_frame_duration(idx, "a");
    ADD_FAILURE() << "1s accepted";
  } catch (const core::TimeTextError& e) {
    // The message quotes the attribute text. A frameDuration must be a fraction, so "1s" fails
    // here even though it is a valid time string.
    EXPECT_STREQ(e.what(), "frameDuration 파싱 실패: 1s");
  }
  EXPECT_EQ(failure_kind([&] { detail::parse_frame_duration_fraction("1s"); }), InjectorFailure::Kind::value_error);
  EXPECT_THROW(detail::get_format_frame_duration(idx, "z"), core::DivisionByZero);
  EXPECT_EQ(detail::get_format_frame_duration(idx, "b"), std::nullopt);
  EXPECT_EQ(detail::get_format_frame_duration(idx, "c"), std::nullopt);
  // An empty id and an unknown id both give nullopt rather than a failure.
  EXPECT_EQ(detail::get_format_frame_duration(idx, ""), std::nullopt);
  EXPECT_EQ(detail::get_format_frame_duration(idx, "missing"), std::nullopt);
  // The first format of an id in document order counts.
  EXPECT_EQ(detail::get_format_frame_duration(idx, "d"), Rational(1, 24));
  EXPECT_EQ(detail::get_format_frame_duration(root_of(doc), "d"), Rational(1, 24));
}

// The sequence's format decides the duration, and st.SEQ_RAW_TIMESCALE receives the denominator as
// written. Each case that cannot be resolved falls back to 1001/30000 with timescale 30000 and
// logs one line. These are no sequence, a sequence without a format, a format without
// frameDuration and a format id that is not found.
TEST(SequenceFrameDuration, TimescaleAndFallback) {
  InjectorState st;
  LogCapture log(st);
  auto d3000 = parse_doc(
      "<fcpxml><resources><format id='r1' frameDuration='100/3000s'/></resources>"
      "<library><event><project><sequence format='r1'><spine/></sequence></project></event></library></fcpxml>");
  EXPECT_EQ(detail::get_sequence_frame_duration(st, root_of(d3000)), Rational(1, 30));
  EXPECT_EQ(st.SEQ_RAW_TIMESCALE, 3000);  // the written timescale, not the reduced one

  auto d25 = parse_doc(
      "<fcpxml><resources><format id='r1' frameDuration='1/25s'/></resources>"
      "<project><sequence format='r1'/></project></fcpxml>");
  EXPECT_EQ(detail::get_sequence_frame_duration(st, root_of(d25)), Rational(1, 25));
  EXPECT_EQ(st.SEQ_RAW_TIMESCALE, 25);  // a later document overwrites it
  EXPECT_EQ(log.text(), "");

  const char* fallbacks[] = {
      "<fcpxml/>",
      "<fcpxml><project><sequence/></project></fcpxml>",
      "<fcpxml><resources><format id='r1'/></resources><project><sequence format='r1'/></project></fcpxml>",
      "<fcpxml><project><sequence format='r9'/></project></fcpxml>"};
  for (const char* xml : fallbacks) {
    SCOPED_TRACE(xml);
    // The timescale is seeded with 7 so each fallback is seen to overwrite it.
    st.SEQ_RAW_TIMESCALE = 7;
    auto doc = parse_doc(xml);
    EXPECT_EQ(detail::get_sequence_frame_duration(st, root_of(doc)), Rational(1001, 30000));
    EXPECT_EQ(st.SEQ_RAW_TIMESCALE, 30000);
  }
  // Four fallbacks produce four log lines, one each, while the resolved documents above logged
  // nothing.
  EXPECT_EQ(testkit::lines_of(log.text()).size(), 4u);

  // A frameDuration of another form fails and leaves the timescale alone.
  st.SEQ_RAW_TIMESCALE = 25;
  auto bad = parse_doc(
      "<fcpxml><resources><format id='r1' frameDuration='1s'/></resources>"
      "<project><sequence format='r1'/></project></fcpxml>");
  // The failure is raised before the timescale is written, so the earlier 25 survives.
  EXPECT_EQ(failure_kind([&] { detail::get_sequence_frame_duration(st, root_of(bad)); }), InjectorFailure::Kind::value_error);
  EXPECT_EQ(st.SEQ_RAW_TIMESCALE, 25);
}

TEST(SequenceFrameDuration, ProjectSequenceWinsOverCompoundMedia) {
  // The compound clip's media comes first in document order; the titles go
  // onto the project's storyline, so the project's frame is the one read.
  InjectorState st;
  auto doc = parse_doc(
      "<fcpxml><resources>"
      "<format id='r1' frameDuration='1/25s'/><format id='r2' frameDuration='1001/30000s'/>"
      "<media id='r3'><sequence format='r1'><spine/></sequence></media></resources>"
      "<library><event><project><sequence format='r2'><spine/></sequence></project></event></library>"
      "</fcpxml>");
  // The project's sequence uses r2, so the result is 1001/30000 even though the media's sequence
  // with r1 appears first.
  EXPECT_EQ(detail::get_sequence_frame_duration(st, root_of(doc)), Rational(1001, 30000));
  EXPECT_EQ(st.SEQ_RAW_TIMESCALE, 30000);
  // Without a project (a bare clip export) the first sequence stands.
  auto bare = parse_doc(
      "<fcpxml><resources><format id='r1' frameDuration='1/25s'/>"
      "<media id='r3'><sequence format='r1'><spine/></sequence></media></resources></fcpxml>");
  // With no project, the first sequence in document order is used, here the media's 1/25.
  EXPECT_EQ(detail::get_sequence_frame_duration(st, root_of(bare)), Rational(1, 25));
}

}  // namespace
}  // namespace quillomark::subtitle_injector
