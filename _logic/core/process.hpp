#pragma once
// Child programs, always from an argument vector and never through a shell.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillomark::core {

// The program file does not exist (or is no file we can start).
struct ProgramNotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ProcessOptions {
  std::optional<std::filesystem::path> cwd;
  // Variables to set (value) or remove (nullopt) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::string> stdin_data;  // none: standard input is /dev/null
  bool capture_stdout = true;             // false: the child inherits ours
  bool capture_stderr = true;
  // When set, a child still running after this long is killed with its
  // whole process group (it runs in a group of its own then) and the result
  // says so: a hang becomes a result instead of a stall.
  std::optional<std::chrono::milliseconds> timeout;
  // Descriptors of ours (3 and above) the child holds at the same numbers,
  // close-on-exec or not: a folder held open, which a path such as
  // "/proc/self/fd/<n>/<name>" then reaches in the child as it does here.
  // These and its standard streams are all the child gets of ours: every
  // other descriptor is closed in it, close-on-exec or not.
  std::vector<int> pass_fds;
  // A folder's descriptor (a folder held open; O_PATH will do): the child
  // starts in that very folder, wherever it is now and whatever its name
  // leads to by then, so a relative name it is given is found there
  // (core::child_entry where /proc is not mounted). Replaces `cwd`.
  std::optional<int> cwd_fd;

  // Adds `fd` to pass_fds unless it is there already: several things a
  // child is handed may share one descriptor (core/child_inputs.hpp).
  void pass(int fd) {
    for (const int passed : pass_fds)
      if (passed == fd) return;
    pass_fds.push_back(fd);
  }
};

struct ProcessResult {
  int exit_code = 0;  // negative signal number when the child was killed
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs argv[0] (looked up on PATH when it has no slash) and waits for it.
// The program's file is found from this process's working folder, a
// relative PATH entry or path included, and started by its absolute path,
// wherever the child starts (cwd, cwd_fd); the child's argv[0] is as given.
// While it runs it is registered with core/stop.hpp: a run stopped by a
// signal kills it and waits for it before the tool ends.
// Throws ProgramNotFound when it cannot be started for a missing file,
// std::invalid_argument for a descriptor in `pass_fds` below 3, and
// std::runtime_error for other start failures.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const ProcessOptions& opts = {});

}  // namespace quillomark::core
