#include "audio_synth/media_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

#include "audio_synth/ffmpeg_runs.hpp"
#include "audio_synth/mix_command.hpp"
#include "core/child_inputs.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace quillomark::audio_synth {

namespace {

// The PCM decoders whose samples do not depend on where decoding starts.
constexpr std::string_view PCM_CODECS[] = {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le", "pcm_f64le"};

// Chunks walked at most; a header of more is no WAV worth seeking in (it is
// then decoded from the clip's start, which is always right).
constexpr int MAX_CHUNKS = 1024;

std::uint32_t _le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t _le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool _read_at(int fd, std::uint64_t at, unsigned char* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

namespace {

// Whether ffprobe's answer is one of a file seekable_frames may read.
bool _may_be_seekable(const MediaProbe& probe) {
  return probe.format_name == "wav" && probe.streams == 1 && probe.sample_rate == SAMPLE_RATE &&
         std::find(std::begin(PCM_CODECS), std::end(PCM_CODECS), probe.codec_name) != std::end(PCM_CODECS);
}

}  // namespace

MediaProbe probe_media(const core::ChildInput& media) {
  core::ProcessOptions options;
  media.reach(options);
  const core::ProcessResult r =
      core::run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=channels,codec_name,sample_rate:format=format_name,nb_streams", "-of",
                         "default=noprint_wrappers=1", media.child_name()},
                        options);
  media.read_by_child();
  // The descriptor named as the path given once the report is cut, so no
  // character of a name is taken apart.
  if (r.exit_code != 0) throw ChildProgramFailed(media.named_in(child_failure_message("ffprobe", r.exit_code, r.err)));
  // "key=value" lines: the audio stream's (none without one), then the
  // format's.
  std::map<std::string, std::string, std::less<>> values;
  for (std::string_view rest = r.out; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos)
      values.emplace(core::strip(line.substr(0, equals)), core::strip(line.substr(equals + 1)));
  }
  auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    const auto parsed = core::parse_int_text(found->second);
    return parsed ? parsed->to_int64() : std::nullopt;
  };
  const auto count = number("channels");
  if (!count || *count < 1 || *count > INT32_MAX)
    throw std::runtime_error("오디오 스트림 없음: " + core::escape_controls(media.path().string()));
  MediaProbe probe;
  probe.channels = static_cast<int>(*count);
  probe.format_name = values["format_name"];
  probe.codec_name = values["codec_name"];
  const auto rate = number("sample_rate");
  probe.sample_rate = rate && *rate > 0 && *rate <= INT32_MAX ? static_cast<int>(*rate) : 0;
  const auto streams = number("nb_streams");
  probe.streams = streams && *streams > 0 && *streams <= INT32_MAX ? static_cast<int>(*streams) : 0;
  return probe;
}

std::optional<std::int64_t> seekable_frames(const core::InputFile& file, const MediaProbe& probe) {
  if (!_may_be_seekable(probe)) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::array<unsigned char, 12> riff{};
  if (!_read_at(file.fd(), 0, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
      std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // ffmpeg reads every chunk header of a seekable file, a later "data"
  // chunk replacing an earlier one, and takes the samples from the data
  // chunk's start up to its declared end or the file's. One "fmt " chunk
  // before one "data" chunk leaves no doubt which samples those are.
  std::optional<std::array<unsigned char, 16>> format;
  std::optional<std::uint64_t> data_at;
  std::uint64_t data_bytes = 0;
  std::uint64_t at = 12;
  for (int chunks = 0; at + 8 <= size; ++chunks) {
    std::array<unsigned char, 8> head{};
    if (chunks == MAX_CHUNKS || !_read_at(file.fd(), at, head.data(), head.size())) return std::nullopt;
    const std::uint64_t length = _le32(head.data() + 4);
    if (std::memcmp(head.data(), "fmt ", 4) == 0) {
      if (format || data_at || length < 16) return std::nullopt;
      format.emplace();
      if (!_read_at(file.fd(), at + 8, format->data(), format->size())) return std::nullopt;
    } else if (std::memcmp(head.data(), "data", 4) == 0) {
      // A size of 0 or all ones means "up to the end" to some writers and
      // readers: no count to rely on.
      if (!format || data_at || length == 0 || length == 0xFFFFFFFF) return std::nullopt;
      data_at = at + 8;
      data_bytes = std::min(length, size - *data_at);
    }
    at += 8 + length + (length & 1);
  }
  if (!data_at) return std::nullopt;
  const unsigned char* f = format->data();
  const std::uint16_t tag = _le16(f);
  const std::uint16_t channels = _le16(f + 2);
  const std::uint32_t rate = _le32(f + 4);
  const std::uint32_t byte_rate = _le32(f + 8);
  const std::uint16_t block_align = _le16(f + 12);
  const std::uint16_t bits = _le16(f + 14);
  // ffmpeg seeks to a byte position computed with the header's byte rate
  // and block size, and numbers the samples from there with the byte rate:
  // only where both describe whole samples does the seek land on the one
  // asked for.
  const bool plain = tag == 1 || tag == 3 || tag == 0xFFFE;
  const bool whole_bytes = bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
  if (!plain || !whole_bytes || channels == 0 || static_cast<int>(channels) != probe.channels ||
      rate != static_cast<std::uint32_t>(SAMPLE_RATE) || block_align != channels * (bits / 8) ||
      byte_rate != std::uint64_t{block_align} * SAMPLE_RATE)
    return std::nullopt;
  return static_cast<std::int64_t>(data_bytes / block_align);
}

}  // namespace quillomark::audio_synth
