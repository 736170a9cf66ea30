// Sequence frame reading and the time conversions, across the ten rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/fcp_time.hpp"
#include "core/rational.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

// Builds a RunState whose frame is the text split at its first '/', e.g. "1001/24000" gives
// SequenceFrame(1001, 24000); both results of from_integer_text are dereferenced unchecked, so
// callers pass two integer terms and no 's' suffix.
RunState state_for(const std::string& frame_duration) {
  RunState st;
  st.frame = SequenceFrame(*Rational::from_integer_text(frame_duration.substr(0, frame_duration.find('/'))),
                           *Rational::from_integer_text(frame_duration.substr(frame_duration.find('/') + 1)));
  return st;
}

// Seconds to frames at each rate: product first, then quotient, ties to
// the even frame (0.5 s at 25 fps is 12.5 frames: 12; -0.25 s at 30 fps is
// -7.5: -8).
TEST(FrameTime, SecondsToFramesAcrossTheTenRates) {
  // Each row holds the frame counts expected for 0.5 s, 1 s, one hour, -0.25 s and 1234.5678 s at
  // one rate, e.g. one hour at 1001/30000 is 3600 × 30000 / 1001 = 107892.1, so 107892.
  struct Case {
    const char* frame;
    Frames half, one, hour, minus_quarter, odd;
    // Integer rates write 1799 frames as 1799/rate s; the 1001-based rates write 1799 × 1001 =
    // 1800799 over the timebase, unreduced.
    const char* frames_1799;
  } cases[] = {
      {"1001/24000", 12, 24, 86314, -6, 29600, "1800799/24000s"},
      {"1/24", 12, 24, 86400, -6, 29630, "1799/24s"},
      {"1/25", 12, 25, 90000, -6, 30864, "1799/25s"},
      {"1001/30000", 15, 30, 107892, -7, 37000, "1800799/30000s"},
      {"1/30", 15, 30, 108000, -8, 37037, "1799/30s"},
      {"1001/48000", 24, 48, 172627, -12, 59200, "1800799/48000s"},
      {"1/48", 24, 48, 172800, -12, 59259, "1799/48s"},
      {"1/50", 25, 50, 180000, -12, 61728, "1799/50s"},
      {"1001/60000", 30, 60, 215784, -15, 74000, "1800799/60000s"},
      {"1/60", 30, 60, 216000, -15, 74074, "1799/60s"},
  };
  for (const Case& c : cases) {
    const RunState st = state_for(c.frame);
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(sec_to_frames(st, 0.5), c.half);
    EXPECT_EQ(sec_to_frames(st, 1.0), c.one);
    EXPECT_EQ(sec_to_frames(st, 3600.0), c.hour);
    // A quarter second back at 30 fps is -7.5 and goes to the even -8, while at 1001/30000 it is
    // -7.49 and rounds to -7.
    EXPECT_EQ(sec_to_frames(st, -0.25), c.minus_quarter);
    EXPECT_EQ(sec_to_frames(st, 1234.5678), c.odd);
    EXPECT_EQ(frames_to_fcp_time(st, 1799), c.frames_1799);
    // Reading the written text back must give the same 1799 frames, so the two conversions invert
    // each other on the grid.
    EXPECT_EQ(fcp_time_to_frames(st, c.frames_1799), 1799);
    // Zero frames is written as bare "0s", with no denominator.
    EXPECT_EQ(frames_to_fcp_time(st, 0), "0s");
  }
}

