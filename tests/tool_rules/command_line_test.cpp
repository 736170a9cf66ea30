// A command line that holds an option the tool does not know is rejected
// naming that option, whatever else it lacks: a mistyped required option
// must not come back as "required", which sends the user looking for an
// option they did give.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit.hpp"

namespace quillomark {
namespace {

TEST(ToolCommandLines, AnUnknownOptionIsNamedBeforeAMissingRequiredOne) {
  struct Case {
    const char* tool;
    // An option mistyped on a line that lacks a required one, and what
    // the refusal names: the mistyped option and what follows it that the
    // tool takes for no option.
    std::vector<std::string> misspelt;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"silence_detect", {"--adio", "talk.wav"}, "--adio talk.wav"},
      {"chunk_boundary_finder", {"--auditock", "silence.json"}, "--auditock silence.json"},
      {"combined_analyzer", {"--whispr", "transcript.json"}, "--whispr transcript.json"},
      {"subtitle_splitter", {"--transcipt", "transcript.json"}, "--transcipt transcript.json"},
      {"subtitle_injector", {"--sorce-xml", "export.fcpxml"}, "--sorce-xml export.fcpxml"},
      {"fcpxml_injector", {"--source_xml", "export.fcpxml"}, "--source_xml export.fcpxml"},
      {"chapter_exports", {"--fcpxlm", "lecture.fcpxml"}, "--fcpxlm lecture.fcpxml"},
      {"extract_chapter_markers", {"--fcpxml-file", "lecture.fcpxml"}, "--fcpxml-file lecture.fcpxml"},
      // The timeline is taken by place; the output is the one missing.
      {"audio_synth", {"--dialog-only", "mix.fcpxml"}, "--dialog-only"},
      {"fcpauditok", {"--vidio", "talk.mp4"}, "--vidio talk.mp4"},
  };
  for (const Case& c : cases) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> lines = {{{"--bogus"}, "--bogus"},
                                                                                 {c.misspelt, c.named}};
    for (const auto& [args, named] : lines) {
      SCOPED_TRACE(std::string(c.tool) + " " + args.front());
      const core::ProcessResult r = testkit::run_tool(c.tool, args);
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(std::string("usage: ") + c.tool + " [-h]", 0), 0u) << r.err;
      EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
                std::string(c.tool) + ": error: unrecognized arguments: " + named + "\n")
          << r.err;
    }
  }
}

}  // namespace
}  // namespace quillomark
