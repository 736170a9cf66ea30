#include "audio_synth/wav_append.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/escape_controls.hpp"

namespace quillomark::audio_synth {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void _fail(const fs::path& path, const std::string& what) {
  throw std::runtime_error(what + ": " + core::escape_controls(path.string()) +
                           (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

std::uint32_t _read_u32(std::istream& in) {
  std::array<unsigned char, 4> b{};
  in.read(reinterpret_cast<char*>(b.data()), 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
}

void _write_u32(std::ostream& out, std::uint32_t v) {
  const std::array<char, 4> b = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                                 static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.write(b.data(), 4);
}

}  // namespace

void append_samples(const fs::path& wav, const std::vector<fs::path>& parts) {
  errno = 0;
  std::fstream file(wav, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) _fail(wav, "cannot open");
  // The system's own error would name the path as it is.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(wav, error);
  if (error) {
    errno = error.value();
    _fail(wav, "cannot open");
  }
  std::array<char, 4> id{};
  file.read(id.data(), 4);
  _read_u32(file);
  std::array<char, 4> wave{};
  file.read(wave.data(), 4);
  if (!file || std::memcmp(id.data(), "RIFF", 4) != 0 || std::memcmp(wave.data(), "WAVE", 4) != 0)
    _fail(wav, "not a WAV");
  // The chunks up to "data", which must run to the end of the file.
  std::uintmax_t at = 12;
  std::uintmax_t size_at = 0;
  while (true) {
    file.seekg(static_cast<std::streamoff>(at));
    file.read(id.data(), 4);
    const std::uint32_t length = _read_u32(file);
    if (!file) _fail(wav, "no data chunk");
    if (std::memcmp(id.data(), "data", 4) == 0) {
      if (at + 8 + length != size) _fail(wav, "data chunk not last");
      size_at = at + 4;
      break;
    }
    at += 8 + length + (length % 2);
  }
  std::uintmax_t data = size - (size_at + 4);
  file.seekp(0, std::ios::end);
  std::array<char, 1 << 16> buffer{};
  for (const fs::path& part : parts) {
    std::ifstream in(part, std::ios::binary);
    if (!in) _fail(part, "cannot open");
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
      file.write(buffer.data(), in.gcount());
      data += static_cast<std::uintmax_t>(in.gcount());
    }
    if (in.bad() || !file) _fail(in.bad() ? part : wav, "cannot copy");
  }
  if (data % 2 != 0 || size_at + 4 + data - 8 > UINT32_MAX) _fail(wav, "sizes no WAV can hold");
  file.seekp(static_cast<std::streamoff>(size_at));
  _write_u32(file, static_cast<std::uint32_t>(data));
  file.seekp(4);
  _write_u32(file, static_cast<std::uint32_t>(size_at + 4 + data - 8));
  file.close();
  if (!file) _fail(wav, "cannot write");
}

}  // namespace quillomark::audio_synth
