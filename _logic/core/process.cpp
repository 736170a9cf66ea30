#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

#include "core/paths.hpp"

extern char** environ;

namespace quillomark::core {

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  ~Pipe() { close_both(); }
  void close_end(int i) {
    if (fd[i] >= 0) { ::close(fd[i]); fd[i] = -1; }
  }
  void close_both() { close_end(0); close_end(1); }
};

std::vector<std::string> _child_environment(const ProcessOptions& opts) {
  std::map<std::string, std::string> env;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    if (!env.count(key)) order.push_back(key);
    env[key] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : opts.env) {
    if (value) {
      if (!env.count(key)) order.push_back(key);
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> out;
  for (const auto& key : order)
    if (env.count(key)) out.push_back(key + "=" + env[key]);
  return out;
}

// A child that ends without reading all of its input must not kill us with
// SIGPIPE: while we feed it, the signal stays blocked (the write then fails
// with EPIPE), and one raised by our writes is dropped before unblocking.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec no_wait{0, 0};
      sigtimedwait(&pipe_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("run_process: empty argument vector");

  std::vector<std::string> env_strings = _child_environment(opts);
  std::string path_value;
  for (const auto& e : env_strings)
    if (e.rfind("PATH=", 0) == 0) path_value = e.substr(5);

  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = which(program, path_value);
    if (!found) throw ProgramNotFound("No such file or directory: '" + program + "'");
    program = found->string();
  } else {
    std::error_code ec;
    if (!std::filesystem::exists(program, ec))
      throw ProgramNotFound("No such file or directory: '" + program + "'");
  }

  Pipe in_pipe, out_pipe, err_pipe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (opts.stdin_data) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe.fd[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (opts.capture_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe.fd[1], 1);
  if (opts.capture_stderr) posix_spawn_file_actions_adddup2(&actions, err_pipe.fd[1], 2);
  if (opts.cwd) posix_spawn_file_actions_addchdir_np(&actions, opts.cwd->c_str());

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (auto& e : env_strings) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (opts.timeout) {
    // A group of its own, so that a timeout also ends what the child started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT) throw ProgramNotFound("No such file or directory: '" + argv[0] + "'");
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  in_pipe.close_end(0);
  out_pipe.close_end(1);
  err_pipe.close_end(1);
  if (!opts.stdin_data) in_pipe.close_end(1);
  if (!opts.capture_stdout) out_pipe.close_end(0);
  if (!opts.capture_stderr) err_pipe.close_end(0);
  if (in_pipe.fd[1] >= 0) ::fcntl(in_pipe.fd[1], F_SETFL, O_NONBLOCK);

  // Blocked only now, so the child does not inherit the blocked signal.
  std::optional<SigpipeBlock> sigpipe_block;
  if (in_pipe.fd[1] >= 0) sigpipe_block.emplace();

  // Read both streams and feed standard input together so that no pipe can
  // fill up and stall the child.
  ProcessResult result;
  size_t written = 0;
  char buf[65536];
  using Clock = std::chrono::steady_clock;
  const bool timed = opts.timeout.has_value();
  const Clock::time_point deadline = Clock::now() + opts.timeout.value_or(std::chrono::milliseconds(0));
  auto kill_on_timeout = [&] {
    if (!timed || Clock::now() < deadline) return;
    if (!result.timed_out) {
      result.timed_out = true;
      ::kill(-pid, SIGKILL);
      in_pipe.close_end(1);
    } else if (Clock::now() > deadline + std::chrono::seconds(2)) {
      // Something that left the group still holds the streams: stop reading.
      out_pipe.close_end(0);
      err_pipe.close_end(0);
    }
  };
  // Without a timeout a child that never closes its streams is waited for;
  // with one, the poll wakes up to check the clock.
  auto poll_wait_ms = [&]() -> int {
    if (!timed) return -1;
    if (result.timed_out) return 100;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
  };
  while (in_pipe.fd[1] >= 0 || out_pipe.fd[0] >= 0 || err_pipe.fd[0] >= 0) {
    kill_on_timeout();
    std::vector<pollfd> fds;
    if (in_pipe.fd[1] >= 0) fds.push_back({in_pipe.fd[1], POLLOUT, 0});
    if (out_pipe.fd[0] >= 0) fds.push_back({out_pipe.fd[0], POLLIN, 0});
    if (err_pipe.fd[0] >= 0) fds.push_back({err_pipe.fd[0], POLLIN, 0});
    if (fds.empty()) break;
    const int ready = ::poll(fds.data(), fds.size(), poll_wait_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    for (const auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_pipe.fd[1]) {
        const std::string& data = *opts.stdin_data;
        if (written < data.size()) {
          ssize_t n = ::write(p.fd, data.data() + written, data.size() - written);
          if (n > 0) written += static_cast<size_t>(n);
          else if (n < 0 && errno != EAGAIN && errno != EINTR) written = data.size();
        }
        if (written >= data.size()) in_pipe.close_end(1);
        continue;
      }
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == out_pipe.fd[0] ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (p.fd == out_pipe.fd[0]) out_pipe.close_end(0);
        else err_pipe.close_end(0);
      }
    }
  }

  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, timed && !result.timed_out ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    // Streams closed but the child still runs: wait for it up to the deadline.
    kill_on_timeout();
    if (!result.timed_out) ::usleep(10000);
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = -WTERMSIG(status);
  return result;
}

}  // namespace quillomark::core
