/*
 * StandardLog writes each line through the core line writer to stdout or stderr. RecordingLog
 * appends lines to two lists guarded by one mutex, and tests read those lists back as copies or
 * count exact lines in them.
 */
#include "platform/log.hpp"

#include <algorithm>
#include <cstdio>

#include "core/log.hpp"

namespace quillomark::platform {

void StandardLog::print(std::string_view line) { quillomark::core::write_line(stdout, "", line); }

void StandardLog::systemLog(std::string_view line) { quillomark::core::write_line(stderr, "", line); }

void RecordingLog::print(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  printed_.emplace_back(line);
}

void RecordingLog::systemLog(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  system_.emplace_back(line);
}

std::vector<std::string> RecordingLog::printed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return printed_;
}

std::vector<std::string> RecordingLog::systemLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return system_;
}

std::size_t RecordingLog::printedCount(std::string_view line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts only exact whole-line matches, so a recorded line that merely contains this text is not
  // counted.
  return static_cast<std::size_t>(std::count(printed_.begin(), printed_.end(), line));
}

std::size_t RecordingLog::systemCount(std::string_view line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count(system_.begin(), system_.end(), line));
}

// Empties both lists under one lock, so no reader sees one list cleared and the other not.
void RecordingLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  printed_.clear();
  system_.clear();
}

}  // namespace quillomark::platform
