// The hook loaded into a running recogniser (the stand-in), read from the
// process's real standard output as the helper application reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit.hpp"

using namespace quillomark;
using testkit::TempDir;

namespace {

const std::string FINISHED = "[standin] transcription finished; sigpipe=default blocked=no pending=no";

core::ProcessResult transcribe(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"--hook", testkit::lib_path("libwhisper_progress_patch.so").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testkit::run_tool("whisper_standin", argv);
}

std::vector<std::string> percent_lines(const std::vector<int>& percents) {
  std::vector<std::string> lines;
  for (int p : percents) lines.push_back("[PROGRESS] 진행률 " + std::to_string(p) + "%");
  return lines;
}

std::vector<int> range(int from, int to, const std::vector<int>& except = {}) {
  std::vector<int> out;
  for (int p = from; p <= to; ++p)
    if (std::find(except.begin(), except.end(), p) == except.end()) out.push_back(p);
  return out;
}

// Standard error of a hooked run holds only the stand-in's own reports: the
// bar's drawing went to the null device.
void expect_no_drawing(const std::string& err) {
  for (const std::string& line : testkit::lines_of(err)) EXPECT_EQ(line.rfind("[standin] ", 0), 0u) << line;
}

}  // namespace

TEST(ProgressHook, PrintsEachWholePercentOnce) {
  std::vector<int> two_bars = {25, 50, 75, 100, 25, 50, 75, 100};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> percents;
  } cases[] = {
      {"total 500 by 1: 0% after the first step, 101 lines", {"--total", "500"}, range(0, 100)},
      // 29 / 100 * 100 is just below 29, and 58 / 100 * 100 just below 58.
      {"total 100 by 1: 29% and 58% never show", {"--total", "100"}, range(1, 100, {29, 58})},
      {"steps past the total print nothing more", {"--total", "100", "--updates", "130"}, range(1, 100, {29, 58})},
      {"uneven steps skip percents", {"--total", "3", "--step", "1"}, {33, 66, 100}},
      {"no total", {"--updates", "50"}, {}},
      {"a total of zero", {"--total", "0", "--updates", "50"}, {}},
      {"each bar keeps its own last percent", {"--total", "4", "--bars", "2"}, two_bars},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = transcribe(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testkit::lines_of(r.out), percent_lines(c.percents));
    EXPECT_EQ(r.out.empty() ? 0u : r.out.back(), c.percents.empty() ? 0u : '\n');
    expect_no_drawing(r.err);
    EXPECT_EQ(testkit::lines_of(r.err).back(), FINISHED);
  }
}

TEST(ProgressHook, SecondInstallChangesNothing) {
  const auto once = transcribe({"--total", "50"});
  const auto twice = transcribe({"--total", "50", "--installs", "2"});
  ASSERT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_EQ(twice.out, once.out);
  EXPECT_EQ(testkit::lines_of(twice.err),
            (std::vector<std::string>{"[standin] install 1: bar type replaced", "[standin] install 2: bar type unchanged",
                                      FINISHED}));
}

TEST(ProgressHook, ABarWithItsOwnOutputDrawsThere) {
  TempDir tmp;
  const auto r = transcribe({"--total", "4", "--bar-output", (tmp / "bar.txt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::lines_of(r.out), percent_lines({25, 50, 75, 100}));
  const std::string drawn = testkit::read_text(tmp / "bar.txt");
  EXPECT_NE(drawn.find("\r 50%|"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("100%|####################| 4/4 frames"), std::string::npos) << drawn;
  expect_no_drawing(r.err);
}

TEST(ProgressHook, BarsOutsideTheHookAreLeftAlone) {
  // Without the hook, and with a bar type taken before the install, bars
  // draw on standard error as the bar facility does by default and no
  // progress line appears.
  for (const auto& args : {std::vector<std::string>{"--no-hook", "--total", "4"},
                           std::vector<std::string>{"--early-type", "--total", "4"}}) {
    SCOPED_TRACE(args[0]);
    const auto r = transcribe(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("100%|####################| 4/4 frames"), std::string::npos) << r.err;
  }
}

TEST(ProgressHook, ABrokenStandardOutputNeverDisturbsTheHost) {
  // The stand-in keeps SIGPIPE at its default, so a hook that let the
  // signal through would kill it on the first line.
  for (const char* how : {"broken-pipe", "closed"}) {
    SCOPED_TRACE(how);
    const auto r = transcribe({"--total", "200", "--stdout", how});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testkit::lines_of(r.err), (std::vector<std::string>{"[standin] install 1: bar type replaced", FINISHED}));
  }
}

TEST(ProgressHook, AMissingHookLibraryIsReported) {
  TempDir tmp;
  const auto r = testkit::run_tool("whisper_standin", {"--hook", (tmp / "nope.so").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot load the hook"), std::string::npos) << r.err;
}

TEST(ProgressHook, AnUncountableNumberOfUpdatesIsRejected) {
  // The default count is the total over the step; one that no int holds
  // must be a rejected command line, not a silent run of no updates.
  for (const char* total : {"inf", "3e9", "1e300"}) {
    SCOPED_TRACE(total);
    const auto r = transcribe({"--total", total});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("too many updates"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}
