#include "core/stop.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>

#include "core/escape_controls.hpp"

namespace quillomark::core {

namespace {

// Far more than any run holds at once (a tool runs a few children at a
// time and keeps a work file or two each); the handler's pass over them
// costs nothing next to a kill.
constexpr int SLOTS = 1024;

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP};

// A registered file as unlinkat takes it: made when it is registered, so
// the handler only reads it.
struct RegisteredFile {
  int folder;
  std::string name;
  int flags;  // 0, or AT_REMOVEDIR for a folder
};

// What the handler reads: files (owned here, freed on forget) and kill
// targets (a pid, or minus the pid of a child leading its own group).
std::atomic<RegisteredFile*> g_files[SLOTS];
std::atomic<pid_t> g_children[SLOTS];

// Set by the handler before it reads the registry; threads making and
// registering a thing count themselves in `g_registering` first, so either
// the handler waits for their registration or they see the stop.
std::atomic<bool> g_stopping{false};
std::atomic<int> g_registering{0};

// Whether the handler is installed: only then does a thing the registry
// cannot take matter.
std::atomic<bool> g_handled{false};

static_assert(std::atomic<RegisteredFile*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the stop handler reads the registry without locks");

void _stop_sigset(sigset_t& set) {
  sigemptyset(&set);
  for (const int sig : STOP_SIGNALS) sigaddset(&set, sig);
}

// Only async-signal-safe calls: kill, waitpid, unlinkat, nanosleep,
// sigaction, sigprocmask, raise, and prctl (a bare system call).
void _on_stop(int sig) {
  // Other threads (parallel children) go on running meanwhile: one that is
  // starting a child finishes registering it, and none starts another. The
  // wait is bounded: a thread stuck on a lock this one was holding when the
  // signal came must not keep the run from stopping.
  g_stopping.store(true);
  for (int waited_ms = 0; g_registering.load() != 0 && waited_ms < 1000; ++waited_ms) {
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
  for (auto& slot : g_children)
    if (const pid_t target = slot.load()) ::kill(target, SIGKILL);
  for (auto& slot : g_children) {
    if (const pid_t target = slot.load()) {
      const pid_t pid = target < 0 ? -target : target;
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // Files first: a folder of the run's own goes once it is empty.
  for (const int flags : {0, AT_REMOVEDIR})
    for (auto& slot : g_files)
      if (const RegisteredFile* file = slot.load(); file && file->flags == flags)
        ::unlinkat(file->folder, file->name.c_str(), flags);

  // SIGQUIT's default action also dumps core, into the current folder (the
  // user's) or to a crash collector. A handled stop is no crash: the process
  // is made undumpable, which the kernel checks before writing any dump.
  if (sig == SIGQUIT) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, sig);
  ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action ends the process
}

template <class T>
int _take_slot(std::atomic<T>* slots, T value) {
  for (int i = 0; i < SLOTS; ++i) {
    T empty{};
    if (slots[i].compare_exchange_strong(empty, value)) return i;
  }
  return -1;
}

}  // namespace

void handle_stop_signals() {
  g_handled.store(true);
  struct sigaction action {};
  action.sa_handler = _on_stop;
  // One stop at a time: a SIGINT during the handling of a SIGTERM waits.
  _stop_sigset(action.sa_mask);
  for (const int sig : STOP_SIGNALS) {
    struct sigaction inherited {};
    if (sig == SIGHUP && ::sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t stops;
  _stop_sigset(stops);
  ::pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  ++g_registering;
}

StopSignalsHeld::~StopSignalsHeld() {
  --g_registering;
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool stop_under_way() { return g_stopping.load(); }

RemovedOnStop::RemovedOnStop(int folder, std::string_view name, const std::filesystem::path& shown, Entry entry) {
  const int flags = entry == Entry::folder ? AT_REMOVEDIR : 0;
  auto* file = new (std::nothrow) RegisteredFile{folder, std::string(name), flags};
  if (file != nullptr) slot_ = _take_slot(g_files, file);
  if (slot_ >= 0) return;
  delete file;
  // Unregistered, the file would outlive a stop: it is not kept.
  if (!g_handled.load()) return;
  ::unlinkat(folder, std::string(name).c_str(), flags);
  throw std::runtime_error("cannot create " + escape_controls(shown.string()) + ": more than " + std::to_string(SLOTS) +
                           " temporary files at once");
}

RemovedOnStop::~RemovedOnStop() { forget(); }

void RemovedOnStop::forget() {
  if (slot_ < 0) return;
  RegisteredFile* file = g_files[slot_].exchange(nullptr);
  slot_ = -1;
  // A handler under way on another thread may still be reading it (it took
  // it before the exchange, so it set the stop first): the process is
  // about to end, and the few bytes are left to it.
  if (!g_stopping.load()) delete file;
}

KilledOnStop::KilledOnStop(pid_t pid, bool own_group) {
  const pid_t target = own_group ? -pid : pid;
  slot_ = _take_slot(g_children, target);
  // Unregistered, the child would outlive a stop: it is ended at once.
  if (slot_ >= 0 || !g_handled.load()) return;
  ::kill(target, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  throw std::runtime_error("cannot run more than " + std::to_string(SLOTS) + " child programs at once");
}

KilledOnStop::~KilledOnStop() { forget(); }

void KilledOnStop::forget() {
  if (slot_ < 0) return;
  g_children[slot_].store(0);
  slot_ = -1;
}

}  // namespace quillomark::core
