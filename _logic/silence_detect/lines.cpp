#include "lines.hpp"

#include <cmath>
#include <cstdio>

#include "auto_threshold.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"

namespace quillomark::silence_detect {

void log(std::string_view msg) { core::write_line(stdout, "[PROGRESS] ", msg); }
void err(std::string_view msg) { core::write_line(stderr, "[ERROR] ", msg); }
void debug(std::string_view msg) { core::write_line(stderr, "[DEBUG] ", msg); }

std::string format_duration_label(double duration_sec) {
  return "음성 " + core::format_fixed(duration_sec, 1) + "초";
}

std::string digital_silence_floor_line(double silent_sec, std::optional<double> sound_threshold) {
  // --threshold takes whole decibels: the nearest one to what the
  // calibration gives the sound alone, which detects what a run over the
  // recording with its digital silence trimmed off detects, at the
  // recording's own times.
  const std::string value = sound_threshold ? std::to_string(std::lround(*sound_threshold)) : "N";
  const std::string why =
      sound_threshold ? "디지털 무음을 뺀 소리에 같은 보정을 한 값" : "N은 말소리 크기에 맞게, 기본 55";
  // Trimming suits a silent tail only: zeros cut off the head move every
  // time of the analysis off the timeline it is cut against.
  return "자동 보정 임계값이 하한 " + core::format_fixed(MIN_AUTO_THRESHOLD_DB, 1) +
         " dB로 정해짐: 녹음의 조용한 부분이 디지털 무음(샘플 값 0, 모두 " + core::format_fixed(silent_sec, 1) +
         "초)이라 말 사이의 묵음을 거의 자르지 못할 수 있습니다. 고정 임계값으로 다시 실행하세요: "
         "--no-auto-threshold --threshold " +
         value + " (" + why +
         "). 디지털 무음이 녹음 끝에만 있으면 그 구간을 잘라 낸 뒤 다시 실행해도 됩니다. 앞부분을 잘라 내면 "
         "분석의 모든 시간이 그만큼 당겨져 타임라인과 어긋납니다.";
}

}  // namespace quillomark::silence_detect
