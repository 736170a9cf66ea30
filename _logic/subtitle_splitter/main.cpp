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

core::ArgParser make_parser() {
  core::ArgParser parser("subtitle_splitter", "자막 분할 (정식). vuzivov_ovi v4 출력 JSON 입력.");
  std::vector<std::string> names;
  std::string epilog = "presets:";
  for (const auto& p : PRESETS) {
    names.push_back(p.name);
    std::string padded = p.name;
    if (padded.size() < 12) padded.append(12 - padded.size(), ' ');
    epilog += "\n  " + padded + " " + p.description;
  }
  using core::ArgType;
  parser.add({.name = "--transcript", .help = "vuzivov_ovi v4 출력 JSON", .required = true})
      .add({.name = "--preset",
            .help = "자막 정책 프리셋 (default: " + DEFAULT_PRESET + ")",
            .default_value = DEFAULT_PRESET,
            .choices = names})
      .add({.name = "--max-lines", .type = ArgType::integer, .help = "override preset"})
      .add({.name = "--max-chars", .type = ArgType::integer, .help = "override preset (max_chars_per_line)"})
      .add({.name = "--soft-ratio", .type = ArgType::number, .help = "override preset"})
      .add({.name = "--min-duration", .type = ArgType::number, .help = "override preset"})
      .add({.name = "--max-duration", .type = ArgType::number, .help = "override preset"})
      .add({.name = "--merge-gap", .type = ArgType::number, .help = "override preset"})
      .add({.name = "--output", .help = "결과 JSON 저장 경로"})
      .add({.name = "--sample", .type = ArgType::integer, .help = "콘솔 출력 샘플 개수", .default_value = 10})
      .epilog(epilog);
  return parser;
}

template <typename T>
std::optional<T> optional_value(const core::Json& args, const char* dest) {
  const auto& v = args.at(dest);
  if (v.is_null()) return std::nullopt;
  return v.get<T>();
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

int run(const core::Json& args) {
  const std::string transcript_path = args.at("transcript").get<std::string>();
  std::error_code ec;
  if (!fs::is_regular_file(transcript_path, ec)) {
    return fail_error("transcript not found: " + transcript_path);
  }
  const core::Json data = core::read_json_file(transcript_path);

  PolicyOverrides overrides;
  overrides.max_lines = optional_value<long long>(args, "max_lines");
  overrides.max_chars_per_line = optional_value<long long>(args, "max_chars");
  overrides.soft_ratio = optional_value<double>(args, "soft_ratio");
  overrides.min_duration_sec = optional_value<double>(args, "min_duration");
  overrides.max_duration_sec = optional_value<double>(args, "max_duration");
  overrides.merge_gap_threshold_sec = optional_value<double>(args, "merge_gap");
  const std::string preset = args.at("preset").get<std::string>();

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
  print_sample(split.events, args.at("sample").get<long long>());

  const core::Json& output = args.at("output");
  if (!output.is_null()) {
    const fs::path out_path = output.get<std::string>();
    if (out_path.has_parent_path()) fs::create_directories(out_path.parent_path());
    core::write_json_file(out_path, events_document(preset, split.mode, policy, split.events));
    std::fputs(("\n[OK] saved: " + output.get<std::string>() + "\n").c_str(), stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  const core::Json args = make_parser().parse_or_exit(argc, argv);
  int status = 1;
  try {
    status = run(args);
  } catch (const std::exception& e) {
    status = fail_other(e.what());
  }
  if (std::fflush(stdout) != 0 && status == 0) status = 1;
  return status;
}
