// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left.
#include <gtest/gtest.h>

#include <string>

#include "testkit.hpp"

namespace {

namespace core = quillomark::core;
namespace testkit = quillomark::testkit;

class ChapterExportsRefusedOutput : public testkit::ToolTest {};

TEST_F(ChapterExportsRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  expect_folder_outputs_refused("chapters.json", [&](const std::string& output) {
    return run("chapter_exports", {"--fcpxml", testkit::fixture("chapters/lecture.fcpxml").string(),
                                   "--chapters-json-out", output, "--emit", "chapters"});
  });
}

}  // namespace
