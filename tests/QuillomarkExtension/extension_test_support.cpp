/*
 * Starts a child program with posix_spawn, its standard input and output on pipes and its standard
 * error sent to a file, then drives it line by line. readLine reads chunks after poll into buffer_
 * until it holds a newline, records each returned line in transcript_, and stops at end of output
 * or at its deadline; readUntil calls it repeatedly against one overall deadline. wait polls
 * waitpid without blocking and caches the status, and the destructor builds on that: close input,
 * wait 2 s, then kill and reap. The free functions run helper_standin with the shared folders,
 * quote paths for the host and build state documents.
 */
#include "extension_test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/numbers.hpp"

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace quillomark::extension_tests {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& stderrFile) {
  // Every pipe end is close-on-exec; the dup2 actions below give the child fds 0 and 1 without
  // that flag, so only those two survive into the child.
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // Standard error is opened by the child itself, truncated, with mode 0600.
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  // posix_spawn returns the error number rather than setting errno, hence strerror(rc).
  if (rc != 0) {
    ::close(in_);
    ::close(out_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0) wait(std::chrono::seconds(2));
  // No status after 2 s means the child is still running: SIGKILL, then a blocking waitpid reaps
  // it.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  if (out_ >= 0) ::close(out_);
}

void ChildProcess::writeLine(const std::string& line) {
  std::string text = line + "\n";
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(in_, p, left);
    // Interrupted writes are retried, and partial writes advance p until the whole line is sent.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("child's input closed");
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void ChildProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  // Reset to -1 so a second call, such as the one in the destructor, does nothing.
  in_ = -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already buffered are served before any read, so several lines from one chunk come back
    // one per call.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      transcript_.push_back(line);
      return line;
    }
    // At end of output, bytes after the last newline are never returned as a line.
    if (eof_) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    const int r = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes or an error marks the end of output.
    if (n <= 0) eof_ = true;
    else buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<std::vector<std::string>> ChildProcess::readUntil(const std::string& prefix,
                                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The wait is clamped to at least 1 ms, so buffered lines are still returned after the overall
    // deadline passes.
    auto line = readLine(std::max(left, std::chrono::milliseconds(1)));
    if (!line) return std::nullopt;
    lines.push_back(*line);
    if (line->rfind(prefix, 0) == 0) return lines;
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A signal yields its negated number, for example SIGKILL gives -9.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

core::ProcessResult helper(const SharedFolders& f, std::vector<std::string> args) {
  // Folder arguments go after the command and its own arguments.
  for (const auto& a : f.args()) args.push_back(a);
  return testkit::run_tool("helper_standin", args);
}

std::string hostPathWord(const fs::path& path) {
  const std::string text = path.string();
  // An empty path is also quoted, giving "". Example: a"b becomes "a\"b", and /tmp/a b becomes
  // "/tmp/a b".
  if (!text.empty() && text.find_first_of(" \t\"\\") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string stateJson(const std::string& kind, double progress, const std::string& extra) {
  std::string s = "{\"kind\": \"" + kind + "\", \"phase\": \"p\", \"progress\": " + core::format_float(progress) +
                  ", \"message\": \"m\", \"forceIdle\": false, \"canReReview\": false";
  // `extra` joins the object after a comma, inside the closing brace.
  if (!extra.empty()) s += ", " + extra;
  return s + "}";
}

}  // namespace quillomark::extension_tests
