#include "chapter_exports/chapter_srt.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/transcript.hpp"

namespace quillomark::chapter_exports {

std::vector<TranscriptSegment> read_segments(const core::Json& segments) {
  std::vector<TranscriptSegment> out;
  if (segments.is_null()) return out;
  if (!segments.is_array()) throw std::invalid_argument("transcript segments가 목록이 아님");
  for (const core::Json& seg : segments) {
    if (!seg.is_object()) throw std::invalid_argument("transcript segment가 객체가 아님");
    TranscriptSegment s;
    try {
      s.start = core::require_finite(core::transcript_time(seg, "start"), "segment start");
      s.end = core::require_finite(core::transcript_time(seg, "end"), "segment end");
      const auto text = seg.find("text");
      if (text != seg.end() && !text->is_null()) s.text = core::transcript_text(seg, "text");
    } catch (const core::TranscriptError& e) {
      throw std::invalid_argument(e.what());
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string fmt_srt_time(double sec) {
  if (!std::isfinite(sec) || sec < 0) throw std::invalid_argument("SRT 시간이 0 이상의 유한수가 아님");
  const double total = core::round_half_even(sec * 1000.0);
  // 2^53 ms (285 millennia): beyond it milliseconds are no longer whole.
  if (total > 9007199254740992.0) throw std::invalid_argument("SRT 시간이 너무 큼");
  const auto ms = static_cast<std::int64_t>(total);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms % 3600000 / 60000), static_cast<long long>(ms % 60000 / 1000),
                static_cast<long long>(ms % 1000));
  return buf;
}

std::string build_srt(const std::vector<TranscriptSegment>& segments, double ch_start, double ch_end) {
  std::vector<std::string> lines;
  int number = 1;
  for (const TranscriptSegment& seg : segments) {
    if (seg.end <= ch_start || seg.start >= ch_end) continue;
    const std::string text = core::strip(seg.text);
    if (text.empty()) continue;
    const double from = std::max(seg.start, ch_start) - ch_start;
    const double to = std::min(seg.end, ch_end) - ch_start;
    lines.push_back(std::to_string(number++));
    lines.push_back(fmt_srt_time(from) + " --> " + fmt_srt_time(to));
    lines.push_back(text);
    lines.push_back("");
  }
  if (lines.empty()) return "";
  return core::join(lines, "\n");
}

}  // namespace quillomark::chapter_exports
