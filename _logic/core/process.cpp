#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/escape_controls.hpp"
#include "core/paths.hpp"
#include "core/stop.hpp"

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

// Where the program named first in the argument vector is: a bare name is
// looked up in the child's PATH. Always an absolute path, made so against
// this process's working folder: a child may start in another (cwd,
// cwd_fd), where a program found through a relative PATH entry ("bin", or
// an empty entry for the current folder) or named by a relative path
// would be looked for in vain, or found in the wrong place.
std::string _program_path(const std::string& name, const std::vector<std::string>& env_strings) {
  std::string path_value;
  for (const auto& e : env_strings)
    if (e.rfind("PATH=", 0) == 0) path_value = e.substr(5);
  std::filesystem::path program(name);
  if (name.find('/') == std::string::npos) {
    auto found = which(name, path_value);
    if (!found) throw ProgramNotFound("No such file or directory: '" + escape_controls(name) + "'");
    program = *found;
  } else {
    std::error_code ec;
    if (!std::filesystem::exists(name, ec))
      throw ProgramNotFound("No such file or directory: '" + escape_controls(name) + "'");
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(program, ec);
  return (ec ? program : absolute).string();
}

struct ChildPipes {
  Pipe in, out, err;
};

// Starts the child with its standard streams on the pipes asked for (standard
// input from the null device when there is nothing to feed), then closes the
// ends that are the child's.
pid_t _spawn(const std::string& program, const std::vector<std::string>& argv, std::vector<std::string>& env_strings,
             const ProcessOptions& opts, ChildPipes& pipes, const sigset_t& child_mask) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (opts.stdin_data) {
    posix_spawn_file_actions_adddup2(&actions, pipes.in.fd[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (opts.capture_stdout) posix_spawn_file_actions_adddup2(&actions, pipes.out.fd[1], 1);
  if (opts.capture_stderr) posix_spawn_file_actions_adddup2(&actions, pipes.err.fd[1], 2);
  if (opts.cwd_fd) {
    posix_spawn_file_actions_addfchdir_np(&actions, *opts.cwd_fd);
  } else if (opts.cwd) {
    posix_spawn_file_actions_addchdir_np(&actions, opts.cwd->c_str());
  }
  // A descriptor duplicated onto itself loses its close-on-exec flag in the
  // child only (glibc 2.29 and later, musl): the parent's stays set, so
  // children started meanwhile by other threads do not get it.
  for (const int fd : opts.pass_fds) posix_spawn_file_actions_adddup2(&actions, fd, fd);
  // Nothing else of ours reaches the child, whatever the caller left open
  // without close-on-exec (a file another library opened, a descriptor
  // inherited from our own parent): the numbers below the highest passed
  // one are closed one by one (a number not open is passed over), the rest
  // at once.
  int first_closed = STDERR_FILENO + 1;
  if (!opts.pass_fds.empty()) {
    const int highest = *std::max_element(opts.pass_fds.begin(), opts.pass_fds.end());
    for (int fd = first_closed; fd < highest; ++fd)
      if (std::find(opts.pass_fds.begin(), opts.pass_fds.end(), fd) == opts.pass_fds.end())
        posix_spawn_file_actions_addclose(&actions, fd);
    first_closed = highest + 1;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<char*> cenv;
  for (auto& e : env_strings) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the signal mask the caller had, not with the
  // stop signals held while it is being registered.
  short flags = POSIX_SPAWN_SETSIGMASK;
  posix_spawnattr_setsigmask(&attr, &child_mask);
  if (opts.timeout) {
    // A group of its own, so that a timeout also ends what the child started.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOENT) throw ProgramNotFound("No such file or directory: '" + escape_controls(argv[0]) + "'");
    throw std::runtime_error("cannot start " + escape_controls(argv[0]) + ": " + std::strerror(rc));
  }
  pipes.in.close_end(0);
  pipes.out.close_end(1);
  pipes.err.close_end(1);
  if (!opts.stdin_data) pipes.in.close_end(1);
  if (!opts.capture_stdout) pipes.out.close_end(0);
  if (!opts.capture_stderr) pipes.err.close_end(0);
  if (pipes.in.fd[1] >= 0) ::fcntl(pipes.in.fd[1], F_SETFL, O_NONBLOCK);
  return pid;
}

// Feeds the child's standard input and reads both of its streams together,
// so that no pipe can fill up and stall it, then waits for it; with a
// timeout, a child still running at the deadline is killed with its group.
class Exchange {
 public:
  using Clock = std::chrono::steady_clock;

  Exchange(pid_t pid, ChildPipes& pipes, const ProcessOptions& opts, KilledOnStop& registration)
      : pid_(pid),
        pipes_(pipes),
        registration_(registration),
        stdin_data_(opts.stdin_data ? &*opts.stdin_data : nullptr),
        timed_(opts.timeout.has_value()),
        deadline_(Clock::now() + opts.timeout.value_or(std::chrono::milliseconds(0))) {}

  // Until every stream is closed.
  void talk() {
    while (pipes_.in.fd[1] >= 0 || pipes_.out.fd[0] >= 0 || pipes_.err.fd[0] >= 0) {
      kill_on_timeout();
      std::vector<pollfd> fds;
      if (pipes_.in.fd[1] >= 0) fds.push_back({pipes_.in.fd[1], POLLOUT, 0});
      if (pipes_.out.fd[0] >= 0) fds.push_back({pipes_.out.fd[0], POLLIN, 0});
      if (pipes_.err.fd[0] >= 0) fds.push_back({pipes_.err.fd[0], POLLIN, 0});
      if (fds.empty()) break;
      const int ready = ::poll(fds.data(), fds.size(), poll_wait_ms());
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;
      for (const auto& p : fds) {
        if (!p.revents) continue;
        if (p.fd == pipes_.in.fd[1]) {
          feed(p.fd);
        } else {
          drain(p.fd);
        }
      }
    }
  }

  // The exit code, or minus the signal that ended the child.
  ProcessResult finish() {
    for (;;) {
      // Seen ended but left unreaped, so that the stop registration goes
      // while the child's number still cannot name another process.
      siginfo_t info{};
      const int flags = WEXITED | WNOWAIT | (timed_ && !result_.timed_out ? WNOHANG : 0);
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, flags) == 0) {
        if (info.si_pid == pid_) break;
      } else if (errno == EINTR) {
        continue;
      } else {
        throw std::runtime_error(std::string("waitid: ") + std::strerror(errno));
      }
      // Streams closed but the child still runs: wait for it up to the deadline.
      kill_on_timeout();
      if (!result_.timed_out) ::usleep(10000);
    }
    registration_.forget();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result_.exit_code = -WTERMSIG(status);
    return std::move(result_);
  }

 private:
  void kill_on_timeout() {
    if (!timed_ || Clock::now() < deadline_) return;
    if (!result_.timed_out) {
      result_.timed_out = true;
      ::kill(-pid_, SIGKILL);
      pipes_.in.close_end(1);
    } else if (Clock::now() > deadline_ + std::chrono::seconds(2)) {
      // Something that left the group still holds the streams: stop reading.
      pipes_.out.close_end(0);
      pipes_.err.close_end(0);
    }
  }

  // Without a timeout a child that never closes its streams is waited for;
  // with one, the poll wakes up to check the clock.
  int poll_wait_ms() const {
    if (!timed_) return -1;
    if (result_.timed_out) return 100;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
  }

  void feed(int fd) {
    const std::string& data = *stdin_data_;
    if (written_ < data.size()) {
      const ssize_t n = ::write(fd, data.data() + written_, data.size() - written_);
      if (n > 0) written_ += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) written_ = data.size();
    }
    if (written_ >= data.size()) pipes_.in.close_end(1);
  }

  void drain(int fd) {
    const ssize_t n = ::read(fd, buf_, sizeof buf_);
    if (n > 0) {
      (fd == pipes_.out.fd[0] ? result_.out : result_.err).append(buf_, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      if (fd == pipes_.out.fd[0]) pipes_.out.close_end(0);
      else pipes_.err.close_end(0);
    }
  }

  pid_t pid_;
  ChildPipes& pipes_;
  KilledOnStop& registration_;
  const std::string* stdin_data_;
  bool timed_;
  Clock::time_point deadline_;
  ProcessResult result_;
  size_t written_ = 0;
  char buf_[65536];
};

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("run_process: empty argument vector");
  for (const int fd : opts.pass_fds)
    if (fd <= STDERR_FILENO) throw std::invalid_argument("run_process: a standard stream passed as a descriptor");
  std::vector<std::string> env_strings = _child_environment(opts);
  const std::string program = _program_path(argv[0], env_strings);
  ChildPipes pipes;
  // A stop of the run kills the child: started and registered together.
  pid_t pid = 0;
  std::optional<KilledOnStop> registration;
  {
    const StopSignalsHeld held;
    if (stop_under_way())
      throw std::runtime_error("cannot start " + escape_controls(argv[0]) + ": the run is stopping");
    pid = _spawn(program, argv, env_strings, opts, pipes, held.previous());
    registration.emplace(pid, opts.timeout.has_value());
  }
  Exchange exchange(pid, pipes, opts, *registration);
  {
    // Blocked only now, so the child does not inherit the blocked signal.
    std::optional<SigpipeBlock> sigpipe_block;
    if (pipes.in.fd[1] >= 0) sigpipe_block.emplace();
    exchange.talk();
  }
  return exchange.finish();
}

}  // namespace quillomark::core
