#pragma once
// What the panel's suites share: a child program driven line by line with
// timeouts (the host, the helper stand-in), the folders a pair of processes
// share, and work state documents.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::extension_tests {

namespace fs = std::filesystem;

// A running child with pipes to its standard input and output; standard
// error goes to a file. When the object dies the child's input is closed,
// and a child still running 2 s later is killed.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const fs::path& stderrFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void writeLine(const std::string& line);
  void closeInput();
  // The next line of standard output, or nothing after `timeout` or at its end.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Lines up to and including the first one that begins with `prefix`;
  // nothing on timeout. Every line read is also kept in `transcript()`.
  std::optional<std::vector<std::string>> readUntil(const std::string& prefix,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the exit status (negative: killed by that signal).
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const std::vector<std::string>& transcript() const { return transcript_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool eof_ = false;
  std::optional<int> status_;
  std::vector<std::string> transcript_;
};

// The data and runtime folders one host and its helper share. The runtime
// folder, where the notification sockets are bound, is in a short folder of
// its own, whatever TMPDIR is.
struct SharedFolders {
  testkit::TempDir tmp;
  testkit::SocketTempDir sockets;
  fs::path data() const { return tmp.path() / "data"; }
  fs::path run() const { return sockets.path() / "run"; }
  fs::path storeRoot() const { return data() / "quillomark" / "group-containers"; }
  fs::path notifyFolder() const { return run() / "quillomark-notify"; }
  std::vector<std::string> args() const {
    return {"--data-dir", data().string(), "--runtime-dir", run().string()};
  }
};

// A path as the host's commands take it and give it back: as it is when it
// is one word, else in double quotes (\" and \\ inside for a quote and a
// backslash), so a scratch folder below any TMPDIR passes as one argument.
std::string hostPathWord(const fs::path& path);

// Runs helper_standin with a command, its arguments and the folders.
core::ProcessResult helper(const SharedFolders& f, std::vector<std::string> args);

// A work state document with the six required keys, then `extra` (a JSON
// object text without braces, e.g. "\"cutCount\": 3"), for decoding tables.
std::string stateJson(const std::string& kind = "analyzing", double progress = 0.35,
                      const std::string& extra = "");

}  // namespace quillomark::extension_tests
