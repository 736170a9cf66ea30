// The planner run as the helper application runs it: exit codes, the
// written document, the standard-error report.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "testkit.hpp"

using namespace quillomark;
using testkit::TempDir;

namespace {

// The executable name that testkit::run_tool launches.
const char* TOOL = "chunk_boundary_finder";

// Runs the tool as a child process, optionally with options such as a working directory, and
// returns the exit code with the captured standard output and standard error.
core::ProcessResult plan(const std::vector<std::string>& args, const core::ProcessOptions& opts = {}) {
  return testkit::run_tool(TOOL, args, opts);
}

}  // namespace

// The 4000 s fixture must produce a file byte-identical to plan_4000.json. Standard output stays
// empty. Standard error gives strategy, length in seconds and minutes (4000/60 = 66.7), chunk
// count and output path.
TEST(ChunkBoundaryFinderCli, WritesThePlanOfASilenceAnalysis) {
  TempDir tmp;
  const auto out = tmp / "plan.json";
  const auto r = plan({"--auditok", testkit::fixture("chunk_boundary_finder/silence_4000.json").string(),
                       "--out", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::read_text(out), testkit::read_text(testkit::fixture("chunk_boundary_finder/plan_4000.json")));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testkit::lines_of(r.err),
            (std::vector<std::string>{"[chunk-plan] 전략: chunked", "[chunk-plan] 오디오 총 길이: 4000.0초 (66.7분)",
                                      "[chunk-plan] chunk 개수: 2", "[chunk-plan] 결과: " + out.string()}));
}

// Both "--opt value" and "--opt=value" are accepted. Target and maximum given on the command line
// are written as floats (1800.0, 2400.0). preferred_silence is left at its default.
TEST(ChunkBoundaryFinderCli, CommandLineValuesAreFloatsDefaultsStayIntegers) {
  TempDir tmp;
  const auto out = tmp / "plan.json";
  const auto r = plan({"--auditok", testkit::fixture("chunk_boundary_finder/silence_4000.json").string(), "--out",
                       out.string(), "--chunk-target", "1800", "--chunk-max=2400", "--fallback-silence", "1.5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(core::dump_json(core::read_json_file(out)["config"], {core::JsonStyle::one_line}),
            R"({"chunk_target_sec": 1800.0, "chunk_max_sec": 2400.0, "preferred_silence": 2.0, "fallback_silence": 1.5})");
}

// 2700 s is exactly the enable threshold, so the recording is chunked. Having no silence, it is
// forced at the 1800 s target, which is 30 minutes. --verbose adds one line per chunk and the
// warning list. The output is given as "./plan.json" with the working directory set to tmp, and
// the report prints it as "plan.json".
TEST(ChunkBoundaryFinderCli, VerboseReportAndWarnings) {
  TempDir tmp;
  // Voice throughout 2700 s: one forced boundary at 1800.
  testkit::write_text(tmp / "in.json", R"({"audio_duration_sec": 2700, "segments": [{"start": 0, "end": 2700}]})");
  core::ProcessOptions in_tmp;
  in_tmp.cwd = tmp.path();
  const auto r = plan({"--auditok", "in.json", "--out", "./plan.json", "--verbose"}, in_tmp);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::lines_of(r.err),
            (std::vector<std::string>{
                "[chunk-plan] 전략: chunked",
                "[chunk-plan] 오디오 총 길이: 2700.0초 (45.0분)",
                "[chunk-plan] chunk 개수: 2",
                "  \u00b7 chunk  0:    0.0분 ~   30.0분 ( 30.0분) 경계묵음=N/A",
                "  \u00b7 chunk  1:   30.0분 ~   45.0분 ( 15.0분) 경계묵음=N/A [FORCED]",
                "[chunk-plan] 경고 1건:",
                "  ! chunk 1 boundary forced at 1800.0s (no silence \u22651.5s in [1200s, 2400s])",
                "[chunk-plan] 결과: plan.json",
            }));
  // Reading from tmp confirms that the relative output path was resolved against the child's
  // working directory.
  const core::Json doc = core::read_json_file(tmp / "plan.json");
  EXPECT_EQ(doc["chunks"][1]["forced"], true);
  EXPECT_EQ(doc["warnings"].size(), 1u);
}

