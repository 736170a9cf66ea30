// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left,
// for the timeline and for the split preview.
#include <gtest/gtest.h>

#include <string>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

class InjectorRefusedOutput : public testkit::ToolTest {};

TEST_F(InjectorRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  const fs::path analysis = file("analysis.json");
  write_analysis(analysis, "silence", {{1.0, 8.0}});
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{0.5, 2.25, "안녕하세요 여러분"}});
  struct Case {
    std::string output;
    std::vector<std::string> args;
  };
  for (const char* end : {"/", "/.", "/.."}) {
    const std::string timeline = file("new").string() + "/out.fcpxml" + end;
    const std::string preview = file("new").string() + "/preview.json" + end;
    const Case cases[] = {
        {timeline,
         {"--source-xml", fx("export_25_tc1h.fcpxml").string(), "--analysis-json", analysis.string(), "--output-xml",
          timeline, "--mode", "marker_only"}},
        {preview,
         {"--source-xml", file("no-such.fcpxml").string(), "--output-xml", file("out.fcpxml").string(),
          "--split-preview-out", preview, "--subtitles-json", transcript.string()}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.output);
      const ToolRun r = run_injector(c.args);
      EXPECT_NE(r.result.exit_code, 0) << r.result.err;
      EXPECT_NE(r.result.err.find("출력 경로가 일반 파일이 아님 (폴더): " + c.output), std::string::npos)
          << r.result.err;
      EXPECT_FALSE(fs::exists(file("new")));
    }
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
