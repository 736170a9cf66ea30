#pragma once
// Samples appended to a WAV that ffmpeg wrote, its sizes brought up to date
// as ffmpeg's own muxer sets them when it ends: the RIFF size and the size
// of the data chunk, which it writes last.
#include <string>
#include <vector>

namespace quillomark::core {
class OpenFolder;
}

namespace quillomark::audio_synth {

// Appends the bytes of each file of `parts`, in order, to the data chunk of
// the WAV `wav` and rewrites its two sizes; all are names in the folder
// held open at `folder`, opened relative to it (no /proc needed, and never
// a file elsewhere). Throws std::runtime_error for a file that is not such
// a WAV (the data chunk not last), sizes a RIFF file cannot hold, or a
// failed read or write.
void append_samples(const core::OpenFolder& folder, const std::string& wav, const std::vector<std::string>& parts);

}  // namespace quillomark::audio_synth
