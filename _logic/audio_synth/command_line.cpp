#include "audio_synth/command_line.hpp"

#include <cstdio>
#include <string_view>

#include "audio_synth/failure.hpp"
#include "core/escape_controls.hpp"
#include "core/failure_mapping.hpp"
#include "core/json.hpp"
#include "core/log.hpp"

namespace quillomark::audio_synth {

namespace {

// Every answer is one line of JSON, whatever its texts hold. The helper
// reads it line by line, and a fallback's reason may quote a clip's name or
// reference, the success answer the output's path: the characters that
// some readers take for line breaks, or that show the rest of a terminal's
// line reversed, are JSON escapes, which read back as the same text.
std::string _one_line(const core::Json& answer) {
  return core::escape_controls_in_json(core::dump_json(answer, {.style = core::JsonStyle::one_line}));
}

}  // namespace

core::CommandLine<Options> make_command_line() {
  using core::ArgType;
  core::CommandLine<Options> cl("audio_synth", "FCPXML 타임라인 오디오를 ffmpeg 한 번으로 합성");
  cl.option({.name = "xml", .help = "FCPXML 파일 경로"}, &Options::xml)
      .option({.name = "out_wav", .help = "출력 WAV 경로"}, &Options::out_wav)
      .option({.name = "--dialogue-only", .type = ArgType::flag, .help = "dialogue 역할 클립만 합성"},
              &Options::dialogue_only);
  return cl;
}

Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

// A path's bytes that are no UTF-8 (a file name from an older system) go
// into the answer as the text \xNN, as every status line shows them: a
// JSON string has no escape for a byte, and the line must stay valid JSON.
std::string success_answer(const SynthesisResult& result) {
  core::Json answer = core::Json::object();
  answer["fallback"] = false;
  answer["clips"] = result.clips;
  answer["total_duration_sec"] = result.total_duration_sec;
  answer["out"] = core::escape_non_utf8(result.out);
  return _one_line(answer);
}

std::string fallback_answer(const std::string& reason) {
  core::Json answer = core::Json::object();
  answer["fallback"] = true;
  answer["reason"] = core::escape_non_utf8(reason);
  return _one_line(answer);
}

int run(const Options& options) {
  const SynthesisResult result = synthesize(options.xml, options.out_wav, options.dialogue_only);
  if (!core::write_line(stdout, "", success_answer(result)))
    throw std::runtime_error("standard output closed before the answer");
  return 0;
}

core::Failure to_failure(std::exception_ptr error) {
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    if (core::is_one_of<ComplexTimelineError>(e))
      return AudioSynthFailure("", fallback_answer(e.what()), EXIT_FALLBACK, core::Stream::standard_output);
    return std::nullopt;
  };
  auto other = [](const std::string& message) { return AudioSynthFailure("[ERROR] ", message, 1); };
  return core::failure_of(error, own_kind, other, other("알 수 없는 오류"));
}

}  // namespace quillomark::audio_synth
