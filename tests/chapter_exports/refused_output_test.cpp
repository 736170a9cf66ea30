// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left.
#include <gtest/gtest.h>

#include <string>

#include "testkit.hpp"

namespace {

namespace core = quillomark::core;
namespace testkit = quillomark::testkit;
namespace fs = std::filesystem;

class ChapterExportsRefusedOutput : public testkit::ToolTest {};

TEST_F(ChapterExportsRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  for (const char* end : {"/", "/.", "/.."}) {
    const std::string output = file("new").string() + "/chapters.json" + end;
    SCOPED_TRACE(output);
    const core::ProcessResult r =
        run("chapter_exports", {"--fcpxml", testkit::fixture("chapters/lecture.fcpxml").string(), "--chapters-json-out",
                                output, "--emit", "chapters"});
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("출력 경로가 일반 파일이 아님 (폴더): " + output), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("new")));
  }
}

}  // namespace
