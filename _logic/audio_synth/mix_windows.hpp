#pragma once
// A long mix rendered in windows, several ffmpeg runs at once, and each
// window's samples appended to the WAV the first one writes.
#include <cstddef>
#include <memory>
#include <vector>

#include "audio_synth/mix_command.hpp"

namespace quillomark::core {
class ChildOutput;
class OpenFolder;
}  // namespace quillomark::core

namespace quillomark::audio_synth {

// Where the windows run and what they are handed.
struct WindowedMix {
  const TimelineAudioPlan& plan;
  const SourceChannels& channels;
  const SourceFormats& formats;
  const SourceHandles& sources;
  GraphFileOption graph_option;
  std::size_t runs_at_once;
  // The output's folder, as ffmpeg's names reach it.
  std::shared_ptr<const core::OpenFolder> folder;
  // Where the parts lie: a folder only the user may change (the work
  // folder), handed over by descriptor; none where /proc is not mounted,
  // and the parts lie in `folder`, handed over by name.
  std::shared_ptr<const core::OpenFolder> parts;
};

// The windows rendered, at most `runs_at_once` at once, the first writing
// `wav` and the others raw parts, each appended to `wav`, in window order,
// as soon as it and every window before it are done. A window's files are
// made when its run starts; a window starts only within 2 × `runs_at_once`
// windows of the first one not yet appended, so however many windows there
// are, only a few parts ever wait on the disk (and in the stop registry).
// Each part holds exactly its window's samples before it is appended, and
// the WAV the first window wrote its own (check_samples). After a failure
// nothing else starts; the first failure in window order is thrown once
// the runs under way have ended.
void render_windows(const WindowedMix& mix, core::ChildOutput& wav, const std::vector<MixWindow>& windows);

}  // namespace quillomark::audio_synth
