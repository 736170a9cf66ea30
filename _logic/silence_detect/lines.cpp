#include "lines.hpp"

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

std::string digital_silence_floor_line(double silent_sec) {
  return "자동 보정 임계값이 하한 " + core::format_fixed(MIN_AUTO_THRESHOLD_DB, 1) +
         " dB로 정해짐: 녹음의 조용한 부분이 디지털 무음(샘플 값 0, 모두 " + core::format_fixed(silent_sec, 1) +
         "초)이라 말 사이의 묵음을 거의 자르지 못할 수 있습니다. --no-auto-threshold --threshold N 으로 고정 "
         "임계값을 쓰거나, 디지털 무음 구간을 잘라 낸 뒤 다시 실행하세요.";
}

}  // namespace quillomark::silence_detect
