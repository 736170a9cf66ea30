// chunk_boundary_finder: plans where the recogniser cuts a long recording,
// from the silence analysis document, and writes the chunk plan document.
#include <cstdio>
#include <cstdlib>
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

core::ArgParser _parser() {
  using core::ArgType;
  core::ArgParser p(PROG, "Chunk boundary finder for long-form whisper");
  p.add({.name = "--auditok", .type = ArgType::string, .help = "auditok 결과 JSON (quillomark_silence.json 포맷)", .required = true});
  p.add({.name = "--out", .type = ArgType::string, .help = "출력 JSON 경로", .required = true});
  // Defaults stay integers (or floats) as given; values typed on the command
  // line are read as floats. The plan document shows the difference.
  p.add({.name = "--chunk-target", .type = ArgType::number, .help = "chunk 목표 길이 (sec, 기본 1800=30분)", .default_value = 1800});
  p.add({.name = "--chunk-max", .type = ArgType::number, .help = "chunk 최대 길이 (sec, 기본 2400=40분)", .default_value = 2400});
  p.add({.name = "--preferred-silence", .type = ArgType::number, .help = "", .default_value = 2.0});
  p.add({.name = "--fallback-silence", .type = ArgType::number, .help = "", .default_value = 1.5});
  p.add({.name = "--enable-threshold", .type = ArgType::number, .help = "이 이하는 분할 안 함 (sec, 기본 2700=45분)", .default_value = 2700});
  p.add({.name = "--verbose", .type = ArgType::flag, .help = ""});
  return p;
}

// Settings under which planning could run forever are a usage error.
[[noreturn]] void _usage_error(const core::ArgParser& parser, const std::string& message) {
  std::string text = parser.usage() + PROG + ": error: " + message + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::exit(2);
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

int _fail(const std::string& message) {
  core::write_line(stderr, "[에러] ", message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  const core::ArgParser parser = _parser();
  const core::Json args = parser.parse_or_exit(argc, argv);

  cbf::PlanSettings settings;
  settings.chunk_target_sec = cbf::Seconds::from_json(args["chunk_target"], "--chunk-target");
  settings.chunk_max_sec = cbf::Seconds::from_json(args["chunk_max"], "--chunk-max");
  settings.preferred_silence = cbf::Seconds::from_json(args["preferred_silence"], "--preferred-silence");
  settings.fallback_silence = cbf::Seconds::from_json(args["fallback_silence"], "--fallback-silence");
  settings.enable_threshold_sec = cbf::Seconds::from_json(args["enable_threshold"], "--enable-threshold");
  if (auto rule = cbf::broken_settings_rule(settings)) _usage_error(parser, _rule_message(*rule));

  const std::string auditok = args["auditok"].get<std::string>();
  const std::string out = args["out"].get<std::string>();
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
    for (const std::string& line : cbf::report_lines(plan, args["verbose"].get<bool>(), out))
      core::write_line(stderr, "", line);
    return 0;
  } catch (const std::invalid_argument& e) {
    return _fail("chunk 계획 실패: " + std::string(e.what()));
  } catch (const std::exception& e) {
    return _fail(e.what());
  }
}