TEST(FrameTime, TiesGoToTheEvenFrameThroughTheDouble) {
  // The frame is 1/25 s kept as the terms 100/2500; 0.06 s is 1.5 frames (2), 0.1 s is 2.5 (2),
  // 0.02 s is 0.5 (0), -0.06 s is -1.5 (-2).
  const RunState pal = state_for("100/2500");
  EXPECT_EQ(sec_to_frames(pal, 0.06), 2);
  EXPECT_EQ(sec_to_frames(pal, 0.1), 2);
  EXPECT_EQ(sec_to_frames(pal, 0.02), 0);
  EXPECT_EQ(sec_to_frames(pal, -0.06), -2);
  EXPECT_EQ(sec_to_frames(pal, 0.14), 4);  // the quotient lies just above 3.5

  // A RunState that has read no document holds 1001/30000, so 0.5 s is 14.985 frames and rounds to
  // 15.
  const RunState ntsc;  // 1001/30000 until a document is read
  EXPECT_EQ(sec_to_frames(ntsc, 0.5), 15);
  EXPECT_EQ(sec_to_frames(ntsc, 1.0), 30);
  // Off the grid: through the double, to the nearest frame.
  EXPECT_EQ(fcp_time_to_frames(ntsc, "1517516/30000s"), 1516);
  EXPECT_EQ(frames_to_fcp_time(ntsc, 1516), "1517516/30000s");
  EXPECT_EQ(frames_to_fcp_time(ntsc, 30), "30030/30000s");
  // A negative count carries its sign on the numerator: -3 × 1001 = -3003.
  EXPECT_EQ(frames_to_fcp_time(ntsc, -3), "-3003/30000s");
}

TEST(FrameTime, TimeTextReadsAndItsErrors) {
  // Blanks and a newline around the text are trimmed before the trailing 's' is looked for.
  EXPECT_EQ(fcp_time_to_sec("  3600s \n"), 3600.0);
  EXPECT_EQ(fcp_time_to_sec("1.5s"), 1.5);
  EXPECT_EQ(detail::fcp_time_to_fraction("0s"), Rational(0));
  // Fractions come back reduced: 1517516/30000 divided by 4 is 379379/7500; two minus signs
  // cancel, and "1e-3" is read exactly as 1/1000.
  EXPECT_EQ(detail::fcp_time_to_fraction("1517516/30000s"), Rational(379379, 7500));
  EXPECT_EQ(detail::fcp_time_to_fraction("-1001/-30000s"), Rational(1001, 30000));
  EXPECT_EQ(detail::fcp_time_to_fraction("1e-3s"), Rational(1, 1000));
  try {
    fcp_time_to_sec("1001/30000");
    ADD_FAILURE() << "no error";
  } catch (const core::TimeTextError& e) {
    // The message quotes the whole text as given when the 's' is missing.
    EXPECT_STREQ(e.what(), "FCP time must end with 's': '1001/30000'");
  }
  EXPECT_THROW(detail::fcp_time_to_fraction("1001/30000"), core::TimeTextError);
  EXPECT_THROW(fcp_time_to_sec("1/2/3s"), core::TimeTextError);
  EXPECT_THROW(fcp_time_to_sec("as"), core::TimeTextError);
  EXPECT_THROW(fcp_time_to_sec(std::nullopt), core::TimeTextError);
  // A zero denominator raises DivisionByZero, a type of its own, not TimeTextError.
  EXPECT_THROW(fcp_time_to_sec("1/0s"), core::DivisionByZero);
}

