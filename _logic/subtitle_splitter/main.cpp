// subtitle_splitter: transcript in, subtitle events report (and document) out.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/cli.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/transcript.hpp"
#include "subtitle_splitter/pipeline.hpp"
#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/report.hpp"

namespace fs = std::filesystem;
namespace core = quillomark::core;
using namespace quillomark::subtitle_splitter;

namespace {

struct Options {
  std::string transcript;
  std::string preset;
  PolicyOverrides overrides;
  std::optional<std::string> output;
  long long sample = 10;
};

core::CommandLine<Options> make_command_line() {
  core::CommandLine<Options> cl("subtitle_splitter", "자막 분할 (정식). vuzivov_ovi v4 출력 JSON 입력.");
  std::vector<std::string> names;
  std::string epilog = "presets:";
  for (const auto& p : PRESETS) {
    names.push_back(p.name);
    std::string padded = p.name;
    if (padded.size() < 12) padded.append(12 - padded.size(), ' ');
    epilog += "\n  " + padded + " " + p.description;
  }
  using core::ArgType;
  // An override is bound to its field of the policy overrides.
  auto override_of = [](auto PolicyOverrides::*field) {
    return [field](Options& o, const core::ArgValue& v) { core::assign_arg(o.overrides.*field, v); };
  };
  cl.option({.name = "--transcript", .help = "vuzivov_ovi v4 출력 JSON", .required = true}, &Options::transcript)
      .option({.name = "--preset",
               .help = "자막 정책 프리셋 (default: " + DEFAULT_PRESET + ")",
               .default_value = DEFAULT_PRESET,
               .choices = names},
              &Options::preset)
      .option({.name = "--max-lines", .type = ArgType::integer, .help = "override preset"},
              override_of(&PolicyOverrides::max_lines))
      .option({.name = "--max-chars", .type = ArgType::integer, .help = "override preset (max_chars_per_line)"},
              override_of(&PolicyOverrides::max_chars_per_line))
      .option({.name = "--soft-ratio", .type = ArgType::number, .help = "override preset"},
              override_of(&PolicyOverrides::soft_ratio))
      .option({.name = "--min-duration", .type = ArgType::number, .help = "override preset"},
              override_of(&PolicyOverrides::min_duration_sec))
      .option({.name = "--max-duration", .type = ArgType::number, .help = "override preset"},
              override_of(&PolicyOverrides::max_duration_sec))
      .option({.name = "--merge-gap", .type = ArgType::number, .help = "override preset"},
              override_of(&PolicyOverrides::merge_gap_threshold_sec))
      .option({.name = "--output", .help = "결과 JSON 저장 경로"}, &Options::output)
      .option({.name = "--sample", .type = ArgType::integer, .help = "콘솔 출력 샘플 개수", .default_value = 10LL},
              &Options::sample)
      .epilog(epilog);
  return cl;
}

int fail_error(const std::string& message) {
  std::fflush(stdout);
  core::write_line(stderr, "[ERROR] ", message);
  return 1;
}

// Failures that are not value errors get a plain description, no tag.
int fail_other(const std::string& message) {
  std::fflush(stdout);
  core::write_line(stderr, "subtitle_splitter: error: ", message);
  return 1;
}

int run(const Options& args) {
  const std::string& transcript_path = args.transcript;
  std::error_code ec;
  if (!fs::is_regular_file(transcript_path, ec)) {
    return fail_error("transcript not found: " + transcript_path);
  }
  const core::Json data = core::read_json_file(transcript_path);

  const PolicyOverrides& overrides = args.overrides;
  const std::string& preset = args.preset;

  SubtitlePolicy policy;
  try {
    policy = policy_from_preset(preset, overrides);
  } catch (const std::invalid_argument& e) {
    return fail_error(e.what());
  }

  TranscriptSplit split;
  try {
    split = split_transcript(data, policy);
  } catch (const std::invalid_argument& e) {
    return fail_error(e.what());
  } catch (const core::TranscriptError& e) {
    return fail_error(e.what());
  }

  std::fputs(("[INFO] segments parsed; mode=" + split.mode + "\n").c_str(), stdout);
  print_summary(split.events, policy, split.mode, preset);
  print_sample(split.events, args.sample);

  if (args.output) {
    const fs::path out_path = *args.output;
    if (out_path.has_parent_path()) fs::create_directories(out_path.parent_path());
    core::write_json_file(out_path, events_document(preset, split.mode, policy, split.events));
    std::fputs(("\n[OK] saved: " + *args.output + "\n").c_str(), stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  const Options args = make_command_line().parse_or_exit(argc, argv);
  int status = 1;
  try {
    status = run(args);
  } catch (const std::exception& e) {
    status = fail_other(e.what());
  }
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  return status;
}
