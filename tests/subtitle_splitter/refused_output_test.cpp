// An output whose name names a folder ("out/", "out/.", "out/..") is
// refused before anything is made for it: no folder of its path is left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testkit.hpp"

namespace {

namespace tk = quillomark::testkit;
namespace core = quillomark::core;
namespace fs = std::filesystem;

class SplitterRefusedOutput : public tk::ToolTest {};

TEST_F(SplitterRefusedOutput, ANameThatNamesAFolderMakesNoFolder) {
  tk::write_text(file("t.json"), R"({"segments": [{"start": 0.0, "end": 2.0, "text": "안녕하세요 여러분"}]})");
  for (const char* end : {"/", "/.", "/.."}) {
    const std::string output = file("new").string() + "/events.json" + end;
    SCOPED_TRACE(output);
    core::ProcessOptions opts;
    opts.timeout = std::chrono::seconds(30);
    const core::ProcessResult r =
        run("subtitle_splitter", {"--transcript", file("t.json").string(), "--output", output}, opts);
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("출력 경로가 일반 파일이 아님 (폴더): " + output), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("new")));
  }
}

}  // namespace
