#include "audio_synth/wav_append.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/escape_controls.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void _fail(const fs::path& path, const std::string& what, int error = 0) {
  throw std::runtime_error(what + ": " + core::escape_controls(path.string()) +
                           (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

// Exactly `size` bytes at `at`; false at the end of the file.
bool _read_at(const HeldFile& file, void* data, std::size_t size, std::uintmax_t at) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(file.fd, bytes, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) _fail(file.shown, "cannot read", errno);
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
    if (n <= 0) _fail(file.shown, "cannot write", n < 0 ? errno : EIO);
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uintmax_t>(n);
  }
}

std::uint32_t _u32(const std::array<unsigned char, 8>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void _write_u32(const HeldFile& file, std::uint32_t v, std::uintmax_t at) {
  const std::array<unsigned char, 4> b = {
      static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
      static_cast<unsigned char>((v >> 16) & 0xFF), static_cast<unsigned char>((v >> 24) & 0xFF)};
  _write_at(file, b.data(), b.size(), at);
}

}  // namespace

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
      if (at + 8 + length != size) _fail(wav.shown, "data chunk not last");
      size_at = at + 4;
      break;
    }
    at += 8 + length + (length % 2);
  }
  std::uintmax_t data = size - (size_at + 4);
  std::uintmax_t end = size;
  std::array<char, 1 << 16> buffer{};
  // Each part read from its start, wherever the descriptor stands.
  for (const HeldFile& part : parts) {
    for (std::uintmax_t from = 0;;) {
      const ssize_t n = ::pread(part.fd, buffer.data(), buffer.size(), static_cast<off_t>(from));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) _fail(part.shown, "cannot copy", errno);
      if (n == 0) break;
      from += static_cast<std::uintmax_t>(n);
      _write_at(wav, buffer.data(), static_cast<std::size_t>(n), end);
      end += static_cast<std::uintmax_t>(n);
      data += static_cast<std::uintmax_t>(n);
    }
  }
  if (data % 2 != 0 || size_at + 4 + data - 8 > UINT32_MAX) _fail(wav.shown, "sizes no WAV can hold");
  _write_u32(wav, static_cast<std::uint32_t>(data), size_at);
  _write_u32(wav, static_cast<std::uint32_t>(size_at + 4 + data - 8), 4);
}

}  // namespace quillomark::audio_synth
