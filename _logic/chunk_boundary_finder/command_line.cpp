/*
 * Declares the planner's command line and runs one plan from it. make_command_line binds each
 * option to an Options field; number options go through _seconds so a default written as an
 * integer stays integral while a typed value becomes floating. A whole-settings check through
 * _rule_message rejects combinations that planning would refuse. run checks the output target,
 * reads and plans entirely in memory, and only then writes the plan and prints the report, in that
 * order.
 */
#include "chunk_boundary_finder/command_line.hpp"

#include <cmath>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "chunk_boundary_finder/failure.hpp"
#include "chunk_boundary_finder/plan_document.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"

namespace quillomark::chunk_boundary_finder {

namespace {

// A number option: an integer default stays an integer in the plan
// document, a value typed on the command line is a float.
Seconds _seconds(const core::ArgValue& v) {
  // The default 1800LL arrives as long long and stays an integer; --chunk-target 1800 typed
  // arrives as a double and stays floating, as do the 2.0 and 1.5 defaults.
  if (const auto* n = std::get_if<long long>(&v)) return Seconds::integer(*n);
  return Seconds::floating(std::get<double>(v));
}

// Names the option behind the first broken rule: --chunk-target 1000 with the default --chunk-max
// 2400 breaks max_below_twice_target, since 2400 is not below 2000. Target and maximum carry no
// finite flag, so their finiteness is checked here instead.
std::optional<std::string> _rule_message(const PlanSettings& s) {
  if (auto rule = broken_settings_rule(s)) {
    switch (*rule) {
      case SettingsRule::target_positive: return "argument --chunk-target: must be greater than 0";
      case SettingsRule::max_positive: return "argument --chunk-max: must be greater than 0";
      case SettingsRule::max_below_twice_target: return "argument --chunk-max: must be less than twice --chunk-target";
    }
  }
  // Past the rule (which NaN already breaks), an infinite target or maximum.
  if (!std::isfinite(s.chunk_target_sec.value)) return "argument --chunk-target: must be a finite number";
  if (!std::isfinite(s.chunk_max_sec.value)) return "argument --chunk-max: must be a finite number";
  return std::nullopt;
}

}  // namespace

core::CommandLine<Options> make_command_line() {
  using core::ArgType;
  using S = PlanSettings;
  // One setter per Seconds field of PlanSettings through a pointer to member, so all five number
  // options share the same conversion.
  auto seconds = [](Seconds S::*field) {
    return [field](Options& o, const core::ArgValue& v) { o.settings.*field = _seconds(v); };
  };
  core::CommandLine<Options> cl("chunk_boundary_finder", "Chunk boundary finder for long-form whisper");
  cl.option({.name = "--auditok",
             .help = "auditok 결과 JSON (quillomark_silence.json 포맷)",
             .required = true,
             .names_input = true},
            &Options::auditok)
      .option({.name = "--out", .help = "출력 JSON 경로", .required = true}, &Options::out)
      .option({.name = "--chunk-target",
               .type = ArgType::number,
               .help = "chunk 목표 길이 (sec, 기본 1800=30분)",
               .default_value = 1800LL},
              seconds(&S::chunk_target_sec))
      .option({.name = "--chunk-max",
               .type = ArgType::number,
               .help = "chunk 최대 길이 (sec, 기본 2400=40분)",
               .default_value = 2400LL},
              seconds(&S::chunk_max_sec))
      .option(
          {.name = "--preferred-silence", .type = ArgType::number, .help = "", .default_value = 2.0, .finite = true},
          seconds(&S::preferred_silence))
      .option({.name = "--fallback-silence", .type = ArgType::number, .help = "", .default_value = 1.5, .finite = true},
              seconds(&S::fallback_silence))
      .option({.name = "--enable-threshold",
               .type = ArgType::number,
               .help = "이 이하는 분할 안 함 (sec, 기본 2700=45분)",
               .default_value = 2700LL,
               .finite = true},
              seconds(&S::enable_threshold_sec))
      .option({.name = "--verbose", .type = ArgType::flag, .help = ""}, &Options::verbose)
      .inputs(&Options::inputs)
      .check([](const Options& o) { return _rule_message(o.settings); });
  return cl;
}

Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

int run(const Options& o) {
  // The named inputs are gathered first so check_output_target can refuse an output that is one of
  // them, or a special file, before anything is read.
  const std::vector<std::filesystem::path> inputs = o.inputs.files();
  core::check_output_target(o.out, inputs);
  // Reading and planning finish inside this lambda; any failure there throws before the output is
  // opened.
  const ChunkPlan plan = [&] {
    PlannerInput input = read_planner_input(core::read_json_file(o.auditok));
    return plan_chunks(input.segments, input.audio_duration, o.settings);
  }();
  // Only write failures are rewrapped, as unwritable_output with control characters escaped; read
  // and planning failures above propagate as thrown.
  try {
    core::write_json_file(o.out, plan_to_json(plan), {}, inputs);
  } catch (const std::exception& e) {
    throw PlannerFailure(PlannerFailure::Kind::unwritable_output, core::escape_controls(e.what()));
  }
  // The report follows a successful write only, going to standard error line by line.
  for (const std::string& line : report_lines(plan, o.verbose, o.out)) core::write_line(stderr, "", line);
  return 0;
}

}  // namespace quillomark::chunk_boundary_finder
