/*
 * Sets up and runs the subtitle splitter's command line. make_command_line declares the options,
 * taking the preset choices from PRESETS and listing each one in the help epilog; parse_args exits
 * on bad arguments. run first checks that the transcript is a regular file and that any output
 * target is acceptable. It then reads the JSON, builds the policy from the preset and the
 * overrides, splits the transcript, and prints a summary and a sample. When an output path is
 * given, it also writes the events document. The exit code also reflects whether standard output
 * flushed.
 */
#include "subtitle_splitter/command_line.hpp"

#include <cstdio>
#include <filesystem>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "subtitle_splitter/failure.hpp"
#include "subtitle_splitter/pipeline.hpp"
#include "subtitle_splitter/report.hpp"

namespace quillomark::subtitle_splitter {

namespace fs = std::filesystem;

core::CommandLine<Options> make_command_line() {
  core::CommandLine<Options> cl("subtitle_splitter", "자막 분할 (정식). vuzivov_ovi v4 출력 JSON 입력.");
  std::vector<std::string> names;
  std::string epilog = "presets:";
  for (const auto& p : PRESETS) {
    names.push_back(p.name);
    std::string padded = p.name;
    // Pads each name to twelve columns so the descriptions line up; a name of twelve or more
    // characters keeps its length and pushes its description to the right.
    if (padded.size() < 12) padded.append(12 - padded.size(), ' ');
    epilog += "\n  " + padded + " " + p.description;
  }
  using core::ArgType;
  // An override is bound to its field of the policy overrides.
  auto override_of = [](auto PolicyOverrides::*field) {
    return [field](Options& o, const core::ArgValue& v) { core::assign_arg(o.overrides.*field, v); };
  };
  cl.option({.name = "--transcript", .help = "vuzivov_ovi v4 출력 JSON", .required = true, .names_input = true},
            &Options::transcript)
      .option({.name = "--preset",
               .help = "자막 정책 프리셋 (default: " + DEFAULT_PRESET + ")",
               .default_value = DEFAULT_PRESET,
               .choices = names},
              &Options::preset)
      .option({.name = "--max-lines", .type = ArgType::integer, .help = "override preset"},
              override_of(&PolicyOverrides::max_lines))
      .option({.name = "--max-chars", .type = ArgType::integer, .help = "override preset (max_chars_per_line)"},
              override_of(&PolicyOverrides::max_chars_per_line))
      .option({.name = "--soft-ratio", .type = ArgType::number, .help = "override preset", .finite = true},
              override_of(&PolicyOverrides::soft_ratio))
      .option({.name = "--min-duration", .type = ArgType::number, .help = "override preset", .finite = true},
              override_of(&PolicyOverrides::min_duration_sec))
      .option({.name = "--max-duration", .type = ArgType::number, .help = "override preset", .finite = true},
              override_of(&PolicyOverrides::max_duration_sec))
      .option({.name = "--merge-gap", .type = ArgType::number, .help = "override preset", .finite = true},
              override_of(&PolicyOverrides::merge_gap_threshold_sec))
      .option({.name = "--output", .help = "결과 JSON 저장 경로"}, &Options::output)
      .option({.name = "--sample", .type = ArgType::integer, .help = "콘솔 출력 샘플 개수", .default_value = 10LL},
              &Options::sample)
      .inputs(&Options::inputs)
      .epilog(epilog);
  return cl;
}

Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

int run(const Options& args) {
  const std::string& transcript_path = args.transcript;
  const core::FileKind kind = core::file_kind(transcript_path);
  // A missing path and a path of another kind, such as a folder, get separate messages, and
  // control characters in the path are escaped before it is shown.
  if (kind == core::FileKind::missing)
    throw SplitterFailure::value_error("transcript not found: " + core::escape_controls(transcript_path));
  if (kind != core::FileKind::regular)
    throw SplitterFailure::value_error("transcript is not a regular file (" + std::string(core::file_kind_name(kind)) +
                                       "): " + core::escape_controls(transcript_path));
  // The output target is checked before the transcript is read or split, so a refused target stops
  // the run before any work is done.
  if (args.output) core::check_output_target(*args.output, args.inputs.files());
  const core::Json data = core::read_json_file(transcript_path);

  // The policy comes from the chosen preset combined with the command-line overrides, and the same
  // policy drives the split, the summary and the saved document.
  const SubtitlePolicy policy = policy_from_preset(args.preset, args.overrides);
  const TranscriptSplit split = split_transcript(data, policy);

  std::fputs(("[INFO] segments parsed; mode=" + split.mode + "\n").c_str(), stdout);
  print_summary(split.events, policy, split.mode, args.preset);
  print_sample(split.events, args.sample);

  if (args.output) {
    const fs::path out_path = *args.output;
    // Missing parent folders are created first; a bare file name has no parent path and is written
    // in the current folder.
    if (out_path.has_parent_path()) core::make_folders(out_path.parent_path());
    core::write_json_file(out_path, events_document(args.preset, split.mode, policy, split.events), {},
                          args.inputs.files());
    std::fputs(("\n[OK] saved: " + core::escape_controls(*args.output) + "\n").c_str(), stdout);
  }
  // A report that never reached its reader is no success.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace quillomark::subtitle_splitter
