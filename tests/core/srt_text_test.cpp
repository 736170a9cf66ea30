#include "core/srt_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace core = quillomark::core;
using namespace std::string_literals;

// A cue's text can hold neither an empty line nor a line a reader takes for
// a timing line: either would start a cue of its own. Everything else is
// kept byte for byte.
TEST(SrtText, CueTextCannotStartAnotherCue) {
  struct Case {
    const char* what;
    std::string text, cue;
  };
  const Case cases[] = {
      {"plain lines kept", "첫 줄\n둘째 줄", "첫 줄\n둘째 줄"},
      {"empty and blank lines dropped, carriage returns removed", " a\r\n\r\n \t\nb ", "a\nb"},
      {"nothing left", " \n\t\r\n", ""},
      {"a timing line", "첫 줄\n00:00:01,000 --> 99:00:00,000\n가짜", "첫 줄\n00:00:01,000 \u2192 99:00:00,000\n가짜"},
      {"the whole text a timing line", "00:00:05,000 --> 00:00:06,000", "00:00:05,000 \u2192 00:00:06,000"},
      {"full stops, no blanks, short hours", "1:02:03.5-->1:02:04.25", "1:02:03.5\u21921:02:04.25"},
      {"minutes and seconds only", "01:02 --> 01:03", "01:02 \u2192 01:03"},
      {"blanks inside the numbers and signs", "a\n +00: 00: 01,000\t-->  -0:0:2,0 X1:10 Y1:20",
       "a\n +00: 00: 01,000\t\u2192  -0:0:2,0 X1:10 Y1:20"},
      {"in the middle of a line, every arrow", "회의 10:00:00 --> 11:00:00 --> 끝",
       "회의 10:00:00 \u2192 11:00:00 \u2192 끝"},
      {"an arrow between words", "a --> b", "a --> b"},
      {"an arrow after a time only", "00:00:01,000 --> 끝", "00:00:01,000 --> 끝"},
      {"an arrow before a time only", "시작 --> 00:00:01,000", "시작 --> 00:00:01,000"},
      {"numbers without colons", "1 --> 2, 3.5 --> 4.5", "1 --> 2, 3.5 --> 4.5"},
      {"a broken arrow", "00:00:01,000 -- > 00:00:02,000 ->", "00:00:01,000 -- > 00:00:02,000 ->"},
      // scanf takes every white-space character for a blank.
      {"a vertical tab and a form feed around the arrow", "a\n00:00:01,000\v-->\f99:00:00,000",
       "a\n00:00:01,000\v\u2192\f99:00:00,000"},
      {"white space before the numbers", "\f1:\v2:3,4 -->\v\f5:\f6", "\f1:\v2:3,4 \u2192\v\f5:\f6"},
      {"vertical tabs between words kept", "a\v-->\vb", "a\v-->\vb"},
      // A NUL would end the reading of the whole file.
      {"NUL characters left out", "a\0b\n\0\n00:00:01,000 -\0-> 00:00:02,000"s, "ab\n00:00:01,000 \u2192 00:00:02,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(core::srt_cue_text(c.text), c.cue) << c.what;
}

}  // namespace
