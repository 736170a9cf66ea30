// chunk_boundary_finder run as a careless or hostile user would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "chunk_boundary_finder/planner.hpp"
#include "core/json.hpp"
#include "testkit.hpp"

namespace quillomark::chunk_boundary_finder {
namespace {

namespace fs = std::filesystem;

// A 4000 s recording with a long silence around 1790 s.
const char* GOOD = R"({"audio_duration_sec": 4000.0, "segments": [
  {"start": 0.0, "end": 1788.8}, {"start": 1791.2, "end": 3999.0}]})";

// SetUp writes GOOD, links to it, and creates the special files in the scratch folder. Creating a
// device node can fail, so has_device_ records whether the "null" entry exists. specials() lists
// every path whose state a run must leave as it found it.
class PlannerHostile : public testkit::ToolTest {
 protected:
  void SetUp() override {
    testkit::write_text(file("in.json"), GOOD);
    fs::create_symlink(file("in.json"), file("link-to-in"));
    has_device_ = testkit::make_special_files(scratch()).device.has_value();
  }
  // The 30 s timeout makes a run that blocks on a FIFO report timed_out instead of hanging the
  // suite.
  core::ProcessResult plan(const std::vector<std::string>& args) const {
    core::ProcessOptions opts;
    opts.timeout = std::chrono::seconds(30);
    return run("chunk_boundary_finder", args, opts);
  }
  std::vector<fs::path> specials() const {
    return {file("in.json"), file("fifo"), file("folder"), file("link-to-fifo"), file("null")};
  }
  bool has_device_ = false;
};

// Each expected line is a prefix: most end at ": " because the path follows. The device row names
// /dev/zero in full.
TEST_F(PlannerHostile, SpecialFilesAndTheInputAsOutputAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string in, out;
    std::string line;
  };
  const std::string in = file("in.json").string(), out = file("plan.json").string();
  std::vector<Case> cases = {
      {"input is a FIFO", file("fifo").string(), out, "[에러] 입력 JSON을 읽을 수 없음: 일반 파일이 아님 (FIFO): "},
      {"input is a device", "/dev/zero", out, "[에러] 입력 JSON을 읽을 수 없음: 일반 파일이 아님 (장치): /dev/zero"},
      {"input is a folder", file("folder").string(), out, "[에러] 입력 JSON을 읽을 수 없음: 일반 파일이 아님 (폴더): "},
      {"output is a FIFO", in, file("fifo").string(), "[에러] 결과 JSON 저장 실패: 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a link to a FIFO", in, file("link-to-fifo").string(), "[에러] 결과 JSON 저장 실패: 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a folder", in, file("folder").string(), "[에러] 결과 JSON 저장 실패: 출력 경로가 일반 파일이 아님 (폴더): "},
      {"output is the input", in, in, "[에러] 결과 JSON 저장 실패: 출력이 입력 파일과 같음: "},
      {"output is a link to the input", in, file("link-to-in").string(), "[에러] 결과 JSON 저장 실패: 출력이 입력 파일과 같음: "},
  };
  // The device-output row is added only where a device node could be created.
  if (has_device_)
    cases.push_back({"output is a device node", in, file("null").string(),
                     "[에러] 결과 JSON 저장 실패: 출력 경로가 일반 파일이 아님 (장치): "});
  for (const Case& c : cases) {
    // Snapshots the special files before the run; expect_unchanged compares them after it.
    const testkit::UnchangedFiles untouched(specials());
    const auto r = plan({"--auditok", c.in, "--out", c.out});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << c.what << "\n" << r.err;
    untouched.expect_unchanged(c.what);
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

// Contradictory documents exit 1 with a planning failure. Numbers beyond double range fail while
// the JSON is read. Non-finite options exit 2 as argument errors. 1e300 is finite but would need
// more than 100000 chunks. In the overlap row, segment 1 starts at 100, before segment 0 ends at
// 3000.
TEST_F(PlannerHostile, ContradictionsAndNonFiniteValuesAreRefused) {
  struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> options;
    int code;
    std::string err_has;
  };
  // One case a row, as the table reads.
  // clang-format off
  const std::vector<Case> cases = {
      {"segments out of order",
       R"({"audio_duration_sec": 4000, "segments": [{"start": 2000, "end": 3000}, {"start": 10, "end": 20}]})", {}, 1,
       "[에러] chunk 계획 실패: segment 1 starts before segment 0 ends"},
      {"overlapping segments",
       R"({"audio_duration_sec": 4000, "segments": [{"start": 0, "end": 3000}, {"start": 100, "end": 200}, {"start": 3100, "end": 3200}]})",
       {}, 1, "[에러] chunk 계획 실패: segment 1 starts before segment 0 ends"},
      {"a segment ending before it starts",
       R"({"audio_duration_sec": 4000, "segments": [{"start": 30, "end": 20}]})", {}, 1,
       "[에러] chunk 계획 실패: segment 0 ends before it starts"},
      {"a segment at negative times",
       R"({"audio_duration_sec": 4000, "segments": [{"start": -5, "end": -1}, {"start": 10, "end": 20}]})", {}, 1,
       "[에러] chunk 계획 실패: segment 0 starts at a negative time"},
      {"a segment past the recording",
       R"({"audio_duration_sec": 4000, "segments": [{"start": 10, "end": 20}, {"start": 5000, "end": 5010}]})", {}, 1,
       "[에러] chunk 계획 실패: segment 1 ends past the recording (4000 s)"},
      // A number too large for a double is no JSON the reader accepts.
      {"an infinite segment time",
       R"({"audio_duration_sec": 4000, "segments": [{"start": 0, "end": 1e400}]})", {}, 1,
       "[에러] 입력 JSON을 읽을 수 없음: "},
      {"a negative recording length", R"({"audio_duration_sec": -5, "segments": []})", {}, 1,
       "[에러] chunk 계획 실패: audio_duration must not be negative"},
      {"an infinite recording length", R"({"audio_duration_sec": 1e400, "segments": []})", {}, 1,
       "[에러] 입력 JSON을 읽을 수 없음: "},
      {"an absurd recording length", R"({"audio_duration_sec": 1e300, "segments": []})", {}, 1,
       "[에러] chunk 계획 실패: the recording would need more than 100000 chunks"},
      {"NaN preferred silence", GOOD, {"--preferred-silence", "nan"}, 2,
       "argument --preferred-silence: must be a finite number"},
      {"infinite fallback silence", GOOD, {"--fallback-silence", "inf"}, 2,
       "argument --fallback-silence: must be a finite number"},
      {"infinite enable threshold", GOOD, {"--enable-threshold", "inf"}, 2,
       "argument --enable-threshold: must be a finite number"},
      {"infinite target", GOOD, {"--chunk-target", "inf"}, 2, "argument --chunk-target: must be a finite number"},
      {"infinite target and maximum", GOOD, {"--chunk-target", "inf", "--chunk-max", "1e308"}, 2,
       "argument --chunk-target: must be a finite number"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case rewrites case.json before taking the snapshot, so the snapshot holds this case's
    // document.
    testkit::write_text(file("case.json"), c.document);
    const testkit::UnchangedFiles untouched({file("case.json")});
    std::vector<std::string> args = {"--auditok", file("case.json").string(), "--out", file("plan.json").string()};
    // Case options go after the required ones.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = plan(args);
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(file("plan.json"))) << c.what;
    untouched.expect_unchanged(c.what);
  }
}

