/*
 * Writes shell scripts that stand in for a named program, logging its arguments and its resolved
 * last argument under a log folder before running the real program; the readers return those logs,
 * empty when the wrapper never ran, and path_with puts a wrapper folder first on PATH.
 */
#include "audio_kit.hpp"

#include <sstream>
#include <stdexcept>

#include "core/paths.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect::test {

void write_logging_wrapper(const fs::path& dir, const std::string& name, const fs::path& log_dir) {
  // The real program is looked up only in system folders, so the wrapper's own folder is never
  // found; a missing program throws instead of writing a wrapper that cannot run.
  const auto real = core::which(name, "/usr/local/bin:/usr/bin:/bin");
  if (!real) throw std::runtime_error(name + " is not installed");
  // The last argument also as the wrapper reaches it: a path through a
  // folder the tool holds open (/proc/self/fd/<n>/<name>) resolved to where
  // that folder is.
  using testkit::shell_word;
  // `for last` leaves the final argument in `last`, and `exec` makes the real program's exit
  // status and output the wrapper's own.
  write_script(dir / name,
               "printf '%s\\n' \"$@\" > " + shell_word((log_dir / (name + ".args")).string()) +
                   "\nfor last; do :; done\n"
                   "case \"$last\" in /proc/self/fd/*/*) printf '%s/%s\\n' \"$(cd \"${last%/*}\" && pwd -P)\" "
                   "\"${last##*/}\" ;; *) printf '%s\\n' \"$last\" ;; esac > " +
                   shell_word((log_dir / (name + ".last")).string()) + "\nexec " + shell_word(real->string()) +
                   " \"$@\"\n");
}

std::vector<std::string> logged_args(const fs::path& log_dir, const std::string& name) {
  const fs::path log = log_dir / (name + ".args");
  if (!fs::exists(log)) return {};
  std::istringstream in(testkit::read_text(log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

fs::path logged_last(const fs::path& log_dir, const std::string& name) {
  const fs::path log = log_dir / (name + ".last");
  if (!fs::exists(log)) return {};
  std::string text = testkit::read_text(log);
  // Drops the newline printf wrote after the path.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// For example, "/tmp/w" gives "/tmp/w:/usr/bin:/bin".
std::string path_with(const fs::path& first) { return first.string() + ":/usr/bin:/bin"; }

}  // namespace quillomark::silence_detect::test
