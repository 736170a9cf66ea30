// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left,
// for the timeline and for the split preview. No output replaces a file an
// option named, though the option was given again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

class InjectorRefusedOutput : public testkit::ToolTest {};

TEST_F(InjectorRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  const fs::path analysis = file("analysis.json");
  write_analysis(analysis, "silence", {{1.0, 8.0}});
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{0.5, 2.25, "안녕하세요 여러분"}});
  expect_folder_outputs_refused("out.fcpxml", [&](const std::string& timeline) {
    return run_injector({"--source-xml", fx("export_25_tc1h.fcpxml").string(), "--analysis-json", analysis.string(),
                         "--output-xml", timeline, "--mode", "marker_only"})
        .result;
  });
  expect_folder_outputs_refused("preview.json", [&](const std::string& preview) {
    return run_injector({"--source-xml", file("no-such.fcpxml").string(), "--output-xml", file("out.fcpxml").string(),
                         "--split-preview-out", preview, "--subtitles-json", transcript.string()})
        .result;
  });
}

// An option given again keeps its last value, but each file it named
// before is the user's too: neither the preview nor the timeline replaces
// one, however the option is spelled, and the refusal is the one a single
// value gets. A value given twice alike runs as it does given once.
TEST_F(InjectorRefusedOutput, AFileAnOptionNamedBeforeItWasGivenAgainIsNeverReplaced) {
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{0.5, 2.25, "안녕하세요 여러분"}});
  const fs::path reviewed = file("reviewed.json");
  write_transcript(reviewed, {{0.5, 2.25, "검수한 자막"}});
  const fs::path source = file("source.fcpxml");
  fs::copy_file(fx("export_25_tc1h.fcpxml"), source);
  const fs::path other = file("other.fcpxml");
  fs::copy_file(fx("export_25_tc1h.fcpxml"), other);
  const fs::path analysis = file("analysis.json");
  write_analysis(analysis, "silence", {{1.0, 8.0}, {12.8, 19.2}});
  const fs::path earlier = file("earlier.json");
  write_analysis(earlier, "silence", {{1.0, 2.0}});
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, R"({"chapters": []})");
  const testkit::UnchangedFiles kept({transcript, reviewed, source, other, analysis, earlier, chapters});
  const std::string same = "[error] 예기치 않은 실패: 출력이 입력 파일과 같음: ";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    fs::path named;  // the file the output would have replaced
  };
  const std::string preview = "--split-preview-out";
  const std::vector<Case> cases = {
      {"the preview, the chapters document named first",
       {preview, chapters.string(), "--chapters", chapters.string(), "--chapters", other.string(), "--subtitles-json",
        transcript.string()},
       chapters},
      {"the same, named with '=' and then by a prefix",
       {preview, chapters.string(), "--chapters=" + chapters.string(), "--chap", other.string(), "--subtitles-json",
        transcript.string()},
       chapters},
      {"the preview, the transcript named first",
       {preview, reviewed.string(), "--subtitles-json", reviewed.string(), "--subtitles-json", transcript.string()},
       reviewed},
      {"the preview, the analysis named first",
       {preview, earlier.string(), "--analysis-json", earlier.string(), "--analysis-json", analysis.string(),
        "--subtitles-json", transcript.string()},
       earlier},
      {"the preview, the timeline named first",
       {preview, other.string(), "--source-xml", other.string(), "--source-xml", source.string(), "--subtitles-json",
        transcript.string()},
       other},
      {"the preview, the output named first",
       {preview, other.string(), "--output-xml", other.string(), "--output-xml", file("out.fcpxml").string(),
        "--subtitles-json", transcript.string()},
       other},
      {"the timeline, the analysis named first",
       {"--source-xml", source.string(), "--analysis-json", earlier.string(), "--analysis-json", analysis.string(),
        "--output-xml", earlier.string(), "--mode", "marker_only"},
       earlier},
      {"the timeline, the chapters document named first",
       {"--source-xml", source.string(), "--chapters", chapters.string(), "--chapters", earlier.string(),
        "--output-xml", chapters.string(), "--mode", "chapter_only"},
       chapters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = run_injector(c.args);
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    EXPECT_EQ(r.lines, std::vector<std::string>{same + c.named.string()});
    EXPECT_EQ(r.result.out, "");
  }
  kept.expect_unchanged();

  // Given twice alike, a value is used as before: the output over the
  // source it repeats included.
  const fs::path written = file("written.json");
  const ToolRun previewed =
      run_injector({preview, written.string(), "--subtitles-json", transcript.string(), "--subtitles-json",
                    transcript.string(), "--chapters", chapters.string(), "--chapters", chapters.string()});
  EXPECT_EQ(previewed.result.exit_code, 0) << previewed.result.err;
  EXPECT_TRUE(fs::exists(written));
  const fs::path replaced = file("replaced.fcpxml");
  fs::copy_file(fx("export_25_tc1h.fcpxml"), replaced);
  const ToolRun marked =
      run_injector({"--source-xml", replaced.string(), "--source-xml", replaced.string(), "--analysis-json",
                    analysis.string(), "--analysis-json", analysis.string(), "--output-xml", replaced.string(),
                    "--output-xml", replaced.string(), "--mode", "marker_only"});
  EXPECT_EQ(marked.result.exit_code, 0) << marked.result.err;
  expect_editor_ready(replaced, fx("export_25_tc1h.fcpxml"), "Lecture", "review");
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
