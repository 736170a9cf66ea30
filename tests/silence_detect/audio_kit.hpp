#pragma once
// Stand-in programs that log how they were started, and a recording the
// suites share.
#include <filesystem>
#include <string>
#include <vector>

#include "testkit.hpp"

namespace quillomark::silence_detect::test {

namespace fs = std::filesystem;

using testkit::Burst;
using testkit::designed_audio;
using testkit::write_script;

// A folder holding `ffmpeg` and `ffprobe` scripts that write their arguments,
// one per line, to <name>.args in `log_dir` and then run the real program.
void write_logging_wrapper(const fs::path& dir, const std::string& name, const fs::path& log_dir);

// The lines a wrapper logged; empty when it never ran.
std::vector<std::string> logged_args(const fs::path& log_dir, const std::string& name);
// The last argument a wrapper got, a path through a folder held open
// (/proc/self/fd/<n>/...) resolved to where that folder was; empty when it
// never ran.
fs::path logged_last(const fs::path& log_dir, const std::string& name);

// A five-second recording's voice: at 0.5-2.0 s and 3.0-4.0 s, a faint
// floor elsewhere.
inline const std::vector<Burst> TWO_PHRASES = {{0.5, 2.0}, {3.0, 4.0}};

// A PATH value with `first` before the system folders.
std::string path_with(const fs::path& first);

}  // namespace quillomark::silence_detect::test
