#pragma once
// A run stopped from outside (SIGTERM from a supervisor, SIGINT or SIGQUIT
// from a terminal, SIGHUP from a terminal or remote session that closed)
// ends what it started: the child programs still running are killed and
// waited for, the run's own temporary files are removed, and the process
// then dies of the signal itself, so its parent sees 128+N as from any
// stopped program (without the core file SIGQUIT would otherwise leave).
//
// Children and files are registered here while they exist (run_process and
// TemporaryFile do it); the registry is fixed in size and lock-free, so the
// signal handler reads it without allocating or locking. A file is held as
// what unlinkat needs, its open folder and its name, so a folder renamed
// during the run still loses its temporaries. Threads that run
// children side by side may register while a stop is handled in another
// one (StopSignalsHeld below keeps that orderly); a program that never calls
// handle_stop_signals() keeps its own signal dispositions and the registry
// does nothing.
#include <sys/types.h>

#include <signal.h>
#include <filesystem>
#include <string_view>

namespace quillomark::core {

// Installs the handler for SIGTERM, SIGINT, SIGQUIT and SIGHUP. SIGINT and
// SIGQUIT get it also where they were inherited as ignored: a shell script
// starts its background jobs so, not the user, and a run that cannot be
// interrupted is a run left behind. An ignored SIGHUP is kept: that is what
// nohup hands down, and whoever used it asked for the run to outlive the
// hang-up.
void handle_stop_signals();

// The stop signals held back for the life of the object, so that making
// a thing and registering it happen together: a stop lands before or after
// both, never between. The signal mask it replaced is `previous()`.
// A stop handled meanwhile by another thread waits until the object is
// gone, so what it registers is seen; once a stop is under way
// (`stop_under_way()`), nothing new is made.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// Whether a stop is being handled: a thread that is about to start a child
// or make a file must not, as the handler has already ended what it knows.
bool stop_under_way();

// A file a stopped run removes, registered for the life of the object:
// `name` in the folder open at `folder` (removed relative to it, wherever
// the folder has moved by then), or an absolute path with AT_FDCWD. The
// descriptor must stay open while the object lives. Where stops are
// handled, a file the full registry cannot take would outlive a stop, so it
// is not kept: it is removed at once and std::runtime_error thrown, naming
// the file as `shown`. Otherwise the object never removes the file. An
// empty folder of the run's own (`Entry::folder`) is registered the same
// way; a stop removes every file before any folder, so a folder is empty by
// then whatever order its files were registered in.
class RemovedOnStop {
 public:
  enum class Entry { file, folder };
  RemovedOnStop(int folder, std::string_view name, const std::filesystem::path& shown, Entry entry = Entry::file);
  ~RemovedOnStop();
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;
  // No longer removed on a stop (kept, or renamed into place).
  void forget();

 private:
  int slot_ = -1;
};

// A running child a stopped run kills (with its process group when it
// leads one of its own) and waits for, registered for the life of the
// object. Where stops are handled, a child the full registry cannot take
// is killed and waited for at once and std::runtime_error thrown.
class KilledOnStop {
 public:
  KilledOnStop(pid_t pid, bool own_group);
  ~KilledOnStop();
  KilledOnStop(const KilledOnStop&) = delete;
  KilledOnStop& operator=(const KilledOnStop&) = delete;
  // Called once the child has ended and before it is reaped, so its number
  // cannot have been given to another process yet.
  void forget();

 private:
  int slot_ = -1;
};

}  // namespace quillomark::core
