#pragma once
// The tool's tagged lines. Each is written whole and flushed at once, so the
// helper application reading both streams sees it when it happens.
#include <optional>
#include <string>
#include <string_view>

namespace quillomark::silence_detect {

void log(std::string_view msg);    // "[PROGRESS] " on standard output
void err(std::string_view msg);    // "[ERROR] " on standard error
void debug(std::string_view msg);  // "[DEBUG] " on standard error

// "음성 " + seconds with one decimal + "초".
std::string format_duration_label(double duration_sec);

// The calibrated threshold fell to its floor because the recording's
// quiet end is digital silence, `silent_sec` of it in all: what that does
// to the cut and the ways round it, a fixed threshold (`sound_threshold`,
// what the calibration gives the recording's sound alone, the value to
// try) or, for a silent tail only, trimming it off.
std::string digital_silence_floor_line(double silent_sec, std::optional<double> sound_threshold);

}  // namespace quillomark::silence_detect
