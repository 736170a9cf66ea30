/*
 * Reads transcript segments from JSON, then for one chapter picks the segments overlapping it,
 * clips them to the chapter and writes numbered SRT cues timed from the chapter's start.
 * read_segments runs once per transcript, and build_srt runs once per chapter on its result.
 * count_reversed counts the segments that build_srt skips.
 */
#include "chapter_exports/chapter_srt.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/srt_text.hpp"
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

std::string fmt_srt_time(double sec) { return core::srt_time(sec, core::MillisecondRounding::half_to_even); }

std::size_t count_reversed(const std::vector<TranscriptSegment>& segments) {
  return static_cast<std::size_t>(
      std::count_if(segments.begin(), segments.end(), [](const TranscriptSegment& s) { return s.end < s.start; }));
}

std::string build_srt(const std::vector<TranscriptSegment>& segments, double ch_start, double ch_end) {
  std::vector<std::string> lines;
  int number = 1;
  for (const TranscriptSegment& seg : segments) {
    // Overlap is half-open: for a chapter [12, 20), a segment [10, 12] ends at its start and is
    // skipped, as is one starting at 20.
    if (seg.end <= ch_start || seg.start >= ch_end) continue;
    // A cue that ends before it starts is no cue (the run says how many).
    if (seg.end < seg.start) continue;
    const std::string text = core::srt_cue_text(core::strip(seg.text));
    // Empty text consumes no cue number, so the numbers stay consecutive.
    if (text.empty()) continue;
    // For a segment 8–15 in a chapter 10–30, the cue runs from 0 to 5 seconds.
    const double from = std::max(seg.start, ch_start) - ch_start;
    const double to = std::min(seg.end, ch_end) - ch_start;
    lines.push_back(std::to_string(number++));
    lines.push_back(fmt_srt_time(from) + " --> " + fmt_srt_time(to));
    lines.push_back(text);
    lines.push_back("");
  }
  // Joining the lines ends the text after each cue's empty line. An empty result tells the caller
  // to write no file.
  if (lines.empty()) return "";
  return core::join(lines, "\n");
}

}  // namespace quillomark::chapter_exports
