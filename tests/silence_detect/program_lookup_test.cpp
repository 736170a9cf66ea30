// silence_detect's ffmpeg found through a relative PATH entry ("bin", or
// an empty entry for the folder the tool was started in) where /proc is not
// mounted (a chroot, a minimal container): ffmpeg then starts in the work
// folder the run holds, and must still be the one found from the folder the
// tool was started in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "audio_kit.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

namespace fs = std::filesystem;

class ProgramLookup : public testkit::ToolTest {};

TEST_F(ProgramLookup, AnFfmpegFoundThroughARelativePathEntryRunsWithoutProc) {
  const std::optional<fs::path> real = core::which("ffmpeg");
  ASSERT_TRUE(real.has_value()) << "ffmpeg is not on PATH";
  fs::create_directories(file("bin"));
  for (const fs::path& at : {file("bin") / "ffmpeg", file("ffmpeg")})
    testkit::write_script(at, "exec " + testkit::shell_word(real->string()) + " \"$@\"");
  testkit::write_wav16(file("speech.wav"), 16000, 1, testkit::designed_audio(16000, 1, 5.0, test::TWO_PHRASES));
  struct Case {
    const char* what;
    const char* path;
  };
  const Case cases[] = {
      {"a relative entry", "bin"},
      {"an empty entry", ":/nonexistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file("out.json"));
    core::ProcessOptions opts;
    opts.cwd = scratch();
    opts.env = {{"PATH", c.path}};
    std::string why;
    const std::optional<core::ProcessResult> r = testkit::run_without_proc(
        [&] {
          return run("silence_detect", {"--audio", "speech.wav", "--output", "out.json", "--no-auto-threshold"}, opts);
        },
        why);
    if (!r) GTEST_SKIP() << why;
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_NE(r->out.find("[DONE] out.json\n"), std::string::npos) << r->out;
    EXPECT_TRUE(fs::is_regular_file(file("out.json")));
  }
}

}  // namespace
}  // namespace quillomark::silence_detect
