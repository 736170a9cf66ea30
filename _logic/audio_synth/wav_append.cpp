/*
 * Checks and extends the WAV and raw sample files ffmpeg wrote, using only positional reads and
 * writes (pread, pwrite) on descriptors the run already holds, so neither a file offset nor a name
 * matters. _read_at and _write_at loop over short transfers and EINTR, and _chunk_at reads an
 * 8-byte RIFF chunk header (id, little-endian length) at a given offset. check_samples compares a
 * file's size, and for a WAV its fmt and data chunks, with the planned sample count.
 * append_samples copies parts onto the end of the data chunk, which must end the file, then
 * rewrites the data and RIFF sizes. A full drive is worded by _cut_short from what fstatvfs
 * reports.
 */
#include "audio_synth/wav_append.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/escape_controls.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

namespace {

// The words of a mix cut short: what is wrong, and what the drive the file
// lies on says of its room (fstatvfs of the file itself), a drive with no
// room for what is missing said to be full.
std::string _cut_short(const HeldFile& file, const std::string& wrong, std::uint64_t missing,
                       const std::string& drive) {
  std::string state = drive;
  struct statvfs room {};
  if (::fstatvfs(file.fd, &room) == 0) {
    // Blocks free to ordinary users times the fragment size: 10 blocks of 4096 bytes give 40960
    // bytes.
    const std::uint64_t free = std::uint64_t{room.f_bavail} * room.f_frsize;
    // The drive is called full when nothing is free or less is free than the bytes still missing.
    state += (free == 0 || free < missing ? "가 가득 참, 남은 공간 " : " 남은 공간 ") + std::to_string(free) + "바이트";
  } else {
    state += " 상태를 알 수 없음";
  }
  return "믹스를 끝까지 쓰지 못함 (" + wrong + "; " + state + "): " + core::escape_controls(file.shown.string());
}

[[noreturn]] void _fail(const fs::path& path, const std::string& what, int error = 0) {
  throw std::runtime_error(what + ": " + core::escape_controls(path.string()) +
                           (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

// Exactly `size` bytes at `at`; false at the end of the file.
bool _read_at(const HeldFile& file, void* data, std::size_t size, std::uintmax_t at) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(file.fd, bytes, size, static_cast<off_t>(at));
    // Nothing moved, so the same read is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) _fail(file.shown, "cannot read", errno);
    // The end of the file came before `size` bytes; what was read so far stays in `data`, but the
    // caller only sees false.
    if (n == 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uintmax_t>(n);
  }
  return true;
}

void _write_at(const HeldFile& file, const void* data, std::size_t size, std::uintmax_t at) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(file.fd, bytes, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // The bytes still unwritten count as missing, so the message can say whether the drive lacks
    // room for them.
    if (n < 0 && errno == ENOSPC)
      throw std::runtime_error(_cut_short(file, "쓰기 실패: " + std::string(std::strerror(ENOSPC)), size, "드라이브"));
    // A write of 0 bytes is failed as EIO instead of looping forever.
    if (n <= 0) _fail(file.shown, "cannot write", n < 0 ? errno : EIO);
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uintmax_t>(n);
  }
}

std::uint32_t _u32(const std::array<unsigned char, 8>& b, std::size_t at) {
  // Little-endian; the top byte is widened before the 24-bit shift so it is not shifted inside a
  // signed int. Bytes 10 00 00 00 give 16.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void _write_u32(const HeldFile& file, std::uint32_t v, std::uintmax_t at) {
  const std::array<unsigned char, 4> b = {
      static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
      static_cast<unsigned char>((v >> 16) & 0xFF), static_cast<unsigned char>((v >> 24) & 0xFF)};
  _write_at(file, b.data(), b.size(), at);
}

// The size a chunk header at `at` gives, and its four-letter id.
struct Chunk {
  std::array<unsigned char, 4> id{};
  std::uint32_t length = 0;
};

// None when fewer than 8 bytes remain at `at`, which the callers take as no data chunk.
std::optional<Chunk> _chunk_at(const HeldFile& file, std::uintmax_t at) {
  std::array<unsigned char, 8> head{};
  if (!_read_at(file, head.data(), head.size(), at)) return std::nullopt;
  Chunk chunk;
  std::memcpy(chunk.id.data(), head.data(), 4);
  chunk.length = _u32(head, 4);
  return chunk;
}

bool _is(const Chunk& chunk, const char* id) { return std::memcmp(chunk.id.data(), id, 4) == 0; }

// What is wrong with a WAV ffmpeg wrote, for `samples` 16-bit mono 48 kHz
// samples in a file of `size` bytes; none when it is whole.
std::optional<std::string> _wav_wrong(const HeldFile& file, std::uintmax_t size, std::uint64_t samples) {
  const std::optional<Chunk> riff = _chunk_at(file, 0);
  std::array<unsigned char, 4> wave{};
  if (!riff || !_is(*riff, "RIFF") || !_read_at(file, wave.data(), wave.size(), 8) ||
      std::memcmp(wave.data(), "WAVE", 4) != 0)
    return "WAV 헤더 없음";
  // Set only by an fmt chunk that passed, so a data chunk before any fmt chunk is refused.
  bool format = false;
  for (std::uintmax_t at = 12;;) {
    const std::optional<Chunk> chunk = _chunk_at(file, at);
    if (!chunk) return "data 청크 없음";
    if (_is(*chunk, "fmt ")) {
      std::array<unsigned char, 8> fmt{};
      std::array<unsigned char, 8> bits{};
      // The format tag, channels and sample rate sit at +8..+15; bits per sample is at +22,
      // bits[6..7] of the bytes read at +16.
      if (chunk->length < 16 || !_read_at(file, fmt.data(), fmt.size(), at + 8) ||
          !_read_at(file, bits.data(), bits.size(), at + 16))
        return "fmt 청크가 잘림";
      // PCM, one channel, 48 kHz, 16 bits.
      format = (fmt[0] | (fmt[1] << 8)) == 1 && (fmt[2] | (fmt[3] << 8)) == 1 && _u32(fmt, 4) == 48000 &&
               (bits[6] | (bits[7] << 8)) == 16;
      if (!format) return "16비트 모노 48 kHz PCM이 아님";
    }
    if (_is(*chunk, "data")) {
      if (!format) return "fmt 청크 없음";
      // The payload starts right after the data header at 2 bytes a sample: a header at 36 and
      // 48000 samples need 96044 bytes, and a RIFF length of 96036.
      const std::uintmax_t whole = at + 8 + 2 * samples;
      if (size < whole) return std::to_string(whole) + "바이트 중 " + std::to_string(size) + "바이트만 쓰임";
      if (size > whole || chunk->length != 2 * samples || riff->length != size - 8) return "WAV 헤더가 끝나지 않음";
      return std::nullopt;
    }
    // An odd chunk length is followed by a pad byte: length 5 at 12 puts the next header at 26.
    at += 8 + std::uintmax_t{chunk->length} + (chunk->length % 2);
    if (at >= size) return "data 청크 없음";
  }
}

}  // namespace

void check_samples(const HeldFile& file, Written kind, std::int64_t samples, const std::string& drive) {
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) _fail(file.shown, "cannot read", errno);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  const auto planned = static_cast<std::uint64_t>(samples);
  std::optional<std::string> wrong;
  if (kind == Written::raw) {
    if (size != 2 * planned)
      wrong = std::to_string(2 * planned) + "바이트 중 " + std::to_string(size) + "바이트만 쓰임";
  } else {
    wrong = _wav_wrong(file, size, planned);
  }
  if (!wrong) return;
  // Only the sample payload is counted, so a WAV whose header makes up the difference reports 0
  // missing.
  const std::uint64_t missing = 2 * planned > size ? 2 * planned - size : 0;
  throw std::runtime_error(_cut_short(file, *wrong, missing, drive));
}

