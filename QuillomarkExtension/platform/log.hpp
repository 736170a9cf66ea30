#pragma once
// The extension's two log streams: lines printed to standard output (the
// messaging object's and the settings writers') and the system log (the
// view controller's, the drop bar's, the editor's). Callable from any thread;
// each line is written whole.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::platform {

class Log {
 public:
  virtual ~Log() = default;
  virtual void print(std::string_view line) = 0;      // standard output
  virtual void systemLog(std::string_view line) = 0;  // the system log
};

// Standard output, flushed per line; the system log goes to standard error.
class StandardLog : public Log {
 public:
  void print(std::string_view line) override;
  void systemLog(std::string_view line) override;
};

// Keeps every line for tests.
class RecordingLog : public Log {
 public:
  void print(std::string_view line) override;
  void systemLog(std::string_view line) override;

  std::vector<std::string> printed() const;
  std::vector<std::string> systemLines() const;
  // How often a line was printed / system-logged exactly like this.
  std::size_t printedCount(std::string_view line) const;
  std::size_t systemCount(std::string_view line) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> printed_;
  std::vector<std::string> system_;
};

}  // namespace quillomark::platform
