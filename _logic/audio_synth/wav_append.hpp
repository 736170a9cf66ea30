#pragma once
// Samples appended to a WAV that ffmpeg wrote, its sizes brought up to date
// as ffmpeg's own muxer sets them when it ends: the RIFF size and the size
// of the data chunk, which it writes last.
#include <filesystem>
#include <vector>

namespace quillomark::audio_synth {

// A file the run holds open, and its name in messages.
struct HeldFile {
  int fd = -1;
  std::filesystem::path shown;
};

// Appends the bytes of each file of `parts`, in order and each from its
// start, to the data chunk of the WAV `wav` (open for reading and writing)
// and rewrites its two sizes: all read and written through the descriptors
// the run holds, never by a name. Throws std::runtime_error for a file that
// is not such a WAV (the data chunk not last), sizes a RIFF file cannot
// hold, or a failed read or write.
void append_samples(const HeldFile& wav, const std::vector<HeldFile>& parts);

}  // namespace quillomark::audio_synth
