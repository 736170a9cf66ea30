// Where a run writes its self-check report: the work folder that the
// environment names, held to the shared folder's rules, so that what other
// programs do in the machine's shared work folder never reaches a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/work_folder.hpp"
#include "fcpxml_injector/modes/finishing.hpp"
#include "hostile_kit.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

// Another program at work in the machine's shared work folder: it rewrites
// the self-check report there, as fast as it can, for as long as the
// object lives. Afterwards the path holds what it held before (the same
// bytes, or nothing) and a folder it had to make is removed, so it leaves
// nothing of its own. Throws core::WorkFolderRefused when the shared folder
// is not this user's to use.
class SharedReportRewriter {
 public:
  SharedReportRewriter() : made_folder_(!fs::exists(folder_)) {
    core::private_work_folder(folder_, true);
    if (fs::exists(report_)) before_ = testkit::read_text(report_);
    thread_ = std::thread([this] {
      while (!stop_) {
        // Truncated, then written: a reader may find it empty or whole.
        std::ofstream(report_, std::ios::trunc) << R"({"titles": 99, "mode": "someone else's"})";
        ++rewrites_;
      }
    });
  }
  ~SharedReportRewriter() {
    stop_ = true;
    thread_.join();
    std::error_code ec;
    if (before_) {
      testkit::write_text(report_, *before_);
    } else {
      fs::remove(report_, ec);
    }
    if (made_folder_) fs::remove(folder_, ec);  // only when empty
  }
  SharedReportRewriter(const SharedReportRewriter&) = delete;
  SharedReportRewriter& operator=(const SharedReportRewriter&) = delete;

  long rewrites() const { return rewrites_; }

 private:
  const fs::path folder_{core::WORK_FOLDER};
  const fs::path report_ = selfcheck_report_path(folder_);
  const bool made_folder_;
  std::optional<std::string> before_;
  std::atomic<bool> stop_{false};
  std::atomic<long> rewrites_{0};
  std::thread thread_;
};

// The runs that once read another program's report (or found none) while
// it rewrote the shared one: each reads its own, whole.
TEST(WorkFolder, RunsReadTheirOwnReportWhileAnotherProgramRewritesTheSharedOne) {
  testkit::TempDir dir;
  const fs::path analysis = dir / "analysis.json";
  write_analysis(analysis, "silence", {{1.0, 8.0}});
  std::optional<SharedReportRewriter> rewriter;
  try {
    rewriter.emplace();
  } catch (const core::WorkFolderRefused& e) {
    // No variable can stand in for the default this checks.
    GTEST_SKIP() << "checks the shared work folder, which is not this account's to use; run it as the account that "
                    "made that folder, or once that account has removed it ("
                 << e.what() << ")";
  }
  while (rewriter->rewrites() == 0) std::this_thread::yield();
  struct Case {
    std::string mode;
    std::string report;
  };
  const Case cases[] = {
      {"marker_only", R"({"titles": 2, "dur_bad": 0, "off_bad": 0, "seq_fd": "1/25", "violations": [], )"
                      R"("struct_bad": 0, "mode": "marker_only"})"},
      // The cut keeps 1-8 s, and one of the two titles with it.
      {"auto_cut", R"({"titles": 1, "dur_bad": 0, "off_bad": 0, "seq_fd": "1/25", "violations": [], )"
                   R"("struct_bad": 0, "mode": "auto_cut"})"},
      {"marker_only", R"({"titles": 2, "dur_bad": 0, "off_bad": 0, "seq_fd": "1/25", "violations": [], )"
                      R"("struct_bad": 0, "mode": "marker_only"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path out = dir / (c.mode + ".fcpxml");
    const ToolRun r = run_injector({"--source-xml", fx("export_25_tc1h.fcpxml").string(), "--analysis-json",
                                    analysis.string(), "--output-xml", out.string(), "--mode", c.mode});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    EXPECT_EQ(r.selfcheck_report, std::optional<std::string>(c.report));
    EXPECT_TRUE(fs::exists(out));
  }
  EXPECT_GT(rewriter->rewrites(), 1);
}

// A work folder the run must not use is said on the self-check's error
// line; the timeline is written all the same, and nothing goes into the
// folder.
TEST(WorkFolder, OneTheRunMustNotUseIsSaidAndTheTimelineStillWritten) {
  testkit::TempDir dir;
  const fs::path analysis = dir / "analysis.json";
  write_analysis(analysis, "silence", {{1.0, 8.0}});
  const fs::path folders = dir / "work folders";
  for (const testkit::RefusedWorkFolder& row : testkit::make_refused_work_folders(folders)) {
    SCOPED_TRACE(row.what);
    const fs::path out = dir / "out.fcpxml";
    fs::remove(out);
    core::ProcessOptions opts;
    opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), row.folder});
    opts.cwd = folders;
    const core::ProcessResult r =
        testkit::run_tool(TOOL,
                          {"--source-xml", fx("export_25_tc1h.fcpxml").string(), "--analysis-json", analysis.string(),
                           "--output-xml", out.string(), "--mode", "marker_only"},
                          opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\n[selfcheck.error] " + row.message + row.folder + row.way_on + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("[selfcheck] "), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(out));
    testkit::expect_nothing_behind(row);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
