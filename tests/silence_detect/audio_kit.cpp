#include "audio_kit.hpp"

#include <sstream>
#include <stdexcept>

#include "core/paths.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect::test {

void write_logging_wrapper(const fs::path& dir, const std::string& name, const fs::path& log_dir) {
  const auto real = core::which(name, "/usr/local/bin:/usr/bin:/bin");
  if (!real) throw std::runtime_error(name + " is not installed");
  write_script(dir / name, "printf '%s\\n' \"$@\" > '" + (log_dir / (name + ".args")).string() +
                               "'\nexec '" + real->string() + "' \"$@\"\n");
}

std::vector<std::string> logged_args(const fs::path& log_dir, const std::string& name) {
  const fs::path log = log_dir / (name + ".args");
  if (!fs::exists(log)) return {};
  std::istringstream in(testkit::read_text(log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string path_with(const fs::path& first) { return first.string() + ":/usr/bin:/bin"; }

}  // namespace quillomark::silence_detect::test
