// The finish's grid self-check, in process: its verdict line, its report
// on one line in an owner-only work folder, and a failure that never stops
// the run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/work_folder.hpp"
#include "fcpxml_injector/modes/finishing.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

namespace fs = std::filesystem;

std::string timeline(const std::string& title_duration) {
  return "<fcpxml version=\"1.11\"><resources><format id=\"r1\" frameDuration=\"1001/30000s\"/>"
         "<asset id=\"r2\" start=\"0s\" duration=\"3600s\" hasVideo=\"1\" format=\"r1\"/>"
         "<effect id=\"r3\" name=\"Basic Title\" uid=\"t.moti\"/></resources>"
         "<library><event name=\"e\"><project name=\"p\"><sequence format=\"r1\" duration=\"300300/30000s\" "
         "tcStart=\"0s\"><spine><asset-clip ref=\"r2\" offset=\"0s\" name=\"a\" start=\"0s\" duration=\"300300/30000s\">"
         "<title ref=\"r3\" lane=\"1\" offset=\"30030/30000s\" name=\"t\" start=\"0s\" duration=\"" +
         title_duration + "\"/></asset-clip></spine></sequence></project></event></library></fcpxml>";
}

// A run over `xml` whose lines are kept.
struct CheckedRun {
  RunContext run;
  tooltest::CapturedStream log;
  explicit CheckedRun(const std::string& xml) {
    run.doc = core::parse_xml_memory(xml);
    run.args.mode = RunMode::marker_only;
    run.st.log = log.stream();
  }
  std::string lines() const { return log.text(); }
};

