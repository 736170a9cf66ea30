// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testkit.hpp"

namespace {

namespace tk = quillomark::testkit;
namespace core = quillomark::core;

class AnalyzerRefusedOutput : public tk::ToolTest {};

TEST_F(AnalyzerRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  tk::write_text(file("whisper.json"), R"({"audio_duration_sec": 5,
    "segments": [{"start": 1.0, "end": 2.0, "text": "가나"}, {"start": 2.15, "end": 3.0, "text": "다"}]})");
  tk::write_text(file("auditok.json"),
                 R"({"audio_path": "", "silences": [{"start": 0.0, "end": 0.5}, {"start": 3.5, "end": 4.0}]})");
  core::ProcessOptions opts;
  opts.timeout = std::chrono::seconds(60);
  expect_folder_outputs_refused("smartcut.json", [&](const std::string& output) {
    return run(
        "combined_analyzer",
        {"--whisper", file("whisper.json").string(), "--auditok", file("auditok.json").string(), "--out", output},
        opts);
  });
}

}  // namespace
