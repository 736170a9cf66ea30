#include "audio_synth/synthesis.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

namespace {

// Removes ffmpeg's temporary output unless it was renamed into place.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(fs::path path) : path_(std::move(path)) {}
  ~TemporaryOutput() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  const fs::path& path() const { return path_; }
  // Renames it over `target` (checked once more right before), with the
  // permissions an ordinary new file gets.
  void commit(const fs::path& target, const std::vector<fs::path>& inputs) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path_.c_str(), 0666 & ~mask);
    core::check_output_target(target, inputs);
    if (::rename(path_.c_str(), target.c_str()) != 0)
      throw std::runtime_error("cannot replace " + target.string() + ": " + std::strerror(errno));
    path_.clear();
  }

 private:
  fs::path path_;
};

fs::path _temporary_beside(const fs::path& target) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The .wav suffix makes ffmpeg choose the WAV muxer, as for the target.
  return core::make_unique_file(dir, "." + target.filename().string() + ".", ".wav");
}

}  // namespace

std::string child_failure_message(std::string_view program, int status, std::string_view err) {
  const std::size_t length = core::cp_len(err);
  const std::string tail =
      length > ERROR_TAIL_CHARS ? core::cp_substr(err, length - ERROR_TAIL_CHARS) : std::string(err);
  return std::string(program) + " 실패(" + std::to_string(status) + "): " + tail;
}

int probe_channels(const std::string& media_path) {
  core::require_regular_input(media_path);
  const core::ProcessResult r =
      core::run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels", "-of",
                         "default=noprint_wrappers=1:nokey=1", core::child_path(media_path)});
  if (r.exit_code != 0) throw ChildProgramFailed(child_failure_message("ffprobe", r.exit_code, r.err));
  const auto channels = core::parse_int_text(core::strip(r.out));
  const auto count = channels ? channels->to_int64() : std::nullopt;
  if (!count || *count < 1) throw std::runtime_error("오디오 스트림 없음: " + core::escape_controls(media_path));
  return static_cast<int>(*count);
}

SynthesisResult synthesize(const fs::path& xml_path, const std::string& out_wav, bool dialogue_only) {
  const std::string xml = core::read_file(xml_path);
  const TimelineAudioPlan plan = parse_fcpxml(xml, dialogue_only);

  // ffmpeg must never write over what it reads.
  std::vector<fs::path> inputs{xml_path};
  for (const TimelineClip& clip : plan.clips) inputs.emplace_back(clip.src_path);
  core::check_output_target(out_wav, inputs);

  SourceChannels channels;
  for (const TimelineClip& clip : plan.clips) {
    if (!channels.contains(clip.src_path)) channels.emplace(clip.src_path, probe_channels(clip.src_path));
  }

  TemporaryOutput temporary(_temporary_beside(out_wav));
  const std::vector<std::string> cmd = build_ffmpeg_command(plan, temporary.path().string(), channels);
  const core::ProcessResult r = core::run_process(cmd);
  if (r.exit_code != 0) throw ChildProgramFailed(child_failure_message("ffmpeg", r.exit_code, r.err));
  temporary.commit(out_wav, inputs);
  return SynthesisResult{plan.clips.size(), plan.total_duration.to_double(), out_wav};
}

}  // namespace quillomark::audio_synth
