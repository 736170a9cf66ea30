/*
 * Builds the FCPXML text for a silence-cut timeline from a video path and its voice segments.
 * build_fcpxml first checks the three names with check_writable_text, converts the total length
 * through sec_to_frames and turns the path into a percent-encoded file URL. It then writes the
 * document line by line, printing every time with frames_to_fcp_time so all values stay on the
 * 1001/30000 s grid. The anonymous helpers decode UTF-8 and test XML characters for that check,
 * pad clip numbers and normalise the path.
 */
#include "fcpauditok/timeline_document.hpp"

#include <cmath>
#include <optional>

#include "core/fcp_time.hpp"
#include "core/numbers.hpp"

namespace quillomark::fcpauditok {

namespace fs = std::filesystem;

namespace {

// The next code point of well-formed UTF-8 at `pos` (advanced past it), or
// nothing for a malformed, overlong or surrogate sequence.
std::optional<char32_t> _next_code_point(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    // min is the smallest value each length may encode: a lead of 0xC0 or 0xC1 gives a two-byte
    // value below 0x80, which the range check below rejects as overlong.
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (10xxxxxx) and leads of 0xF8 and above cannot start a sequence.
    return std::nullopt;
  }
  // pos + extra is the index of the last continuation byte, so it must lie inside the string; a
  // sequence cut short at the end is refused here without reading past it.
  if (pos + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(pos + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values beyond U+10FFFF (reachable with leads 0xF4 to 0xF7) and UTF-16
  // surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return cp;
}

// The characters XML 1.0 documents may hold.
bool _is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string _two_digits_at_least(std::size_t n) {
  std::string s = std::to_string(n);
  // Pads to two digits only: 1 gives "01", 12 stays "12", 100 stays "100".
  return s.size() < 2 ? "0" + s : s;
}

std::string _absolute_normal(const fs::path& p) {
  std::string s = fs::absolute(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::int64_t sec_to_frames(double seconds) {
  // Example: 1.5 s gives 1.5 × 30000 / 1001 ≈ 44.955, rounded to 45 frames.
  const double frames = core::round_half_even(seconds * static_cast<double>(TIMEBASE) /
                                              static_cast<double>(FRAME_DURATION_NUM));
  // 2^63 as a double; every double below it converts exactly.
  constexpr double LIMIT = 9223372036854775808.0;
  // Written as a negated conjunction so that NaN, for which every comparison is false, is refused
  // too, as are both infinities.
  if (!(frames < LIMIT && frames >= -LIMIT))
    throw std::out_of_range("프레임 수로 바꿀 수 없는 시간: " + core::format_float(seconds) + "초");
  return static_cast<std::int64_t>(frames);
}

std::string frames_to_fcp_time(std::int64_t frames) {
  // Example: 45 frames become "45045/30000s".
  return core::format_frames(frames, FRAME_DURATION_NUM, TIMEBASE, core::ZeroForm::on_denominator);
}

void check_writable_text(std::string_view text, std::string_view what) {
  std::size_t pos = 0;
  // An empty text passes; the scan stops at the first bad sequence or disallowed character.
  while (pos < text.size()) {
    const auto cp = _next_code_point(text, pos);
    if (!cp) throw UnwritableText(std::string(what) + ": UTF-8이 아닌 바이트가 있어 FCPXML에 쓸 수 없음");
    if (!_is_xml_char(*cp)) throw UnwritableText(std::string(what) + ": XML에 쓸 수 없는 문자가 있음");
  }
}

namespace detail {

std::string file_url(std::string_view absolute_path) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : absolute_path) {
    const auto c = static_cast<unsigned char>(ch);
    // Only unreserved URL characters and the separator pass through; every other byte, including
    // each byte of a multi-byte character, is encoded on its own, so a space becomes %20 and é (C3
    // A9) becomes %C3%A9.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url.push_back(ch);
    } else {
      url.push_back('%');
      url.push_back(HEX[c >> 4]);
      url.push_back(HEX[c & 0xF]);
    }
  }
  return url;
}

std::string escape_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Every attribute in the document is double-quoted, so the apostrophe is left as it is.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace detail

TimelineDocument build_fcpxml(const fs::path& video_path, const std::vector<VoiceSegment>& segments,
                              double total_duration_sec, std::string_view asset_name, std::string_view event_name,
                              std::string_view project_name) {
  // The names are checked before any other work, so a bad one throws UnwritableText and no
  // document is built.
  check_writable_text(asset_name, "자산 이름");
  check_writable_text(event_name, "이벤트 이름");
  check_writable_text(project_name, "프로젝트 이름");
  // Throws std::out_of_range for a non-finite or oversized duration.
  const std::int64_t total_duration_frames = sec_to_frames(total_duration_sec);
  std::int64_t total_voice_frames = 0;
  // The sequence lasts exactly as long as the voiced frames laid end to end, while the asset keeps
  // the video's full length.
  for (const VoiceSegment& s : segments) total_voice_frames += s.duration_frames;
  const std::string video_src = detail::file_url(_absolute_normal(video_path));
  using detail::escape_attribute;

  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<!DOCTYPE fcpxml>\n";
  x += "<fcpxml version=\"1.11\">\n";
  x += "    <resources>\n";
  // This literal frame duration must stay equal to FRAME_DURATION_NUM/TIMEBASE, the grid every
  // written time is counted in.
  x += "        <format id=\"r1\" name=\"FFVideoFormat720p2997\" frameDuration=\"1001/30000s\" width=\"1280\" "
       "height=\"720\" colorSpace=\"1-1-1 (Rec. 709)\"/>\n";
  x += "        <asset id=\"r2\" name=\"" + escape_attribute(asset_name) + "\" start=\"0s\" duration=\"" +
       frames_to_fcp_time(total_duration_frames) +
       "\" hasVideo=\"1\" format=\"r1\" hasAudio=\"1\" videoSources=\"1\" audioSources=\"1\" audioChannels=\"2\" "
       "audioRate=\"48000\">\n";
  x += "            <media-rep kind=\"original-media\" src=\"" + escape_attribute(video_src) + "\"/>\n";
  x += "        </asset>\n";
  x += "    </resources>\n";
  x += "    <library>\n";
  x += "        <event name=\"" + escape_attribute(event_name) + "\">\n";
  x += "            <project name=\"" + escape_attribute(project_name) + "\">\n";
  x += "                <sequence format=\"r1\" duration=\"" + frames_to_fcp_time(total_voice_frames) +
       "\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" audioRate=\"48k\">\n";
  x += "                    <spine>\n";
  std::int64_t current_offset_frames = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const VoiceSegment& s = segments[i];
    // Clips are numbered from 1 ("clip_01"); offset is where the clip sits on the new timeline,
    // and start is where it begins in the media.
    x += "                    <asset-clip name=\"clip_" + _two_digits_at_least(i + 1) + "\" offset=\"" +
         frames_to_fcp_time(current_offset_frames) + "\" ref=\"r2\" start=\"" + frames_to_fcp_time(s.start_frames) +
         "\" duration=\"" + frames_to_fcp_time(s.duration_frames) + "\" format=\"r1\" tcFormat=\"NDF\"/>\n";
    // Clips are laid back to back: durations of 30 and 45 frames give offsets "0/30000s" and
    // "30030/30000s".
    current_offset_frames += s.duration_frames;
  }
  x += "                    </spine>\n";
  x += "                </sequence>\n";
  x += "            </project>\n";
  x += "        </event>\n";
  x += "    </library>\n";
  x += "</fcpxml>";
  return TimelineDocument{std::move(x), total_voice_frames};
}

}  // namespace quillomark::fcpauditok