// A seconds value no frame count can hold is an overflow error, never
// undefined behaviour; NaN is a value error.
TEST(FrameTime, SecondsBeyondAFrameCountAreRefused) {
  const RunState st;
  EXPECT_THROW(sec_to_frames(st, std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(sec_to_frames(st, std::numeric_limits<double>::infinity()), std::overflow_error);
  // Infinity and -1e300 are refused as overflow before any frame count is formed.
  EXPECT_THROW(sec_to_frames(st, -1e300), std::overflow_error);
  EXPECT_THROW(sec_to_frames(st, 1e16), std::overflow_error);
  EXPECT_THROW(fcp_time_to_frames(st, "99999999999999999999999s"), std::overflow_error);
  // A number past the double's range fails while the text is read, as TimeTextError, not as
  // overflow.
  EXPECT_THROW(fcp_time_to_frames(st, "1e400s"), core::TimeTextError);
  EXPECT_EQ(sec_to_frames(st, 1e14), 2997002997002997);
}

TEST(FrameTime, TheSequenceFrameComesFromTheDocument) {
  struct Case {
    const char* frame_duration;
    const char* frames_60;  // frames_to_fcp_time(60) afterwards
  } cases[] = {
      {"100/6000s", "6000/6000s"},  // the terms as written, not 1/60
      {"1s", "60/1s"},
      {"2s", "120/1s"},
      {" 1001 / 24000 s", "60060/24000s"},  // blanks around the terms are allowed
      // Unusable: the frame stays 1001/30000.
      {"1001/30000", "60060/30000s"},
      {"0/30000s", "60060/30000s"},
      {"1001/0s", "60060/30000s"},
      {"a/30000s", "60060/30000s"},
      {"1/2/3s", "60060/30000s"},
      {"1.5s", "60060/30000s"},
      {"1001/30000s ", "60060/30000s"},
      {"-1001/30000s", "60060/30000s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_duration);
    // Doc reads the document and sets its run state, including the frame taken from the sequence's
    // format frameDuration.
    Doc run(timeline_xml({.frame_duration = c.frame_duration}));
    EXPECT_EQ(run.st.root, run.root());
    // At a usable frame the terms stay as written, so 60 frames at 100/6000 is "6000/6000s"; every
    // unusable text, a trailing blank after the 's' among them, leaves 1001/30000 and gives 60 ×
    // 1001 = 60060.
    EXPECT_EQ(frames_to_fcp_time(run.st, 60), c.frames_60);
  }
  Doc sixty(timeline_xml({.frame_duration = "100/6000s"}));
  EXPECT_EQ(sec_to_frames(sixty.st, 1.0), 60);
  // duration() reduces the terms to 1/60 even though written times keep the 6000 denominator.
  EXPECT_EQ(sixty.st.frame.duration(), Rational(1, 60));
  EXPECT_EQ(frames_to_fcp_time(sixty.st, 3), "300/6000s");
}

TEST(FrameTime, NoSequenceOrNoFormatLeavesTheFrame) {
  // No sequence; a sequence with no format; a format reference that matches no format; and a
  // matching format with no frameDuration.
  const char* docs[] = {
      "<fcpxml version=\"1.11\"><resources/></fcpxml>",
      "<fcpxml version=\"1.11\"><resources><format id=\"r1\" frameDuration=\"1/25s\"/></resources>"
      "<library><event name=\"e\"><project name=\"p\"><sequence><spine/></sequence></project></event></library></fcpxml>",
      "<fcpxml version=\"1.11\"><resources><format id=\"r1\" frameDuration=\"1/25s\"/></resources>"
      "<library><event name=\"e\"><project name=\"p\"><sequence format=\"r9\"><spine/></sequence></project></event></library></fcpxml>",
      "<fcpxml version=\"1.11\"><resources><format id=\"r1\"/></resources>"
      "<library><event name=\"e\"><project name=\"p\"><sequence format=\"r1\"><spine/></sequence></project></event></library></fcpxml>",
  };
  for (const char* xml : docs) {
    Doc run(xml);
    EXPECT_EQ(run.st.root, run.root());
    EXPECT_EQ(run.st.frame.duration(), Rational(1001, 30000)) << xml;
  }
}

// A second document in the same process starts from its own state: the
// first one's frame does not carry over.
TEST(FrameTime, EachDocumentHasItsOwnRun) {
  Doc sixty(timeline_xml({.frame_duration = "100/6000s"}));
  // Both documents are alive at once, each with its own st, so the second cannot be reading the
  // first one's frame.
  Doc plain("<fcpxml version=\"1.11\"><resources/></fcpxml>");
  EXPECT_EQ(sixty.st.frame.duration(), Rational(1, 60));
  EXPECT_EQ(plain.st.frame.duration(), Rational(1001, 30000));
}

// The run's frame is the project's sequence's, not that of a compound
// clip's sequence that comes first in the resources.
TEST(FrameTime, TheProjectSequenceWinsOverACompoundInTheResources) {
  // The compound's format r8 at 1001/60000 sits in the resources ahead of the project, yet the run
  // takes 1/25 from the project's sequence.
  Doc run(timeline_xml({.frame_duration = "1/25s",
                        .resources = "<format id=\"r8\" frameDuration=\"1001/60000s\"/>"
                                     "<media id=\"r9\" name=\"compound\"><sequence format=\"r8\" duration=\"10s\">"
                                     "<spine><gap name=\"g\" offset=\"0s\" duration=\"10s\"/></spine></sequence></media>"}));
  EXPECT_EQ(run.st.frame.duration(), Rational(1, 25));
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
