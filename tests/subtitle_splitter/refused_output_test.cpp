// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testkit.hpp"

namespace {

namespace tk = quillomark::testkit;
namespace core = quillomark::core;

class SplitterRefusedOutput : public tk::ToolTest {};

TEST_F(SplitterRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  tk::write_text(file("t.json"), R"({"segments": [{"start": 0.0, "end": 2.0, "text": "안녕하세요 여러분"}]})");
  core::ProcessOptions opts;
  opts.timeout = std::chrono::seconds(30);
  expect_folder_outputs_refused("events.json", [&](const std::string& output) {
    return run("subtitle_splitter", {"--transcript", file("t.json").string(), "--output", output}, opts);
  });
}

}  // namespace