TEST(SelfCheck, VerdictAndReport) {
  struct Case {
    std::string xml;
    std::string line;
    std::string report;
  };
  const std::vector<Case> cases = {
      {timeline("60060/30000s"), "[selfcheck] titles=1 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS\n",
       R"({"titles": 1, "dur_bad": 0, "off_bad": 0, "seq_fd": "1001/30000", "violations": [], "struct_bad": 0, )"
       R"("mode": "marker_only"})"},
      // A duration off the frame grid is a finding, not a failure; the line
      // names the first title found and where it shows.
      {timeline("1/30s"),
       "[selfcheck] titles=1 dur_bad=1 off_bad=0 seq_fd=1001/30000 FAIL (첫 위반: #1 't', 타임라인 1.001s, dur)\n",
       R"({"titles": 1, "dur_bad": 1, "off_bad": 0, "seq_fd": "1001/30000", "violations": [{"axis": "dur", )"
       R"("idx": 1, "value": "1/30s", "frames": 0.999}], "struct_bad": 0, "mode": "marker_only"})"},
      {"<fcpxml version=\"1.11\"><library/></fcpxml>",
       "[selfcheck] titles=0 dur_bad=0 off_bad=0 seq_fd=no-sequence PASS\n",
       R"({"titles": 0, "dur_bad": 0, "off_bad": 0, "seq_fd": "no-sequence", "violations": [], "struct_bad": 0, )"
       R"("mode": "marker_only"})"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    const fs::path folder = dir / "quillomark";
    CheckedRun checked(c.xml);
    detail::run_self_check(checked.run, folder);
    EXPECT_EQ(checked.lines(), c.line);
    EXPECT_EQ(testkit::read_text(folder / SELFCHECK_FILE), c.report);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

// The report is the user's alone (0600, no ACL of its own) however the
// work folder is shared: rewritten over one an earlier run left writable by
// the group, under a desktop's umask of 002 and a default ACL whose mask
// takes another account's write away (where ACLs can be set here).
TEST(SelfCheck, TheReportIsTheUsersAlone) {
  testkit::TempDir dir;
  const fs::path folder = dir / "quillomark";
  core::private_work_folder(folder, true);
  const fs::path report = folder / SELFCHECK_FILE;
  testkit::write_text(report, "an earlier run's");
  ASSERT_EQ(::chmod(report.c_str(), 0664), 0);
  const std::string another = std::to_string(::geteuid() == 65534 ? 65533 : 65534);
  if (!core::which("setfacl") ||
      core::run_process({"setfacl", "-m", "d:u:" + another + ":rwx,d:m::rx", folder.string()}).exit_code != 0)
    std::printf("[ SKIPPED ] the default ACL: needs setfacl and a temporary folder that keeps ACLs\n");
  CheckedRun checked(timeline("60060/30000s"));
  const mode_t before = ::umask(002);
  detail::run_self_check(checked.run, folder);
  ::umask(before);
  EXPECT_EQ(checked.lines().rfind("[selfcheck] ", 0), 0u) << checked.lines();
  struct stat st {};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_LT(::getxattr(report.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "an ACL of its own";
}

TEST(SelfCheck, AFolderItMustNotUseIsReportedAndNothingIsWritten) {
  testkit::TempDir dir;
  const fs::path real = dir / "real";
  fs::create_directories(real);
  const fs::path link = dir / "link";
  fs::create_directory_symlink(real, link);
  const fs::path open_to_all = dir / "open";
  fs::create_directories(open_to_all);
  fs::permissions(open_to_all, fs::perms::all);
  const fs::path a_file = dir / "file";
  testkit::write_text(a_file, "x");
  for (const fs::path& folder : {link, open_to_all, a_file}) {
    CheckedRun checked(timeline("60060/30000s"));
    detail::run_self_check(checked.run, folder);
    const std::string lines = checked.lines();
    EXPECT_EQ(lines.rfind("[selfcheck.error] ", 0), 0u) << lines;
    EXPECT_EQ(lines.find("[selfcheck] "), std::string::npos) << lines;
  }
  EXPECT_TRUE(fs::is_empty(real));
  EXPECT_TRUE(fs::is_empty(open_to_all));

  // A report path that holds one of the run's inputs, or a special file,
  // is left as it is.
  const fs::path folder = dir / "private";
  core::private_work_folder(folder, true);
  const fs::path report = folder / SELFCHECK_FILE;
  for (const char* input : {"analysis", "source", "fifo"}) {
    SCOPED_TRACE(input);
    fs::remove(report);
    CheckedRun checked(timeline("60060/30000s"));
    if (std::string(input) == "fifo") {
      testkit::make_fifo(report);
    } else {
      testkit::write_text(report, "the run's input");
      // As the command line hands the run what its options named.
      const std::string option = std::string(input) == "source" ? "--source-xml" : "--analysis-json";
      checked.run.args.inputs.add(option, report.string(), true);
    }
    detail::run_self_check(checked.run, folder);
    const std::string lines = checked.lines();
    EXPECT_EQ(lines.rfind("[selfcheck.error] ", 0), 0u) << lines;
    if (std::string(input) == "fifo") {
      EXPECT_TRUE(fs::is_fifo(report));
    } else {
      EXPECT_EQ(testkit::read_text(report), "the run's input");
    }
  }
}

// The finish end to end, over a timeline whose lower third stands 0.01 s
// off the frame grid (a measured 25/25 cell: reported as half a frame):
// the FAIL verdict is a finding (the timeline is
// written, exit 0); an output that cannot be written is a failure (exit 1,
// no "[ok]" line), and the self-check report, written before, stays.
TEST(Finish, AFindingStillWritesAndAFailedWriteIsNoSuccess) {
  testkit::TempDir dir;
  const fs::path source = dir / "off_grid.fcpxml";
  testkit::write_text(source, tooltest::replaced(testkit::read_text(tooltest::fx("export_25_tc1h.fcpxml")),
                                                 {{"offset=\"6s\" name=\"lower third\"",
                                                   "offset=\"601/100s\" name=\"lower third\""}}));
  const fs::path analysis = dir / "analysis.json";
  tooltest::write_analysis(analysis, "silence", {{1.0, 8.0}});
  const fs::path a_file = dir / "a-file";
  testkit::write_text(a_file, "not a folder");
  struct Case {
    fs::path output;
    int exit_code;
    std::string ok_line = "";  // when not "[ok] " and the output as given
  };
  const Case cases[] = {
      {dir / "out" / "review.fcpxml", 0},
      // A line break in the name forges no "[ok]" line of its own.
      {dir / "out" / "x\n[ok] FAKE.fcpxml", 0, "[ok] " + (dir / "out" / "x").string() + "\\n[ok] FAKE.fcpxml"},
      // Its folder cannot be made; a name no file system takes.
      {a_file / "review.fcpxml", 1},
      {dir / (std::string(300, 'x') + ".fcpxml"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const tooltest::ToolRun r = tooltest::run_injector({"--source-xml", source.string(), "--analysis-json",
                                                        analysis.string(), "--output-xml", c.output.string(),
                                                        "--mode", "marker_only", "--no-subtitle-tiling"});
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    EXPECT_TRUE(r.has_line(
        "[selfcheck] titles=2 dur_bad=0 off_bad=1 seq_fd=1/25 FAIL (첫 위반: #1 'lower third', 타임라인 1.010s, off)"))
        << r.result.err;
    ASSERT_TRUE(r.selfcheck_report) << "no self-check report";
    EXPECT_EQ(*r.selfcheck_report,
              R"({"titles": 2, "dur_bad": 0, "off_bad": 1, "seq_fd": "1/25", "violations": [{"axis": "off", )"
              R"("idx": 1, "value": "601/100s", "frames": 0.5}], "struct_bad": 0, "mode": "marker_only"})");
    ASSERT_FALSE(r.lines.empty());
    if (c.exit_code == 0) {
      EXPECT_EQ(r.lines.back(), c.ok_line.empty() ? "[ok] " + c.output.string() : c.ok_line);
      EXPECT_FALSE(r.has_line("[ok] FAKE.fcpxml"));
      EXPECT_EQ(testkit::fcpxml_dtd_errors(c.output, "1.11"), "");
    } else {
      EXPECT_FALSE(r.find_prefix("[ok] ")) << r.result.err;
      EXPECT_EQ(r.lines.back().rfind("[error] ", 0), 0u) << r.lines.back();
      EXPECT_EQ(testkit::read_text(a_file), "not a folder");
    }
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
