/*
 * Sums the transcript's speech time and the chunks' kept time, then prints both with the
 * compression rate as a framed report.
 */
#include "combined_analyzer/stats.hpp"

#include <string>

#include "combined_analyzer/report.hpp"

namespace quillomark::combined_analyzer {

void print_stats(const std::vector<WhisperSegment>& whisper_segments,
                 const std::vector<SpeechChunk>& chunks, double total_duration) {
  double speech = 0.0;
  for (const WhisperSegment& s : whisper_segments) speech += s.end - s.start;
  double kept = 0.0;
  for (const SpeechChunk& c : chunks) kept += c.duration;
  // Removed time can come out negative when the chunks' durations exceed the segments' span.
  const double removed = speech - kept;
  // An unknown length has no rate to speak of; 0.0% rather than a division
  // by zero.
  const double rate = total_duration == 0 ? 0.0 : (1 - kept / total_duration) * 100;

  const std::string rule(50, '=');
  report_line("");
  report_line(rule);
  report_line("Smart Cut 결과");
  report_line(rule);
  report_line("원본 전체 길이       : " + fixed(total_duration, 2) + "초");
  report_line("Whisper 발화 구간    : " + fixed(speech, 2) + "초 (" + std::to_string(whisper_segments.size()) + "개)");
  report_line("Smart Cut 구간       : " + fixed(kept, 2) + "초 (" + std::to_string(chunks.size()) + "개)");
  report_line("  └─ 내부 묵음 제거  : " + fixed(removed, 2) + "초");
  report_line("최종 압축률           : " + fixed(rate, 1) + "%");
  report_line(rule);
}

}  // namespace quillomark::combined_analyzer
