#pragma once
// The one reader of the recordings the tools measure: samples streamed in
// blocks (libsndfile underneath), so memory stays the same however long the
// recording is. What a caller accepts (encoding, channels) is its own
// decision; the reader only says what the file holds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/wav_header.hpp"

namespace quillomark::core {

class InputFile;

enum class SampleEncoding { pcm_s8, pcm_u8, pcm16, pcm24, pcm32, float32, float64, other };

struct AudioFormat {
  int sample_rate = 0;
  int channels = 0;
  std::int64_t frames = 0;  // as the file states it
  SampleEncoding encoding = SampleEncoding::other;

  // Bits of an integer PCM encoding (8, 16, 24, 32); 0 for anything else.
  int integer_bits() const;
};

class AudioReader {
 public:
  // Throws InputRefused for an input that is not a regular file, and
  // AudioReadError with the library's description when it is no audio file
  // it can read.
  explicit AudioReader(const std::filesystem::path& path);
  // The same for a file already open (read from its start), named `shown`
  // in messages.
  AudioReader(InputFile file, const std::filesystem::path& shown);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const AudioFormat& format() const { return format_; }

  // Reads up to `frames` frames, channels interleaved, into `out` (room for
  // frames × channels values); 0 at the end. Integers come as the library
  // scales them (a 16-bit file read as int16 gives its own values). Throws
  // AudioReadError on a read error.
  std::size_t read(std::int16_t* out, std::size_t frames);
  std::size_t read(std::int32_t* out, std::size_t frames);
  std::size_t read(double* out, std::size_t frames);
  // Moves to frame `frame` from the start. Throws AudioReadError when the
  // file cannot be positioned there.
  void seek(std::int64_t frame);

  struct Handle;  // the library's file, defined where it is used

 private:
  std::unique_ptr<Handle> handle_;
  AudioFormat format_;
};

}  // namespace quillomark::core
