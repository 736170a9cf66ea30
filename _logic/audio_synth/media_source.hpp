#pragma once
// What the mix knows of a media file: what ffprobe says of it, and whether
// an ffmpeg input can enter it at any sample and read there exactly what it
// reads when it enters earlier.
//
// That holds for a RIFF WAV of plain PCM samples at 48 kHz: ffmpeg seeks it
// by byte position to the very sample the seek time names and decodes each
// sample on its own, and 48 kHz needs no resampling. It does not hold for a
// compressed source (a decoder's state, priming and frame boundaries depend
// on where decoding starts) nor for one of another rate (the resampler's
// phase and history depend on where it starts).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillomark::core {
class ChildInput;
class InputFile;
}  // namespace quillomark::core

namespace quillomark::audio_synth {

// What ffprobe (on the search path) says of a media file.
struct MediaProbe {
  int channels = 0;         // of its first audio stream
  std::string format_name;  // "wav", "mov,mp4,m4a,3gp,3g2,mj2", ...
  std::string codec_name;   // of its first audio stream: "pcm_s16le", "aac", ...
  int sample_rate = 0;      // of its first audio stream
  int streams = 0;          // in the file, of every kind
};

// What ffprobe (on the search path) says of the medium the run opened and
// checked, which it reads as the run hands it over (core::ChildInput).
// Throws ChildProgramFailed (audio_synth/ffmpeg_runs.hpp), and
// std::runtime_error for a file without audio.
MediaProbe probe_media(const core::ChildInput& media);

// The sample frames ffmpeg reads from the file open as `file` when it can
// be entered at any sample (a one-stream 48 kHz PCM WAV whose header agrees
// with itself and with `probe`); none otherwise, and none when the header
// cannot be read. Reads only the file's chunk headers.
std::optional<std::int64_t> seekable_frames(const core::InputFile& file, const MediaProbe& probe);

}  // namespace quillomark::audio_synth
