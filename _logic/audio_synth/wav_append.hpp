#pragma once
// What ffmpeg wrote for the mix, read through the descriptors the run
// holds: checked to hold the samples planned, and samples appended to a
// WAV with its sizes brought up to date as ffmpeg's own muxer sets them
// when it ends: the RIFF size and the size of the data chunk, which it
// writes last.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillomark::audio_synth {

// A file the run holds open, and its name in messages: the mix the user
// named, never a descriptor or a hidden name.
struct HeldFile {
  int fd = -1;
  std::filesystem::path shown;
};

// What a file ffmpeg wrote holds.
enum class Written {
  wav,  // a 16-bit mono 48 kHz WAV, ended as ffmpeg's muxer ends one
  raw,  // 16-bit samples alone
};

// Whether `file` holds exactly `samples` samples as `kind` says, its header
// (a WAV's) whole: ffmpeg ends with 0 although a full drive cut what it
// wrote short or left its header unfinished (it reports the trailer it
// could not write, and goes on). Throws std::runtime_error naming
// file.shown and the state of `drive` (what a full drive, or the room
// left, says): "믹스를 끝까지 쓰지 못함 (<what is wrong>; <drive> …): <shown>".
void check_samples(const HeldFile& file, Written kind, std::int64_t samples, const std::string& drive);

// Appends the bytes of each file of `parts`, in order and each from its
// start, to the data chunk of the WAV `wav` (open for reading and writing)
// and rewrites its two sizes: all read and written through the descriptors
// the run holds, never by a name. Throws std::runtime_error for a file that
// is not such a WAV (the data chunk not last), sizes a RIFF file cannot
// hold, or a failed read or write (a full drive said as check_samples says
// it).
void append_samples(const HeldFile& wav, const std::vector<HeldFile>& parts);

}  // namespace quillomark::audio_synth
