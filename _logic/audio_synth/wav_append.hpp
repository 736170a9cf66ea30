#pragma once
// Samples appended to a WAV that ffmpeg wrote, its sizes brought up to date
// as ffmpeg's own muxer sets them when it ends: the RIFF size and the size
// of the data chunk, which it writes last.
#include <filesystem>
#include <vector>

namespace quillomark::audio_synth {

// Appends the bytes of each file of `parts`, in order, to the data chunk of
// the WAV at `wav` and rewrites its two sizes. Throws std::runtime_error for
// a file that is not such a WAV (the data chunk not last), sizes a RIFF file
// cannot hold, or a failed read or write.
void append_samples(const std::filesystem::path& wav, const std::vector<std::filesystem::path>& parts);

}  // namespace quillomark::audio_synth
