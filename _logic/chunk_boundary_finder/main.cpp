// chunk_boundary_finder: plans where the recogniser cuts a long recording,
// from the silence analysis document, and writes the chunk plan document.
#include <cstdio>
#include <optional>
#include <variant>
#include <exception>
#include <string>
#include <utility>

#include "chunk_boundary_finder/plan_document.hpp"
#include "chunk_boundary_finder/planner.hpp"
#include "core/cli.hpp"
#include "core/json.hpp"
#include "core/log.hpp"

namespace cbf = quillomark::chunk_boundary_finder;
namespace core = quillomark::core;

namespace {

const char* PROG = "chunk_boundary_finder";

struct Options {
  std::string auditok;
  std::string out;
  cbf::PlanSettings settings;
  bool verbose = false;
};

// A number option: an integer default stays an integer in the plan
// document, a value typed on the command line is a float.
cbf::Seconds _seconds(const core::ArgValue& v) {
  if (const auto* n = std::get_if<long long>(&v)) return cbf::Seconds::integer(*n);
  return cbf::Seconds::floating(std::get<double>(v));
}

std::string _rule_message(cbf::SettingsRule rule) {
  switch (rule) {
    case cbf::SettingsRule::target_positive:
      return "argument --chunk-target: must be greater than 0";
    case cbf::SettingsRule::max_positive:
      return "argument --chunk-max: must be greater than 0";
    case cbf::SettingsRule::max_below_twice_target:
      return "argument --chunk-max: must be less than twice --chunk-target";
  }
  return "invalid chunk settings";
}

core::CommandLine<Options> _command_line() {
  using core::ArgType;
  using S = cbf::PlanSettings;
  auto seconds = [](cbf::Seconds S::*field) {
    return [field](Options& o, const core::ArgValue& v) { o.settings.*field = _seconds(v); };
  };
  core::CommandLine<Options> cl(PROG, "Chunk boundary finder for long-form whisper");
  cl.option({.name = "--auditok", .help = "auditok 결과 JSON (quillomark_silence.json 포맷)", .required = true},
            &Options::auditok)
      .option({.name = "--out", .help = "출력 JSON 경로", .required = true}, &Options::out)
      // Defaults stay integers (or floats) as given; values typed on the
      // command line are read as floats. The plan document shows the difference.
      .option({.name = "--chunk-target", .type = ArgType::number, .help = "chunk 목표 길이 (sec, 기본 1800=30분)",
               .default_value = 1800LL},
              seconds(&S::chunk_target_sec))
      .option({.name = "--chunk-max", .type = ArgType::number, .help = "chunk 최대 길이 (sec, 기본 2400=40분)",
               .default_value = 2400LL},
              seconds(&S::chunk_max_sec))
      .option({.name = "--preferred-silence", .type = ArgType::number, .help = "", .default_value = 2.0},
              seconds(&S::preferred_silence))
      .option({.name = "--fallback-silence", .type = ArgType::number, .help = "", .default_value = 1.5},
              seconds(&S::fallback_silence))
      .option({.name = "--enable-threshold", .type = ArgType::number, .help = "이 이하는 분할 안 함 (sec, 기본 2700=45분)",
               .default_value = 2700LL},
              seconds(&S::enable_threshold_sec))
      .option({.name = "--verbose", .type = ArgType::flag, .help = ""}, &Options::verbose)
      // Settings under which planning could run forever are a usage error.
      .check([](const Options& o) -> std::optional<std::string> {
        if (auto rule = cbf::broken_settings_rule(o.settings)) return _rule_message(*rule);
        return std::nullopt;
      });
  return cl;
}

int _fail(const std::string& message) {
  core::write_line(stderr, "[에러] ", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  const Options args = _command_line().parse_or_exit(argc, argv);
  const cbf::PlanSettings& settings = args.settings;
  const std::string& auditok = args.auditok;
  const std::string& out = args.out;
  try {
    core::Json document;
    try {
      document = core::read_json_file(auditok);
    } catch (const core::JsonReadError& e) {
      return _fail("입력 JSON을 읽을 수 없음: " + std::string(e.what()));
    }
    cbf::PlannerInput input;
    try {
      input = cbf::read_planner_input(std::move(document));
    } catch (const cbf::MissingSegments& e) {
      return _fail(e.what());
    } catch (const std::invalid_argument& e) {
      return _fail("입력 JSON 형식 오류: " + std::string(e.what()));
    }
    // The plan is complete before the output is touched, so a planning
    // failure leaves an existing output file as it was.
    const cbf::ChunkPlan plan = cbf::plan_chunks(input.segments, input.audio_duration, settings);
    try {
      core::write_json_file(out, cbf::plan_to_json(plan));
    } catch (const std::exception& e) {
      return _fail("결과 JSON 저장 실패: " + std::string(e.what()));
    }
    for (const std::string& line : cbf::report_lines(plan, args.verbose, out))
      core::write_line(stderr, "", line);
    return 0;
  } catch (const std::invalid_argument& e) {
    return _fail("chunk 계획 실패: " + std::string(e.what()));
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
}
