#include "lines.hpp"

#include <cstdio>

#include "core/log.hpp"
#include "core/numbers.hpp"

namespace quillomark::silence_detect {

void log(std::string_view msg) { core::write_line(stdout, "[PROGRESS] ", msg); }
void err(std::string_view msg) { core::write_line(stderr, "[ERROR] ", msg); }
void debug(std::string_view msg) { core::write_line(stderr, "[DEBUG] ", msg); }

std::string format_duration_label(double duration_sec) {
  return "음성 " + core::format_fixed(duration_sec, 1) + "초";
}

}  // namespace quillomark::silence_detect