// A null segment list is accepted when the length stays below the threshold. A missing length with
// empty segments plans a single chunk of 0. A segment without an end fails only because 4000 s
// must be split.
TEST(ChunkBoundaryFinderCli, InputDocuments) {
  struct Case {
    const char* name;
    const char* document;
    int exit_code;
    const char* plan;  // one-line form of the written document, or null
    const char* error_line;
  };
  const Case cases[] = {
      {"segments null and a length below the threshold", R"({"segments": null, "audio_duration_sec": 1200})", 0,
       R"({"audio_duration_sec": 1200, "chunks": [{"index": 0, "start": 0.0, "end": 1200, "duration": 1200, )"
       R"("boundary_silence": null, "forced": false}], "warnings": [], "strategy": "single"})",
       nullptr},
      {"no segments and no length", R"({"segments": []})", 0,
       R"({"audio_duration_sec": 0, "chunks": [{"index": 0, "start": 0.0, "end": 0, "duration": 0, )"
       R"("boundary_silence": null, "forced": false}], "warnings": [], "strategy": "single"})",
       nullptr},
      {"no segment key", R"({"audio_duration_sec": 4000})", 1, nullptr, "[에러] segments 키를 찾을 수 없음"},
      {"not JSON", "{\"segments\": [", 1, nullptr, nullptr},
      {"a segment without an end, planned in chunks", R"({"audio_duration_sec": 4000, "segments": [{"start": 1}]})",
       1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    testkit::write_text(tmp / "in.json", c.document);
    // A failed run leaves an existing output as it was.
    testkit::write_text(tmp / "plan.json", "old");
    const auto r = plan({"--auditok", (tmp / "in.json").string(), "--out", (tmp / "plan.json").string()});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string written = testkit::read_text(tmp / "plan.json");
    if (c.exit_code != 0) {
      EXPECT_EQ(written, "old");
      const auto lines = testkit::lines_of(r.err);
      ASSERT_EQ(lines.size(), 1u) << r.err;
      // rfind at position 0 is a prefix test: the single error line must begin with the error tag.
      EXPECT_EQ(lines[0].rfind("[에러] ", 0), 0u) << lines[0];
      if (c.error_line) {
        EXPECT_EQ(lines[0], c.error_line);
      }
    } else if (c.plan) {
      // Parsing and reprinting in one-line form compares content, not the file's layout. Note that
      // the integer 1200 stays an integer while the computed start is 0.0.
      EXPECT_EQ(core::dump_json(core::parse_json(written), {core::JsonStyle::one_line}), c.plan);
    }
  }
}

// Nesting 500000 levels deep is tried as the segment list, inside a segment field and as the
// length. Each must exit 1 with one error line mentioning "nested", and no output file may be
// written.
TEST(ChunkBoundaryFinderCli, DeeplyNestedValuesAreRejectedNotACrash) {
  // Copying or writing out such a value recurses once per level, so the
  // reader refuses absurd nesting before the planner ever sees it.
  const std::string deep = std::string(500000, '[') + std::string(500000, ']');
  const std::string documents[] = {
      R"({"audio_duration_sec": 4000, "segments": )" + deep + "}",
      R"({"audio_duration_sec": 4000, "segments": [{"end": 5, "start": )" + deep + "}]}",
      R"({"segments": [], "audio_duration_sec": )" + deep + "}",
  };
  for (std::size_t k = 0; k < std::size(documents); ++k) {
    SCOPED_TRACE(k);
    TempDir tmp;
    testkit::write_text(tmp / "in.json", documents[k]);
    const auto r = plan({"--auditok", (tmp / "in.json").string(), "--out", (tmp / "plan.json").string()});
    // substr keeps a failure message readable if the tool echoes the huge input.
    EXPECT_EQ(r.exit_code, 1) << r.err.substr(0, 500);
    const auto lines = testkit::lines_of(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err.substr(0, 500);
    EXPECT_EQ(lines[0].rfind("[에러] ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("nested"), std::string::npos) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(tmp / "plan.json"));
  }
}

// A length of 0 is replaced by the last segment end, 3000.5. That is above the threshold, so the
// plan is chunked.
TEST(ChunkBoundaryFinderCli, ZeroLengthTakesTheLastEndAndSplits) {
  TempDir tmp;
  testkit::write_text(tmp / "in.json",
                      R"({"audio_duration_sec": 0.0, "segments": [{"start": 0.0, "end": 1000.0}, {"start": 1003.0, "end": 3000.5}]})");
  const auto r = plan({"--auditok", (tmp / "in.json").string(), "--out", (tmp / "plan.json").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const core::Json doc = core::read_json_file(tmp / "plan.json");
  EXPECT_EQ(doc["audio_duration_sec"], 3000.5);
  EXPECT_EQ(doc["strategy"], "chunked");
  EXPECT_EQ(doc["chunks"].back()["end"], 3000.5);
}

// Every argument error exits with 2, prints a usage line first and then "chunk_boundary_finder:
// error: <message>", and writes nothing. The last two rows break the same rule from either side: a
// maximum of 3600 equals twice the default target, and a target of 100 makes the default 2400 too
// large. "nan" fails the greater-than check because every comparison with NaN is false.
TEST(ChunkBoundaryFinderCli, RejectedCommandLines) {
  TempDir tmp;
  testkit::write_text(tmp / "in.json", R"({"audio_duration_sec": 4000, "segments": []})");
  const std::string in = (tmp / "in.json").string();
  const std::string out = (tmp / "plan.json").string();
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--out", out}, "the following arguments are required: --auditok"},
      {{"--auditok", in, "--out", out, "--bogus"}, "unrecognized arguments: --bogus"},
      {{"--auditok", in, "--out", out, "--chunk-target", "half"}, "argument --chunk-target: invalid float value: 'half'"},
      // Settings under which planning need not end.
      {{"--auditok", in, "--out", out, "--chunk-target", "0"}, "argument --chunk-target: must be greater than 0"},
      {{"--auditok", in, "--out", out, "--chunk-target", "nan"}, "argument --chunk-target: must be greater than 0"},
      {{"--auditok", in, "--out", out, "--chunk-max", "-1"}, "argument --chunk-max: must be greater than 0"},
      {{"--auditok", in, "--out", out, "--chunk-max", "3600"},
       "argument --chunk-max: must be less than twice --chunk-target"},
      {{"--auditok", in, "--out", out, "--chunk-target", "100"},
       "argument --chunk-max: must be less than twice --chunk-target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = plan(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: chunk_boundary_finder ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::string("chunk_boundary_finder: error: ") + c.error + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // --help goes to standard output and exits 0.
  const auto help = plan({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Chunk boundary finder for long-form whisper"), std::string::npos);
}

// The parent folder does not exist. The run must fail with an error tag, print no status lines at
// all, and leave the folder uncreated.
TEST(ChunkBoundaryFinderCli, UnwritableOutputFails) {
  TempDir tmp;
  const auto r = plan({"--auditok", testkit::fixture("chunk_boundary_finder/silence_4000.json").string(), "--out",
                       (tmp / "missing" / "plan.json").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[에러] "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[chunk-plan]"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
}
