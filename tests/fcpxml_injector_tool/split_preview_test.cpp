// The subtitle split preview end to end: the transcript split as a subtitle
// run would split it, written as one JSON line for the review, without
// opening any timeline.
#include <gtest/gtest.h>

#include <chrono>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

class SplitPreview : public ToolTest {
 protected:
  // The preview is written one folder down, so removing that folder before a case clears an
  // earlier preview without touching the transcripts written beside it.
  fs::path preview() const { return file("review/preview.json"); }
  // Neither path exists: the preview never opens them.
  ToolRun run(const std::vector<std::string>& more) const {
    // The timeline paths name files the test never creates; the preview options come first and
    // each case's own options are appended after them.
    std::vector<std::string> args = {"--source-xml", file("no-such.fcpxml").string(), "--output-xml",
                                     file("no-such-folder/out.fcpxml").string(), "--split-preview-out",
                                     preview().string()};
    args.insert(args.end(), more.begin(), more.end());
    return run_injector(args);
  }
};

// Each case checks three outputs of a preview run: one summary line on standard output, an empty
// standard error, and the preview file compared byte for byte, including how times are written
// (2.25, 3.0, and full double precision at split points).
TEST_F(SplitPreview, WritesTheEventsAsASubtitleRunWouldSplitThem) {
  const fs::path plain = file("plain.json");
  write_transcript(plain, {{0.5, 2.25, "안녕하세요 여러분"},
                           {3.0, 4.7, "오늘은 자막을 나누는 방법을 함께 천천히 살펴보겠습니다"}});
  const fs::path worded = file("worded.json");
  // A segment carrying word timings; the preview reports word_matching for it, while transcripts
  // without words report baseline_only.
  write_transcript(worded, {{1.0, 2.5, "첫 자막", {{" 첫", 1.0, 1.4}, {" 자막", 1.6, 2.5}}}});
  const fs::path empty = file("empty.json");
  // An empty segment list still yields a preview, with events=0 and an empty "segments" array.
  testkit::write_text(empty, R"({"segments": []})");
  struct Case {
    std::vector<std::string> args;
    std::string line;      // on standard output
    std::string document;  // to the byte
  };
  // The first case passes --validate-only, a unified mode and --apply-silence-cut, yet its preview
  // still shows the lecture preset and baseline_only. In the second case, the limit of one line
  // splits the 3.0 to 4.7 s event into three pieces that share their boundary times exactly, so
  // together they cover 3.0 to 4.7 with no gap.
  const std::vector<Case> cases = {
      // Two display lines of one event are joined by a blank; Korean as it is.
      {{"--subtitles-json", plain.string(), "--validate-only", "--mode", "unified", "--apply-silence-cut"},
       "[split-preview] mode=baseline_only, events=2",
       R"({"presplit": true, "preset": "lecture", "split_mode": "baseline_only", "segments": [)"
       R"({"start": 0.5, "end": 2.25, "text": "안녕하세요 여러분"}, )"
       R"({"start": 3.0, "end": 4.7, "text": "오늘은 자막을 나누는 방법을 함께 천천히 살펴보겠습니다"}]})"},
      // Another preset and one line per subtitle: the long sentence in three,
      // at unrounded times.
      {{"--subtitles-json", plain.string(), "--subtitle-preset", "movie", "--subtitle-max-lines", "1"},
       "[split-preview] mode=baseline_only, events=4",
       R"({"presplit": true, "preset": "movie", "split_mode": "baseline_only", "segments": [)"
       R"({"start": 0.5, "end": 2.25, "text": "안녕하세요 여러분"}, )"
       R"({"start": 3.0, "end": 3.452216748768473, "text": "오늘은 자막을"}, )"
       R"({"start": 3.452216748768473, "end": 4.055172413793104, "text": "나누는 방법을 함께"}, )"
       R"({"start": 4.055172413793104, "end": 4.7, "text": "천천히 살펴보겠습니다"}]})"},
      {{"--subtitles-json", worded.string()}, "[split-preview] mode=word_matching, events=1",
       R"({"presplit": true, "preset": "lecture", "split_mode": "word_matching", "segments": [)"
       R"({"start": 1.0, "end": 2.5, "text": "첫 자막"}]})"},
      {{"--subtitles-json", empty.string()}, "[split-preview] mode=baseline_only, events=0",
       R"({"presplit": true, "preset": "lecture", "split_mode": "baseline_only", "segments": []})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Clearing the review folder first makes the comparison below check what this case wrote, not
    // the previous case's preview.
    fs::remove_all(preview().parent_path());
    const ToolRun r = run(c.args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.result.out, c.line + "\n");
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(testkit::read_text(preview()), c.document);
    // No self-check report is produced for a preview run.
    EXPECT_FALSE(r.selfcheck_report);
    // The folder named in the output path must still not exist, so the preview created nothing for
    // the timeline output.
    EXPECT_FALSE(fs::exists(file("no-such-folder")));
  }
}

// The preview opens no timeline and writes no new one, so it asks for
// neither; every other form of the command line still needs both.
TEST_F(SplitPreview, NeedsNeitherTheTimelineNorAnOutput) {
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{0.5, 2.0, "자막"}});
  const std::string src = fx("tool_2398.fcpxml").string();
  const std::string out = file("out.fcpxml").string();
  // Each entry is added to a bare preview run: the empty entry gives neither timeline path, the
  // others give one of them, and the marker_only entry shows that a mode does not change the
  // preview's split_mode.
  const std::vector<std::vector<std::string>> previews = {
      {},
      {"--source-xml", src},
      {"--output-xml", out},
      {"--validate-only", "--mode", "marker_only"},
  };
  for (const auto& more : previews) {
    SCOPED_TRACE(testing::PrintToString(more));
    fs::remove_all(preview().parent_path());
    std::vector<std::string> args = {"--split-preview-out", preview().string(), "--subtitles-json",
                                     transcript.string()};
    args.insert(args.end(), more.begin(), more.end());
    const ToolRun r = run_injector(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.result.out, "[split-preview] mode=baseline_only, events=1\n");
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(testkit::read_text(preview()),
              R"({"presplit": true, "preset": "lecture", "split_mode": "baseline_only", "segments": [)"
              R"({"start": 0.5, "end": 2.0, "text": "자막"}]})");
    EXPECT_FALSE(r.selfcheck_report);
    // The file named by --output-xml is never created when a preview path is given.
    EXPECT_FALSE(fs::exists(out));
  }
  struct Refused {
    std::vector<std::string> args;
    std::string missing;
  };
  // Without --split-preview-out the usual required arguments apply: exit code 2, a usage line, and
  // the missing options listed in order. The first run lacks both options, the second lacks only
  // the source even in subtitle mode, and the third lacks the output even with --validate-only.
  const std::vector<Refused> refused = {
      {{"--subtitles-json", transcript.string()}, "--source-xml, --output-xml"},
      {{"--subtitles-json", transcript.string(), "--mode", "subtitle", "--output-xml", out}, "--source-xml"},
      {{"--source-xml", src, "--validate-only"}, "--output-xml"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = run_injector(c.args);
    EXPECT_EQ(r.result.exit_code, 2);
    // rfind with position 0 returns 0 only when standard error begins with the usage text.
    EXPECT_EQ(r.result.err.rfind("usage: fcpxml_injector [-h] --source-xml SOURCE_XML ", 0), 0u) << r.result.err;
    EXPECT_NE(r.result.err.find("fcpxml_injector: error: the following arguments are required: " + c.missing + "\n"),
              std::string::npos)
        << r.result.err;
    EXPECT_EQ(r.result.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

// Every failure exits with 1, prints exactly one line and nothing on standard output, and leaves
// the earlier preview's text untouched.
TEST_F(SplitPreview, ATranscriptItCannotSplitLeavesTheLastPreview) {
  const fs::path good = file("good.json");
  write_transcript(good, {{0.5, 2.0, "자막"}});
  const fs::path malformed = file("malformed.json");
  testkit::write_text(malformed, "{\"segments\": [");
  const fs::path no_start = file("no_start.json");
  testkit::write_text(no_start, R"({"segments": [{"end": 2.0, "text": "시작 없음"}]})");
  const fs::path fifo = file("fifo");
  testkit::make_fifo(fifo);
  // The preview is seeded with known text, so a case that wrote anything, even an empty file,
  // would change it.
  fs::create_directories(preview().parent_path());
  testkit::write_text(preview(), "earlier preview");
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the only line's start
  };
  // The first case gives no transcript at all; the others give an unknown preset, truncated JSON,
  // a segment without "start", a path that does not exist, and a named pipe. Only each line's
  // start is compared, since the rest of most messages is not fixed here.
  const std::vector<Case> cases = {
      {{}, "[error] --split-preview-out 은 --subtitles-json 필요"},
      {{"--subtitles-json", good.string(), "--subtitle-preset", "nope"},
       "[error] split preview 실패: unknown preset: 'nope'. available: ['commercial', 'custom', "},
      {{"--subtitles-json", malformed.string()}, "[error] split preview 실패: "},
      {{"--subtitles-json", no_start.string()}, "[error] split preview 실패: missing key 'start'"},
      {{"--subtitles-json", file("missing.json").string()}, "[error] split preview 실패: "},
      {{"--subtitles-json", fifo.string()}, "[error] split preview 실패: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Opening a named pipe for reading can wait for a writer, so the run must also return within
    // 30 seconds.
    const auto began = std::chrono::steady_clock::now();
    const ToolRun r = run(c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    // Asserted so that lines[0] below is read only when exactly one line exists.
    ASSERT_EQ(r.lines.size(), 1u) << r.result.err;
    EXPECT_EQ(r.lines[0].rfind(c.line, 0), 0u) << r.lines[0];
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(testkit::read_text(preview()), "earlier preview");
  }
}

// The preview replaces no file that an option of its command line names,
// whether the run reads it or not: each is refused with the line the
// injector gives a timeline's output over one of its inputs, and left as it
// was, as is a folder.
TEST_F(SplitPreview, APreviewPathThatIsNoPlainFileOrANamedFileIsLeftAlone) {
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{0.5, 2.0, "자막"}});
  const fs::path source = file("source.fcpxml");
  fs::copy_file(fx("tool_5994.fcpxml"), source);
  const fs::path output = file("out.fcpxml");
  testkit::write_text(output, "an earlier result");
  const fs::path analysis = file("analysis.json");
  write_analysis(analysis, "silence", {{1.0, 8.0}});
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, R"({"chapters": []})");
  const fs::path linked = file("linked.json");
  fs::create_symlink(analysis, linked);
  const fs::path folder = file("folder");
  fs::create_directories(folder);
  // The protected paths, including the link and the folder, are recorded here and compared by
  // expect_unchanged() after every run below.
  const testkit::UnchangedFiles kept({transcript, source, output, analysis, chapters, linked, folder});
  // Every case passes the same five options, so each preview target is a file that some option
  // names.
  const std::vector<std::string> named = {"--source-xml",     source.string(),    "--output-xml", output.string(),
                                          "--analysis-json",  analysis.string(),  "--chapters",   chapters.string(),
                                          "--subtitles-json", transcript.string()};
  struct Case {
    fs::path target;
    std::string line;
  };
  // Both messages share the prefix of an unexpected failure. The same-file message gives the path
  // as typed, so the linked case reports the link rather than the analysis file it leads to.
  const std::string refused = "[error] 예기치 않은 실패: ";
  const std::string same = refused + "출력이 입력 파일과 같음: ";
  const std::vector<Case> cases = {
      {transcript, same + transcript.string()},
      {source, same + source.string()},
      {output, same + output.string()},
      {analysis, same + analysis.string()},
      {chapters, same + chapters.string()},
      // the file a link leads to is the file the option names
      {linked, same + linked.string()},
      {folder, refused + "출력 경로가 일반 파일이 아님 (폴더): " + folder.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    // The preview path comes first, then all the named options.
    std::vector<std::string> args = {"--split-preview-out", c.target.string()};
    args.insert(args.end(), named.begin(), named.end());
    const ToolRun r = run_injector(args);
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(r.result.out, "");
  }
  // Each option alone protects its file too: the analysis beside nothing
  // but the transcript it needs.
  const ToolRun r = run_injector({"--split-preview-out", analysis.string(), "--analysis-json", analysis.string(),
                                  "--subtitles-json", transcript.string()});
  EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
  EXPECT_EQ(r.lines, std::vector<std::string>{same + analysis.string()});
  kept.expect_unchanged();
  // The folder stays empty, so nothing was written inside it in place of the refused path.
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
