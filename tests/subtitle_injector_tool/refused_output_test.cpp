// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;

class InjectorRefusedOutput : public testkit::ToolTest {
 protected:
  void SetUp() override {
    tooltest::install_template(home());
    fs::copy_file(testkit::fixture("subtitle_injector_tool/single_clip_2997.fcpxml"), file("src.fcpxml"));
    testkit::write_text(file("events.json"), R"({"events": [{"start": 0.5, "end": 2.0, "lines": ["가나"]}]})");
  }
};

TEST_F(InjectorRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  core::ProcessOptions opts;
  opts.timeout = std::chrono::seconds(30);
  expect_folder_outputs_refused("out.fcpxml", [&](const std::string& output) {
    return run("subtitle_injector",
               {"--source-xml", file("src.fcpxml").string(), "--transcript", file("events.json").string(),
                "--clip-name", "c", "--output", output},
               opts);
  });
}

}  // namespace
}  // namespace quillomark::subtitle_injector
