/*
 * Wraps libsndfile. The constructor rewinds an opened input, hands its descriptor to the library
 * and records rate, channels, frame count and encoding. The three read overloads share one helper
 * that turns the library's counts and errors into frame counts or AudioReadError. Handle owns the
 * SNDFILE and the escaped name that every message carries, and closes the file when the reader
 * goes.
 */
#include "core/audio_reader.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"

namespace quillomark::core {

struct AudioReader::Handle {
  SNDFILE* file = nullptr;
  std::string name;
  ~Handle() {
    if (file) sf_close(file);
  }
};

namespace {

// Only the subtype bits say how samples are stored; the container bits are masked off, so a 16-bit
// WAV and a 16-bit AIFF both give pcm16.
SampleEncoding _encoding(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: return SampleEncoding::pcm_s8;
    case SF_FORMAT_PCM_U8: return SampleEncoding::pcm_u8;
    case SF_FORMAT_PCM_16: return SampleEncoding::pcm16;
    case SF_FORMAT_PCM_24: return SampleEncoding::pcm24;
    case SF_FORMAT_PCM_32: return SampleEncoding::pcm32;
    case SF_FORMAT_FLOAT: return SampleEncoding::float32;
    case SF_FORMAT_DOUBLE: return SampleEncoding::float64;
    default: return SampleEncoding::other;
  }
}

template <class T, class ReadFn>
std::size_t _read(AudioReader::Handle& h, T* out, std::size_t frames, ReadFn read_fn) {
  const sf_count_t got = read_fn(h.file, out, static_cast<sf_count_t>(frames));
  // A zero or negative count means the end of the file unless the library reports an error, so a
  // clean end returns 0 rather than throwing.
  if (got <= 0) {
    if (sf_error(h.file) != SF_ERR_NO_ERROR) throw AudioReadError(h.name + ": " + sf_strerror(h.file));
    return 0;
  }
  return static_cast<std::size_t>(got);
}

}  // namespace

int AudioFormat::integer_bits() const {
  switch (encoding) {
    case SampleEncoding::pcm_s8:
    case SampleEncoding::pcm_u8: return 8;
    case SampleEncoding::pcm16: return 16;
    case SampleEncoding::pcm24: return 24;
    case SampleEncoding::pcm32: return 32;
    default: return 0;
  }
}

AudioReader::AudioReader(const std::filesystem::path& path) : AudioReader(open_audio_input(path), path) {}

AudioReader::AudioReader(InputFile input, const std::filesystem::path& shown) : handle_(std::make_unique<Handle>()) {
  handle_->name = escape_controls(shown.string());
  // The descriptor may have been read or moved already, so it is put back at byte 0 before the
  // library reads the header.
  if (::lseek(input.fd(), 0, SEEK_SET) != 0) throw AudioReadError(handle_->name + ": " + std::strerror(errno));
  SF_INFO info{};
  // The library takes over the descriptor, and closes it even when it fails.
  handle_->file = sf_open_fd(input.release(), SFM_READ, &info, SF_TRUE);
  if (!handle_->file) throw AudioReadError(sf_strerror(nullptr));
  if (info.channels < 1) throw AudioReadError("채널 수가 0");
  format_.sample_rate = info.samplerate;
  format_.channels = info.channels;
  format_.frames = info.frames;
  format_.encoding = _encoding(info.format);
}

AudioReader::~AudioReader() = default;

std::size_t AudioReader::read(std::int16_t* out, std::size_t frames) {
  return _read(*handle_, out, frames, sf_readf_short);
}

std::size_t AudioReader::read(std::int32_t* out, std::size_t frames) {
  return _read(*handle_, out, frames, sf_readf_int);
}

std::size_t AudioReader::read(double* out, std::size_t frames) {
  return _read(*handle_, out, frames, sf_readf_double);
}

void AudioReader::seek(std::int64_t frame) {
  // sf_seek returns the frame it reached; any other value, including -1 on failure, counts as an
  // error.
  if (sf_seek(handle_->file, static_cast<sf_count_t>(frame), SEEK_SET) != frame)
    throw AudioReadError(handle_->name + ": " + sf_strerror(handle_->file));
}

}  // namespace quillomark::core
