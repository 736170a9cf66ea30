/*
 * Walks the chunks of a RIFF WAVE file to find its format and data size, and streams the data
 * chunk as 16-bit little-endian samples. read_wav_header returns with the FILE positioned at the
 * first byte of the data body. Pcm16Reader relies on that position: its constructor opens the file
 * and reads the header, and read then pulls raw bytes from there. Across calls, read tracks how
 * many declared data bytes remain.
 */
#include "pcm_wav.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillomark::silence_detect {

namespace {

// Assembled from bytes so the value does not depend on the host's byte order.
std::uint32_t _le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

std::uint16_t _le16(const unsigned char* p) {
  // The bytes are promoted to int before the shift, so nothing is lost before the result is
  // truncated to 16 bits.
  return std::uint16_t(p[0] | (p[1] << 8));
}

bool _read_exact(std::FILE* f, void* buf, std::size_t n) {
  // A short count, whether from end of file or from an error, gives false; callers treat both as
  // truncation.
  return std::fread(buf, 1, n, f) == n;
}

// Skips a chunk body. Seeking past the end is not an error here: the next
// chunk header read then fails and names what is missing.
bool _skip(std::FILE* f, std::uint64_t n) {
  return fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0;
}

}  // namespace

WavFormat read_wav_header(std::FILE* f, const std::string& name) {
  unsigned char riff[12];
  if (!_read_exact(f, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    throw WavReadError(name + ": RIFF WAVE 파일이 아닙니다");
  }
  WavFormat fmt;
  bool have_fmt = false;
  // Leaves only by returning at the data chunk or by throwing.
  for (;;) {
    unsigned char head[8];
    if (!_read_exact(f, head, sizeof head)) {
      throw WavReadError(name + ": data 청크가 없습니다");
    }
    const std::uint64_t size = _le32(head + 4);
    // Chunks are padded to an even length: a declared size of 17 occupies 18 bytes.
    const std::uint64_t padded = size + (size & 1);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) throw WavReadError(name + ": fmt 청크가 너무 짧습니다");
      unsigned char body[16];
      if (!_read_exact(f, body, sizeof body)) {
        throw WavReadError(name + ": fmt 청크가 잘렸습니다");
      }
      fmt.format_tag = _le16(body);
      fmt.channels = _le16(body + 2);
      fmt.sample_rate = _le32(body + 4);
      fmt.bits_per_sample = _le16(body + 14);
      have_fmt = true;
      // Skips the rest of the fmt chunk past the 16 bytes read, pad included: a size of 18 skips
      // 2, and an extensible size of 40 skips 24.
      if (!_skip(f, padded - 16)) throw WavReadError(name + ": fmt 청크가 잘렸습니다");
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_fmt) throw WavReadError(name + ": data 청크 앞에 fmt 청크가 없습니다");
      // Returns without reading the data body, so the next read starts at the first sample.
      fmt.declared_data_bytes = size;
      return fmt;
    } else if (!_skip(f, padded)) {
      throw WavReadError(name + ": 청크가 잘렸습니다");
    }
  }
}

Pcm16Reader::Pcm16Reader(const std::filesystem::path& path) : name_(path.string()) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    throw WavReadError(name_ + ": " + std::strerror(errno));
  }
  try {
    format_ = read_wav_header(file_, name_);
  } catch (...) {
    std::fclose(file_);
    file_ = nullptr;
    throw;
  }
  // A trailing odd byte is dropped: 101 declared bytes become 100, that is 50 samples.
  remaining_bytes_ = format_.declared_data_bytes & ~std::uint64_t{1};
}

Pcm16Reader::~Pcm16Reader() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t Pcm16Reader::read(std::int16_t* out, std::size_t max) {
  // Capped both by the caller's room and by the whole samples left.
  const std::uint64_t want = std::min<std::uint64_t>(remaining_bytes_ / 2, max);
  if (want == 0) return 0;
  // Read as bytes and assemble little-endian values, so the result does not
  // depend on the host's byte order.
  std::vector<unsigned char>& bytes = buffer_;
  bytes.resize(static_cast<std::size_t>(want) * 2);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
  // A short read without an error flag is the end of the file, and is handled below instead of
  // thrown.
  if (got < bytes.size() && std::ferror(file_)) {
    throw WavReadError(name_ + ": 읽기 실패");
  }
  // An odd byte count leaves its last byte unused.
  const std::size_t samples = got / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  // A short read means the file ended before the declared data size.
  remaining_bytes_ = (got < bytes.size()) ? 0 : remaining_bytes_ - got;
  return samples;
}

}  // namespace quillomark::silence_detect