void append_samples(const HeldFile& wav, const std::vector<HeldFile>& parts) {
  struct stat st {};
  if (::fstat(wav.fd, &st) != 0) _fail(wav.shown, "cannot read", errno);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  std::array<unsigned char, 8> head{};
  std::array<unsigned char, 4> wave{};
  if (!_read_at(wav, head.data(), head.size(), 0) || !_read_at(wav, wave.data(), wave.size(), 8) ||
      std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(wave.data(), "WAVE", 4) != 0)
    _fail(wav.shown, "not a WAV");
  // The chunks up to "data", which must run to the end of the file.
  std::uintmax_t at = 12;
  std::uintmax_t size_at = 0;
  while (true) {
    if (!_read_at(wav, head.data(), head.size(), at)) _fail(wav.shown, "no data chunk");
    const std::uint32_t length = _u32(head, 4);
    if (std::memcmp(head.data(), "data", 4) == 0) {
      // The data chunk must end the file so that appended bytes extend it.
      if (at + 8 + length != size) _fail(wav.shown, "data chunk not last");
      // The offset of the data chunk's length field, rewritten at the end.
      size_at = at + 4;
      break;
    }
    at += 8 + length + (length % 2);
  }
  // The payload bytes already there: a file of 96044 bytes with the length field at 40 holds
  // 96000.
  std::uintmax_t data = size - (size_at + 4);
  std::uintmax_t end = size;
  std::array<char, 1 << 16> buffer{};
  // Each part read from its start, wherever the descriptor stands.
  for (const HeldFile& part : parts) {
    // Each part is read from offset 0 whatever its descriptor's position.
    for (std::uintmax_t from = 0;;) {
      const ssize_t n = ::pread(part.fd, buffer.data(), buffer.size(), static_cast<off_t>(from));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) _fail(part.shown, "cannot copy", errno);
      if (n == 0) break;
      from += static_cast<std::uintmax_t>(n);
      // Always written at the current end of the WAV, which grows with each block.
      _write_at(wav, buffer.data(), static_cast<std::size_t>(n), end);
      end += static_cast<std::uintmax_t>(n);
      data += static_cast<std::uintmax_t>(n);
    }
  }
  // An odd payload would split a 16-bit sample; the RIFF size is the file length less 8
  // (40+4+96000-8 = 96036) and must fit in 32 bits.
  if (data % 2 != 0 || size_at + 4 + data - 8 > UINT32_MAX) _fail(wav.shown, "sizes no WAV can hold");
  _write_u32(wav, static_cast<std::uint32_t>(data), size_at);
  _write_u32(wav, static_cast<std::uint32_t>(size_at + 4 + data - 8), 4);
}

}  // namespace quillomark::audio_synth