// Whatever the layout of sorted voice segments, every boundary the planner
// did not have to force lies inside a real silence of the input.
TEST(PlannerOutputs, UnforcedBoundariesLieInRealSilences) {
  // The fixed seed makes all 200 random layouts repeat on every run. Lengths cycle through 3000,
  // 7000, 11000, 15000 and 19000 s, and segments alternate 0.5–40 s of voice with 0.05–6 s pauses
  // until the next end would reach the length.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> voice(0.5, 40.0), pause(0.05, 6.0);
  for (int round = 0; round < 200; ++round) {
    std::vector<VoiceSegment> segments;
    double at = pause(rng);
    const double length = 3000.0 + 4000.0 * (round % 5);
    while (true) {
      const double end = at + voice(rng);
      if (end >= length) break;
      segments.push_back({Seconds::floating(at), Seconds::floating(end)});
      at = end + pause(rng);
    }
    const ChunkPlan plan = plan_chunks(segments, Seconds::floating(length));
    for (const PlannedChunk& chunk : plan.chunks) {
      // Chunk 0 begins at the recording's start, not at a boundary, and forced boundaries are
      // allowed anywhere.
      if (chunk.index == 0 || chunk.forced) continue;
      const double bt = chunk.start.value;
      // Time before the first segment or after the last one is silence too.
      bool in_silence = bt <= segments.front().start.value || bt >= segments.back().end.value;
      for (std::size_t k = 0; k + 1 < segments.size() && !in_silence; ++k)
        in_silence = segments[k].end.value - 0.0005 <= bt && bt <= segments[k + 1].start.value + 0.0005;
      ASSERT_TRUE(in_silence) << "round " << round << ": boundary " << bt;
    }
  }
}

// A line break in the output path forges no status line.
TEST_F(PlannerHostile, ALineBreakInTheOutputPathForgesNoLine) {
  // The path holds a newline followed by a fake status line. The report must print the newline as
  // the two characters backslash and n, so the fake text stays on the real line and no line equals
  // the forged one.
  const fs::path out = file("plan\n[chunk-plan] 결과: FAKE");
  const auto r = plan({"--auditok", file("in.json").string(), "--out", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
  const std::vector<std::string> lines = testkit::lines_of(r.err);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[chunk-plan] 결과: " + file("plan").string() + "\\n[chunk-plan] 결과: FAKE"),
            lines.end())
      << r.err;
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "[chunk-plan] 결과: FAKE"), lines.end()) << r.err;
}

}  // namespace
}  // namespace quillomark::chunk_boundary_finder
