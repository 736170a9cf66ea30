// A quick writer run again and again while another thread swaps its output's
// folder with a link to its input's folder: whatever the moment the swap
// lands, the input is never replaced and no temporary file is left anywhere.
// QM_RACE_RUNS sets the number of runs (a few dozen by default; bench/core
// runs hundreds).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testkit.hpp"

namespace {

namespace testkit = quillomark::testkit;
namespace fs = std::filesystem;
using testkit::names_in;

// The input, named as the output is: once the output's folder is a link to
// the input's, the output's path names the input.
constexpr const char* TIMELINE = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="1001/30000s"/>
    <asset id="r2" start="0s" duration="60s"/>
  </resources>
  <library><event name="e"><project name="p">
    <sequence format="r1" duration="60s">
      <spine>
        <asset-clip ref="r2" offset="0s" start="0s" duration="60s">
          <chapter-marker start="0s" duration="1001/30000s" value="one"/>
          <chapter-marker start="30s" duration="1001/30000s" value="two"/>
        </asset-clip>
      </spine>
    </sequence>
  </project></event></library>
</fcpxml>
)";

int race_runs() {
  const char* wanted = std::getenv("QM_RACE_RUNS");
  const int runs = wanted ? std::atoi(wanted) : 0;
  return runs > 0 ? runs : 30;
}

TEST(OutputFolderRace, AnInputIsNeverReplacedThroughASwappedOutputFolder) {
  testkit::TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  const fs::path input = dir / "src" / "chapters.json";
  testkit::write_text(input, TIMELINE);
  testkit::write_text(dir / "out" / "chapters.json", R"({"chapters": []})");
  fs::create_symlink("src", dir / "swap");
  struct stat before {};
  ASSERT_EQ(::stat(input.c_str(), &before), 0);

  // "out" is the folder or the link to src/ by turns, never missing.
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done.load()) {
      ::renameat2(AT_FDCWD, (dir / "out").c_str(), AT_FDCWD, (dir / "swap").c_str(), RENAME_EXCHANGE);
      std::this_thread::yield();
    }
  });
  const int runs = race_runs();
  int written = 0;
  for (int i = 0; i < runs; ++i) {
    const auto r = testkit::run_tool("extract_chapter_markers", {"--fcpxml", input.string(), "--chapters-json",
                                                                 (dir / "out" / "chapters.json").string()});
    ASSERT_FALSE(r.timed_out);
    // Read through the link, or refused as the input: a failure, never a crash.
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.err;
    written += r.exit_code == 0;
    ASSERT_EQ(testkit::read_text(input), TIMELINE) << "run " << i << " replaced its input";
  }
  done.store(true);
  swapper.join();
  std::printf("[ INFO ] %d runs, %d written\n", runs, written);

  struct stat after {};
  ASSERT_EQ(::stat(input.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  const fs::path folder = fs::is_symlink(dir / "out") ? dir / "swap" : dir / "out";
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"chapters.json"});
  EXPECT_EQ(names_in(dir / "src"), std::vector<std::string>{"chapters.json"});
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out", "src", "swap"}));
}

}  // namespace
