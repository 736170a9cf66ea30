// subtitle_splitter run as a careless or hostile user would run it, breaks
// on grapheme boundaries, and the shape of every event it can write.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "split_helpers.hpp"
#include "subtitle_splitter/line_limits.hpp"
#include "subtitle_splitter/subtitle_splitter.hpp"
#include "testkit.hpp"

using namespace splitter_test;
namespace tk = quillomark::testkit;
namespace core = quillomark::core;
namespace fs = std::filesystem;
using core::Json;

namespace {

// Every case that needs a valid transcript starts from this minimal one.
const char* GOOD = R"({"segments": [{"start": 0.0, "end": 2.0, "text": "안녕하세요 여러분"}]})";

class SplitterHostile : public tk::ToolTest {
 protected:
  void SetUp() override {
    tk::write_text(file("t.json"), GOOD);
    fs::create_symlink(file("t.json"), file("link-to-t"));
    // make_special_files fills the scratch folder; its device entry is optional, so the
    // device-output case is added only where a device node was made.
    has_device_ = tk::make_special_files(scratch()).device.has_value();
  }
  core::ProcessResult split(const std::vector<std::string>& args) const {
    core::ProcessOptions opts;
    // A FIFO opened for reading can block, so the timeout keeps such a run from hanging the suite,
    // and timed_out is checked.
    opts.timeout = std::chrono::seconds(30);
    return run("subtitle_splitter", args, opts);
  }
  bool has_device_ = false;
};

TEST_F(SplitterHostile, SpecialFilesAndTheTranscriptAsOutputAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string transcript, output;
    std::string line;
  };
  const std::string t = file("t.json").string(), out = file("events.json").string();
  // A transcript link is followed to what it points at. A link to the transcript counts as the
  // transcript itself, so the run must refuse rather than overwrite its own input.
  std::vector<Case> cases = {
      {"transcript is a FIFO", file("fifo").string(), out, "[ERROR] transcript is not a regular file (FIFO): "},
      {"transcript is a device", "/dev/zero", out, "[ERROR] transcript is not a regular file (장치): /dev/zero"},
      {"transcript is a link to a FIFO", file("link-to-fifo").string(), out,
       "[ERROR] transcript is not a regular file (FIFO): "},
      {"output is a FIFO", t, file("fifo").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a link to a FIFO", t, file("link-to-fifo").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a folder", t, file("folder").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (폴더): "},
      {"output is the transcript", t, t, "[ERROR] 출력이 입력 파일과 같음: "},
      {"output is a link to the transcript", t, file("link-to-t").string(), "[ERROR] 출력이 입력 파일과 같음: "},
  };
  if (has_device_)
    cases.push_back({"output is a device node", t, file("null").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (장치): "});
  for (const Case& c : cases) {
    // The snapshot is taken afresh for each case, so any change a run makes to these files is
    // caught right after it.
    const tk::UnchangedFiles untouched({file("t.json"), file("fifo"), file("folder"), file("null"), file("link-to-fifo")});
    const auto r = split({"--transcript", c.transcript, "--output", c.output});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << c.what << "\n" << r.err;
    untouched.expect_unchanged(c.what);
    // events.json is the output path in the transcript cases; it must not be created by a refused
    // run either.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

TEST_F(SplitterHostile, ContradictionsAndNonFiniteSettingsAreRefused) {
  // err_has is searched anywhere in standard error, not only at its start.
  struct Case {
    const char* what;
    std::string transcript;
    std::vector<std::string> options;
    int code;
    std::string err_has;
  };
  // One case a row, as the table reads.
  // clang-format off
  const std::vector<Case> cases = {
      {"NaN soft ratio", GOOD, {"--soft-ratio", "nan"}, 2, "argument --soft-ratio: must be a finite number"},
      {"infinite merge gap", GOOD, {"--merge-gap", "inf"}, 2, "argument --merge-gap: must be a finite number"},
      {"minimum duration above the maximum", GOOD, {"--min-duration", "5", "--max-duration", "2"}, 1,
       "[ERROR] invalid subtitle policy: min_duration_sec must not exceed max_duration_sec (got 5.0 > 2.0)"},
      {"a segment ending before it starts", R"({"segments": [{"start": 3.0, "end": 1.0, "text": "가"}]})", {}, 1,
       "[ERROR] segment \"end\" is before its \"start\""},
      {"a word ending before it starts",
       R"({"segments": [{"start": 0, "end": 3, "text": "가", "words": [{"word": "가", "start": 2, "end": 1}]}]})", {}, 1,
       "[ERROR] word \"end\" is before its \"start\""},
      {"segments out of time order",
       R"({"segments": [{"start": 5, "end": 6, "text": "가"}, {"start": 1, "end": 2, "text": "나"}]})", {}, 1,
       "[ERROR] segment \"start\" is before the previous segment's"},
      {"words out of time order",
       R"({"segments": [{"start": 0, "end": 3, "text": "가 나", "words": [{"word": "가", "start": 2, "end": 2.5},
          {"word": "나", "start": 0.5, "end": 1}]}]})",
       {}, 1, "[ERROR] word \"start\" is before the previous word's"},
      {"a time that is not finite", R"({"segments": [{"start": "nan", "end": 1, "text": "가"}]})", {}, 1,
       "[ERROR] segment \"start\" is not a finite number"},
      {"a segment at negative times", R"({"segments": [{"start": -5, "end": -1, "text": "가"}]})", {}, 1,
       "[ERROR] segment \"start\" is negative: -5"},
      {"a segment ending at an absurd time", R"({"segments": [{"start": 0, "end": 1e308, "text": "가"}]})", {}, 1,
       "[ERROR] segment \"end\" is past any recording (over 1000000000 s): 1e+308"},
      {"a word at a negative time",
       R"({"segments": [{"start": 0, "end": 3, "text": "가", "words": [{"word": "가", "start": -2, "end": 1}]}]})", {}, 1,
       "[ERROR] word \"start\" is negative: -2"},
      {"a word ending at an absurd time",
       R"({"segments": [{"start": 0, "end": 3, "text": "가", "words": [{"word": "가", "start": 1, "end": 2e9}]}]})", {}, 1,
       "[ERROR] word \"end\" is past any recording"},
      {"a segment starting past the stated length",
       R"({"total_duration": 10.0, "segments": [{"start": 12, "end": 13, "text": "가"}]})", {}, 1,
       "[ERROR] segment \"start\" is past the recording's length (10.0 s)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // case.json is rewritten before the snapshot, so only changes made by the run itself count.
    tk::write_text(file("case.json"), c.transcript);
    const tk::UnchangedFiles untouched({file("case.json")});
    std::vector<std::string> args = {"--transcript", file("case.json").string(), "--output", file("events.json").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = split(args);
    // Exit 2 marks settings rejected while reading the command line; exit 1 marks a policy or
    // transcript refused after it.
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.what << "\n" << r.err;
    // No events document may exist even though every case passes --output.
    EXPECT_FALSE(fs::exists(file("events.json"))) << c.what;
    untouched.expect_unchanged(c.what);
  }
}

// A word longer than a line is cut on grapheme boundaries: an emoji
// sequence or a letter with its combining marks stays whole, while the
// limit still counts code points.
TEST(GraphemeBreaks, LongWordsAreCutBetweenClusters) {
  // none scores every position 0.0, so it gives no break position an advantage over another.
  const ss::BoundaryFn none = [](long long) { return 0.0; };
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster of 5 code points
  const std::string e_acute = "e\u0301";                                  // one cluster of 2 code points
  struct Case {
    const char* what;
    std::string word;
    long long limit;
    std::vector<std::string> pieces;
  };
  // With limit 3, "ab" plus e-acute would make four code points, so the e-acute cluster opens the
  // next piece with "c". The family cluster of 5 code points exceeds any limit here, so it stands
  // alone; the decomposed syllable of 3 jamo likewise exceeds the limit of 2.
  const std::vector<Case> cases = {
      {"plain letters cut at the limit", "가나다라마", 2, {"가나", "다라", "마"}},
      {"a combining mark stays with its letter", "ab" + e_acute + "cd", 3, {"ab", e_acute + "c", "d"}},
      {"an emoji sequence stays whole", "a" + family + "b", 3, {"a", family, "b"}},
      {"a cluster longer than the limit is one piece", family + family, 2, {family, family}},
      {"decomposed Hangul syllables stay whole", "\u1100\u1161\u11A8\u1100\u1161", 2, {"\u1100\u1161\u11A8", "\u1100\u1161"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // Each line's words are flattened into one list, so the check sees only where the word was
    // cut, not how the pieces were grouped into lines.
    for (const auto& line : ss::balanced_limit_lines(c.word, c.limit, none, 100, 0.0))
      for (const auto& w : core::split_ws(line)) got.push_back(w);
    EXPECT_EQ(got, c.pieces) << c.what;
  }
}

// Any transcript the splitter accepts gives events that never run
// backwards: random segments (some without words) with words in time order.
TEST(SplitterOutputs, EventsNeverHaveANegativeDuration) {
  // The fixed seed makes all 1500 rounds identical on every run, so the round number in a failure
  // reproduces it.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> len(0, 6);
  const char* vocab[] = {"안녕하세요", "오늘은", "날씨가", "정말", "좋아서", "우리는", "공원에", "가기로", "했습니다."};
  const auto policy = ss::policy_from_preset("lecture");
  for (int round = 0; round < 1500; ++round) {
    Json segs = Json::array();
    double seg_cursor = 0, word_cursor = 0;
    const int ns = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < ns; ++i) {
      // Each segment starts up to 2 s after the previous start, so starts never go backwards and
      // the transcript passes the order check, while segments may still overlap.
      const double s = seg_cursor + len(rng) / 3, e = s + len(rng);
      seg_cursor = s;
      const int nw = static_cast<int>(rng() % 12);
      std::string text;
      Json words = Json::array();
      double t = s;
      for (int k = 0; k < nw; ++k) {
        const std::string w = vocab[rng() % 9];
        text += (k ? " " : "") + w;
        // word_cursor carries across segments, so word starts never decrease in the whole
        // transcript; the -0.3 lets a word start before the previous word ends and overlap it.
        const double ws = std::max(word_cursor, t + len(rng) / 8 - 0.3);
        word_cursor = ws;
        const double we = ws + len(rng) / 4;
        words.push_back({{"word", " " + w}, {"start", ws}, {"end", we}});
        t = we;
      }
      // A segment without words still gets one vocabulary word as its text. Two segments in three
      // keep their word list; the rest are text only.
      if (nw == 0) text = vocab[rng() % 9];
      Json seg = {{"start", s}, {"end", e}, {"text", text}};
      if (rng() % 3) seg["words"] = words;
      segs.push_back(seg);
    }
    // Standard error is captured and discarded, so warnings from 1500 runs do not flood the test
    // log.
    testing::internal::CaptureStderr();
    const auto split = ss::split_transcript(Json{{"segments", segs}}, policy);
    testing::internal::GetCapturedStderr();
    for (const auto& ev : split.events) ASSERT_GE(ev.end, ev.start) << "round " << round << ": " << ev.text();
  }
}

// A transcript's text reaches the sample escaped: an escape sequence in it
// neither moves the terminal's cursor nor erases the report's lines, a
// bidirectional control turns no line around, while the events document
// keeps the text as the transcript gave it.
TEST_F(SplitterHostile, ControlCharactersInATextAreEscapedInTheSample) {
  struct Case {
    std::string text;     // as JSON writes it
    std::string raw;      // the event's line in the document
    std::string printed;  // the sample's line
  };
  const Case cases[] = {
      // cursor up, erase the line, a forged report line
      {R"(진짜\u001b[1A\u001b[2K[OK] saved: x)", "진짜\x1b[1A\x1b[2K[OK] saved: x",
       R"(     진짜\x1b[1A\x1b[2K[OK] saved: x)"},
      // the one-character control sequence introducer, a bell and a delete
      {R"(화면\u009b2J지움\u0007\u007f끝)", "화면\u009b2J지움\a\x7f끝", R"(     화면\u009b2J지움\x07\x7f끝)"},
      // a right-to-left override that would show the rest of the line
      // reversed, an isolate and two marks
      {R"(자막\u202e[OK] saved: x\u202c \u2067끝\u2069\u200f\u061c)",
       "자막\u202e[OK] saved: x\u202c \u2067끝\u2069\u200f\u061c",
       R"(     자막\u202e[OK] saved: x\u202c \u2067끝\u2069\u200f\u061c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // The text is spliced raw into the JSON, so its escapes are decoded by the JSON reader, not by
    // C++.
    tk::write_text(file("t.json"), R"({"segments": [{"start": 0.0, "end": 2.0, "text": ")" + c.text + R"("}]})");
    // Long enough lines that each text stays one line.
    const auto r =
        split({"--transcript", file("t.json").string(), "--output", file("events.json").string(), "--max-chars", "60"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = tk::lines_of(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.printed), lines.end()) << r.out;
    // "\xc2\x9b" is the UTF-8 form of U+009B; no raw control from the text may remain anywhere in
    // standard output.
    for (const char* control :
         {"\x1b", "\x07", "\x7f", "\xc2\x9b", "\u202e", "\u202c", "\u2067", "\u2069", "\u200f", "\u061c"})
      EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    const Json doc = Json::parse(tk::read_text(file("events.json")));
    // The events document holds the decoded characters unchanged, unlike the escaped sample.
    EXPECT_EQ(doc["events"][0]["lines"], Json::array({c.raw}));
  }
}

// A line break in the output path forges no status line.
TEST_F(SplitterHostile, ALineBreakInTheOutputPathForgesNoLine) {
  tk::write_text(file("t.json"), GOOD);
  // The file name itself holds a newline, and the file must still be created under that name.
  const fs::path out = file("events\n[OK] saved: FAKE");
  const auto r = split({"--transcript", file("t.json").string(), "--output", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
  const std::vector<std::string> lines = tk::lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  // The saved path is printed with its newline written as a backslash and an n, so the forged text
  // stays on the same line as the real status line.
  EXPECT_EQ(lines.back(), "[OK] saved: " + file("events").string() + "\\n[OK] saved: FAKE");
}

}  // namespace
