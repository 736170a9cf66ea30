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

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
