/*
 * Runs the subtitle_splitter tool as a separate process and checks its command-line behaviour. It
 * covers the report and sample printed on standard output, the events document written with
 * --output, the exit status and error line of each failure, and the help text. Each test builds
 * its transcripts in a fresh temporary folder. splitter() reduces a run to its exit code and its
 * two streams, so expectations compare whole strings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "testkit.hpp"

namespace tk = quillomark::testkit;
using quillomark::core::Json;

namespace {

// The first text begins with a space, which the report's figures show is trimmed: "안녕하세요 여러분"
// counts 9 characters (5, a space and 3), and "반갑습니다" counts 5.
const char* TWO_SEGMENTS = R"({"segments": [
  {"start": 0.0, "end": 2.0, "text": " 안녕하세요 여러분"},
  {"start": 2.5, "end": 5.5, "text": "반갑습니다"}]})";

struct Run {
  int code;
  std::string out, err;
};

Run splitter(const std::vector<std::string>& args) {
  auto r = tk::run_tool("subtitle_splitter", args);
  return {r.exit_code, r.out, r.err};
}

TEST(SubtitleSplitterCli, PrintsTheReportAndSampleWithoutWriting) {
  tk::TempDir dir;
  tk::write_text(dir / "t.json", TWO_SEGMENTS);
  const auto r = splitter({"--transcript", (dir / "t.json").string()});
  // The run passes only --transcript, so nothing may be written and the report is the whole
  // output.
  ASSERT_EQ(r.code, 0) << r.err;
  // The figures trace back to the two segments: 9 and 5 characters give avg 7.0, and durations of
  // 2.0 s and 3.0 s give min 2.00, max 3.00 and avg 2.50.
  EXPECT_EQ(r.out,
            "[INFO] segments parsed; mode=baseline_only\n"
            "\n"
            "[preset] lecture - 강의/세미나 (default, 규칙기반 의미분할 v3)\n"
            "[mode] baseline_only\n"
            "\n"
            "[policy]\n"
            "  max_lines: 2\n"
            "  max_chars_per_line (soft): 20\n"
            "  hard_chars_per_line: 25\n"
            "  max_chars_total: 40 (hard 50)\n"
            "  duration: 1.0s ~ 7.0s\n"
            "\n"
            "[result]\n"
            "  total subtitles: 2\n"
            "  line distribution: {1: 2}\n"
            "  chars: min=5, max=9, avg=7.0\n"
            "  duration: min=2.00s, max=3.00s, avg=2.50s\n"
            "\n"
            "[sample (first 10)]\n"
            "\n"
            "  1. (0.00s ~ 2.00s, 2.00s, 9 chars)\n"
            "     안녕하세요 여러분\n"
            "\n"
            "  2. (2.50s ~ 5.50s, 3.00s, 5 chars)\n"
            "     반갑습니다\n");
  EXPECT_EQ(r.err, "");
  // The temporary folder still holds only t.json, proving the run wrote no file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SubtitleSplitterCli, WarningsAndSampleCounts) {
  tk::TempDir dir;
  tk::write_text(dir / "t.json", TWO_SEGMENTS);
  const std::string t = (dir / "t.json").string();
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::string> present, absent;
  };
  // With events of 2 s and 3 s, a 3.0 s maximum is not exceeded but 2.9 s is exceeded by one
  // event. A 2.5 s minimum is undercut by the 2 s event, while a 2 s minimum is not. --sample -1
  // prints the first event but not the second. For movie, the hard limits 36 and 72 are twice the
  // soft 18 per line and the 36 total.
  const Case cases[] = {
      {{"--max-duration", "3.0"}, {"  duration: 1.0s ~ 3.0s"}, {"  [WARN] max_duration exceeded"}},
      {{"--max-duration", "2.9"}, {"  [WARN] max_duration exceeded: 1 (max 3.00s)"}, {}},
      {{"--min-duration", "2.5"}, {"  [INFO] min_duration under: 1"}, {}},
      {{"--min-duration", "2"}, {"  duration: 2.0s ~ 7.0s"}, {"  [INFO] min_duration under"}},
      {{"--sample", "0"}, {"[sample (first 0)]"}, {"  1. (0.00s ~ 2.00s, 2.00s, 9 chars)"}},
      {{"--sample", "3"}, {"[sample (first 3)]", "  2. (2.50s ~ 5.50s, 3.00s, 5 chars)"}, {}},
      {{"--sample", "-1"}, {"  1. (0.00s ~ 2.00s, 2.00s, 9 chars)"}, {"  2. (2.50s ~ 5.50s, 3.00s, 5 chars)"}},
      {{"--preset", "movie", "--max-chars", "18", "--soft-ratio", "0.5"},
       {"[preset] movie - 영화/드라마 Netflix 한국어 표준 (검증 전)", "  max_chars_per_line (soft): 18",
        "  hard_chars_per_line: 36", "  max_chars_total: 36 (hard 72)"},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--transcript", t};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = splitter(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = tk::lines_of(r.out);
    for (const auto& want : c.present) {
      // Wanted lines must equal a whole output line, while unwanted text is searched as a
      // substring of the entire output.
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    }
    for (const auto& not_want : c.absent) {
      EXPECT_EQ(r.out.find(not_want), std::string::npos) << not_want;
    }
  }
}

TEST(SubtitleSplitterCli, WritesTheEventsDocument) {
  tk::TempDir dir;
  // This transcript checks three things: rounding to three decimals (1.23456 becomes 1.235, giving
  // a duration of 0.765), JSON escaping of quotes, and a long text broken into two lines.
  tk::write_text(dir / "t.json", R"({"segments": [
    {"start": 1.23456, "end": 2.0, "text": "짧은 \"인용\""},
    {"start": 3.0, "end": 8.0, "text": "오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다"}]})");
  // The output's parent folders do not exist yet, so the run must create them.
  const auto out = dir / "new" / "folder" / "events.json";
  const auto r = splitter({"--transcript", (dir / "t.json").string(), "--output", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The save line must follow an empty line and end its own line.
  EXPECT_NE(r.out.find("\n\n[OK] saved: " + out.string() + "\n"), std::string::npos);
  const std::string text = tk::read_text(out);
  // The document ends at its closing brace, with no trailing newline.
  EXPECT_EQ(text.back(), '}');
  // char_count 7 counts the space and both quotes; 30 is the 14 and 16 code points of the two
  // lines, the line break between them not counted.
  EXPECT_EQ(text,
            "{\n"
            "  \"preset\": \"lecture\",\n"
            "  \"mode\": \"baseline_only\",\n"
            "  \"policy\": {\n"
            "    \"max_lines\": 2,\n"
            "    \"max_chars_per_line\": 20,\n"
            "    \"soft_ratio\": 0.8,\n"
            "    \"min_duration_sec\": 1.0,\n"
            "    \"max_duration_sec\": 7.0,\n"
            "    \"merge_gap_threshold_sec\": 0.5\n"
            "  },\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"start\": 1.235,\n"
            "      \"end\": 2.0,\n"
            "      \"duration\": 0.765,\n"
            "      \"lines\": [\n"
            "        \"짧은 \\\"인용\\\"\"\n"
            "      ],\n"
            "      \"text\": \"짧은 \\\"인용\\\"\",\n"
            "      \"char_count\": 7\n"
            "    },\n"
            "    {\n"
            "      \"start\": 3.0,\n"
            "      \"end\": 8.0,\n"
            "      \"duration\": 5.0,\n"
            "      \"lines\": [\n"
            "        \"오늘은 날씨가 정말 좋아서\",\n"
            "        \"우리는 공원에 가기로 했습니다\"\n"
            "      ],\n"
            "      \"text\": \"오늘은 날씨가 정말 좋아서\\n우리는 공원에 가기로 했습니다\",\n"
            "      \"char_count\": 30\n"
            "    }\n"
            "  ]\n"
            "}");

  // No events: an empty list, and a report without figures.
  tk::write_text(dir / "empty.json", R"({"segments": [{"start": 0, "end": 1, "text": "  "}]})");
  // A segment of only spaces yields no event, so the report stops after an empty line distribution
  // and omits the char and duration figures.
  const auto r2 = splitter({"--transcript", (dir / "empty.json").string(), "--output", out.string()});
  ASSERT_EQ(r2.code, 0) << r2.err;
  EXPECT_NE(r2.out.find("  total subtitles: 0\n  line distribution: {}\n\n[sample (first 10)]\n\n[OK]"),
            std::string::npos)
      << r2.out;
  EXPECT_EQ(r2.out.find("chars: min"), std::string::npos);
  EXPECT_EQ(quillomark::core::parse_json(tk::read_text(out))["events"], Json::array());
  EXPECT_NE(tk::read_text(out).find("\"events\": []"), std::string::npos);
}

TEST(SubtitleSplitterCli, FailuresEndWithTheirStatusAndLeaveNoDocument) {
  tk::TempDir dir;
  tk::write_text(dir / "t.json", TWO_SEGMENTS);
  tk::write_text(dir / "noseg.json", R"({"transcription": []})");
  tk::write_text(dir / "bad.json", R"({"segments": [)");
  tk::write_text(dir / "list.json", R"([])");
  tk::write_text(dir / "badtime.json", R"({"segments": [{"text": "가", "start": "x", "end": 1}]})");
  tk::write_text(dir / "keep.json", "old");
  std::filesystem::create_directory(dir / "folder");
  const std::string t = (dir / "t.json").string();
  const std::string keep = (dir / "keep.json").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err_line;  // the "[ERROR] " line, or "" for an untagged description
  };
  // Code 1 is a refused transcript, policy or output; code 2 is a rejected command line, which
  // must print usage. An empty err_line means standard error must be non-empty yet carry no
  // [ERROR] tag.
  const std::vector<Case> cases = {
      {{"--transcript", (dir / "missing.json").string()}, 1,
       "[ERROR] transcript not found: " + (dir / "missing.json").string()},
      // Something that exists but is no file is not "missing".
      {{"--transcript", (dir / "folder").string()}, 1,
       "[ERROR] transcript is not a regular file (폴더): " + (dir / "folder").string()},
      {{"--transcript", (dir / "noseg.json").string()}, 1,
       "[ERROR] transcript 에 segments 배열 필요 (vuzivov_ovi v4 출력 형식)"},
      {{"--transcript", (dir / "badtime.json").string()}, 1, "[ERROR] \"start\""},
      {{"--transcript", (dir / "bad.json").string()}, 1, ""},
      {{"--transcript", (dir / "list.json").string()}, 1, ""},
      {{"--transcript", t, "--max-lines", "0"}, 1, "[ERROR] invalid subtitle policy: max_lines"},
      {{"--transcript", t, "--max-chars", "-3"}, 1, "[ERROR] invalid subtitle policy: max_chars_per_line"},
      {{"--transcript", t, "--soft-ratio", "0"}, 1, "[ERROR] invalid subtitle policy: soft_ratio"},
      // Non-finite numbers are a rejected command line.
      {{"--transcript", t, "--max-duration", "nan"}, 2, ""},
      {{"--transcript", t, "--min-duration", "inf"}, 2, ""},
      {{"--transcript", t, "--output", (dir / "keep.json" / "x.json").string()}, 1, ""},
      {{"--transcript", t, "--preset", "Lecture"}, 2, ""},
      {{"--transcript", t, "--max-lines", "two"}, 2, ""},
      {{"--preset", "lecture"}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Code 1 cases without their own --output get keep.json as the output, so each also proves a
    // failed run leaves an existing file as it was.
    if (c.code == 1 && std::find(args.begin(), args.end(), "--output") == args.end()) {
      args.insert(args.end(), {"--output", keep});
    }
    const auto r = splitter(args);
    // The last argument names the case in failure messages.
    const std::string what = c.args.back();
    EXPECT_EQ(r.code, c.code) << what << "\n" << r.err;
    if (c.code == 2) {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << what;
    } else if (c.err_line.empty()) {
      EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << what << "\n" << r.err;
      EXPECT_FALSE(r.err.empty()) << what;
    } else {
      // rfind at position 0 checks that standard error starts with the expected line.
      EXPECT_EQ(r.err.rfind(c.err_line, 0), 0u) << what << "\n" << r.err;
    }
    // keep.json must still hold "old" after every case, including the one whose output path runs
    // through it as if it were a folder.
    EXPECT_EQ(tk::read_text(dir / "keep.json"), "old") << what;
  }
}

TEST(SubtitleSplitterCli, HelpShowsDescriptionAndPresets) {
  const auto r = splitter({"--help"});
  EXPECT_EQ(r.code, 0);
  // Each string is searched in standard output, so the preset table must keep these exact lines
  // and column spacing.
  for (const char* want : {"자막 분할 (정식). vuzivov_ovi v4 출력 JSON 입력.",
                           "presets:\n  lecture      강의/세미나 (default, 규칙기반 의미분할 v3)\n"
                           "  speech       연설/스피치 (검증 전)\n",
                           "  commercial   광고/여유 (검증 전)\n", "자막 정책 프리셋 (default: lecture)"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
}

}  // namespace
