#pragma once
// The header of a RIFF WAVE file: its format fields and the size its data
// chunk declares, without reading a sample (samples: core/audio_reader.hpp).
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace quillomark::core {

class InputFile;

// An audio file that cannot be opened or read as what its reader needs; the
// message names the file and the problem.
struct AudioReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WavFormat {
  std::uint16_t format_tag = 0;  // 1: integer PCM, 3: float, 0xFFFE: extensible
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  // Size of the data chunk as its header states it; may exceed the file.
  std::uint64_t declared_data_bytes = 0;
};

// Walks the chunks of a RIFF WAVE file (each padded to an even length) up to
// the "data" chunk, which must come after a "fmt " chunk of at least 16
// bytes. Throws InputRefused for an input that is not a regular file, and
// AudioReadError otherwise.
WavFormat read_wav_header(const std::filesystem::path& path);
// The same for a file already open (read from its start, left anywhere),
// named `shown` in messages.
WavFormat read_wav_header(const InputFile& file, const std::filesystem::path& shown);

// An audio input opened as the readers open it: InputRefused for something
// that is not a regular file, AudioReadError when it cannot be opened.
InputFile open_audio_input(const std::filesystem::path& path);

}  // namespace quillomark::core
