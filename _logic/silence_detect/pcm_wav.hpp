#pragma once
// RIFF WAVE files read in blocks, so memory stays the same however long the
// recording is. Only the chunk walk lives here; what a caller accepts (format
// tag, sample width) is its own decision.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillomark::silence_detect {

// The file cannot be opened, is no RIFF WAVE, or lacks a "fmt " chunk before
// its "data" chunk.
struct WavReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WavFormat {
  std::uint16_t format_tag = 0;  // 1: integer PCM, 0xFFFE: extensible
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  // Size of the data chunk as its header states it; may exceed the file.
  std::uint64_t declared_data_bytes = 0;
};

// Walks the chunks of a RIFF WAVE file (each padded to an even length) and
// stops at the "data" chunk, which must come after a "fmt " chunk of at least
// 16 bytes. Throws WavReadError.
WavFormat read_wav_header(std::FILE* f, const std::string& name);

// Streams the data chunk of a WAV file as signed 16-bit little-endian values,
// whatever the header declares about channels and width.
class Pcm16Reader {
 public:
  explicit Pcm16Reader(const std::filesystem::path& path);  // throws WavReadError
  ~Pcm16Reader();
  Pcm16Reader(const Pcm16Reader&) = delete;
  Pcm16Reader& operator=(const Pcm16Reader&) = delete;

  const WavFormat& format() const { return format_; }

  // Fills `out` with up to `max` samples; 0 at the end of the data (a data
  // chunk that claims more than the file holds ends with the file, and a
  // trailing odd byte is no sample). Throws WavReadError on a read error.
  std::size_t read(std::int16_t* out, std::size_t max);

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  WavFormat format_;
  std::uint64_t remaining_bytes_ = 0;
  std::vector<unsigned char> buffer_;
};

// Streams the data window by window and calls on_window(sum of the squared
// samples) for each whole window of `window_samples` samples; samples after
// the last whole window are not measured. Squares of 16-bit values summed in
// an integer stay exact whatever the order, so the sum equals one taken over
// the whole array at once.
template <class OnWindow>
void for_each_window_energy(Pcm16Reader& reader, std::int64_t window_samples, OnWindow&& on_window) {
  std::vector<std::int16_t> block(std::size_t{1} << 16);
  std::int64_t sum = 0;
  std::int64_t filled = 0;
  for (;;) {
    const std::size_t got = reader.read(block.data(), block.size());
    if (got == 0) break;
    for (std::size_t k = 0; k < got; ++k) {
      const std::int64_t v = block[k];
      sum += v * v;
      if (++filled == window_samples) {
        on_window(sum);
        sum = 0;
        filled = 0;
      }
    }
  }
}

}  // namespace quillomark::silence_detect
