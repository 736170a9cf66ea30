/*
 * Reads a WAV file's RIFF header up to its data chunk and reports the format and declared data
 * size, reading no samples. open_audio_input turns a missing or unreadable file into
 * AudioReadError and lets InputRefused pass. read_wav_header rewinds the descriptor, checks the
 * RIFF/WAVE signature, then walks the chunks, taking the first 16 bytes of each fmt chunk and
 * stopping at the first data chunk. Each failure it raises is an AudioReadError prefixed with the
 * file name, controls escaped.
 */
#include "core/wav_header.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"

namespace quillomark::core {

namespace {

// Built byte by byte so the result does not depend on host byte order.
std::uint32_t _le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

std::uint16_t _le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool _read_exact(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    // Interrupted reads are retried; end of file before n bytes counts as failure, so a short file
    // never yields a partial header.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Skips a chunk body. Seeking past the end is not an error here: the next
// chunk header read then fails and names what is missing.
bool _skip(int fd, std::uint64_t n) { return ::lseek(fd, static_cast<off_t>(n), SEEK_CUR) >= 0; }

}  // namespace

InputFile open_audio_input(const std::filesystem::path& path) {
  try {
    return InputFile(path);
  } catch (const InputRefused&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw AudioReadError(e.what());  // missing or unreadable: no audio to read
  }
}

WavFormat read_wav_header(const std::filesystem::path& path) {
  const InputFile file = open_audio_input(path);
  return read_wav_header(file, path);
}

WavFormat read_wav_header(const InputFile& file, const std::filesystem::path& shown) {
  const std::string name = escape_controls(shown.string());
  const int fd = file.fd();
  // Rewinds because the InputFile may already have been read from; the header is always taken from
  // offset 0.
  if (::lseek(fd, 0, SEEK_SET) != 0) throw AudioReadError(name + ": " + std::strerror(errno));
  unsigned char riff[12];
  if (!_read_exact(fd, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    throw AudioReadError(name + ": RIFF WAVE 파일이 아닙니다");
  WavFormat fmt;
  bool have_fmt = false;
  for (;;) {
    unsigned char head[8];
    if (!_read_exact(fd, head, sizeof head)) throw AudioReadError(name + ": data 청크가 없습니다");
    const std::uint64_t size = _le32(head + 4);
    // Chunks are padded to an even length: a declared size of 17 skips 18 bytes.
    const std::uint64_t padded = size + (size & 1);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) throw AudioReadError(name + ": fmt 청크가 너무 짧습니다");
      unsigned char body[16];
      if (!_read_exact(fd, body, sizeof body)) throw AudioReadError(name + ": fmt 청크가 잘렸습니다");
      fmt.format_tag = _le16(body);
      fmt.channels = _le16(body + 2);
      fmt.sample_rate = _le32(body + 4);
      fmt.bits_per_sample = _le16(body + 14);
      have_fmt = true;
      // Skips what follows the 16 bytes read, e.g. the 2 extension bytes of an 18-byte fmt chunk.
      if (!_skip(fd, padded - 16)) throw AudioReadError(name + ": fmt 청크가 잘렸습니다");
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_fmt) throw AudioReadError(name + ": data 청크 앞에 fmt 청크가 없습니다");
      // Returns with the descriptor at the first sample byte; the size is as declared and may
      // exceed the file.
      fmt.declared_data_bytes = size;
      return fmt;
    } else if (!_skip(fd, padded)) {
      throw AudioReadError(name + ": 청크가 잘렸습니다");
    }
  }
}

}  // namespace quillomark::core
