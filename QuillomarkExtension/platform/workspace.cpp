/*
 * Provides two workspaces. FakeWorkspace keeps an in-memory list and posts launch and quit events
 * to the main queue. RegistryWorkspace reads a folder of "<id>@<pid>" files, keeps those whose
 * process is alive, and lets observers poll it on a repeating timer that compares successive
 * scans. A Registration creates its file and unlinks it when destroyed.
 */
#include "platform/workspace.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/private_folder.hpp"

namespace quillomark::platform {

namespace fs = std::filesystem;
namespace core = quillomark::core;

// Nothing checks for duplicates; launching twice lists the app twice.
void FakeWorkspace::launch(const std::string& bundleIdentifier, long pid) {
  RunningApplication app{bundleIdentifier, pid};
  running_.push_back(app);
  announce(WorkspaceEvent::didLaunch, app);
}

// Removes only the first entry with that identifier.
void FakeWorkspace::terminate(const std::string& bundleIdentifier) {
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const auto& a) { return a.bundleIdentifier == bundleIdentifier; });
  if (it == running_.end()) return;
  RunningApplication app = *it;
  running_.erase(it);
  announce(WorkspaceEvent::didTerminate, app);
}

void FakeWorkspace::announce(WorkspaceEvent e, const RunningApplication& app) {
  // Holds the handler list weakly, so a queued task that outlives the workspace does nothing.
  // Handlers are read when the task runs, not when the event is announced.
  std::weak_ptr<HandlerList> weak = handlers_;
  queue_.async([weak, e, app] {
    auto list = weak.lock();
    if (!list) return;
    // Handlers run from a copy, so one that cancels itself or others does not disturb the loop.
    auto copy = *list;
    for (const auto& [id, h] : copy) h(e, app);
  });
}

Cancellable FakeWorkspace::observeApplications(Handler h) {
  // Ids only grow, so cancelling removes exactly this handler, even when the same function is
  // registered twice.
  const int id = next_id_++;
  handlers_->emplace_back(id, std::move(h));
  std::weak_ptr<HandlerList> weak = handlers_;
  return Cancellable([weak, id] {
    if (auto list = weak.lock()) std::erase_if(*list, [&](const auto& p) { return p.first == id; });
  });
}

namespace {

// Signal 0 only tests that the process exists. EPERM means it exists but belongs to someone else.
// Zero and negative pids are refused because kill would address process groups.
bool _alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::vector<RunningApplication> _scan(const fs::path& folder) {
  std::vector<RunningApplication> out;
  // A folder that fails the privacy check yields no applications at all.
  if (!privateFolderProblem(folder).empty()) return out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // For example, "com.a.b@4312" gives the identifier "com.a.b" and pid 4312. Names without '@',
    // such as "." and "..", are skipped, and so is a name that starts with '@'.
    const size_t at = name.rfind('@');
    if (at == std::string::npos || at == 0) continue;
    const std::string_view digits = std::string_view(name).substr(at + 1);
    const auto pid = core::parse_leading_int(digits);
    // The digits must be parsed in full, so "app@12x" is skipped.
    if (!pid || pid->length != digits.size() || !_alive(pid->value)) continue;
    out.push_back(RunningApplication{name.substr(0, at), pid->value});
  }
  ::closedir(dir);
  // The list is sorted by identifier, then pid, so results do not depend on directory order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.bundleIdentifier != b.bundleIdentifier ? a.bundleIdentifier < b.bundleIdentifier : a.pid < b.pid;
  });
  return out;
}

}  // namespace

RegistryWorkspace::RegistryWorkspace(fs::path folder, MainQueue& queue, double pollSeconds)
    : folder_(std::move(folder)), queue_(queue), poll_(pollSeconds) {}

fs::path RegistryWorkspace::defaultFolder() { return userRuntimeFolder() / "quillomark-apps"; }

std::vector<RunningApplication> RegistryWorkspace::runningApplications() const { return _scan(folder_); }

Cancellable RegistryWorkspace::observeApplications(Handler handler) {
  // A baseline taken now keeps applications that are already running from being reported as
  // launches. The snapshot is shared between timer ticks.
  auto known = std::make_shared<std::vector<RunningApplication>>(_scan(folder_));
  fs::path folder = folder_;
  auto timer = queue_.scheduleTimer(poll_, true, [known, folder, handler] {
    auto now = _scan(folder);
    // Quits are reported before launches. Equality includes the pid, so a restart within one
    // interval is reported as a quit followed by a launch.
    for (const auto& a : *known)
      if (std::find(now.begin(), now.end(), a) == now.end()) handler(WorkspaceEvent::didTerminate, a);
    for (const auto& a : now)
      if (std::find(known->begin(), known->end(), a) == known->end()) handler(WorkspaceEvent::didLaunch, a);
    *known = std::move(now);
  });
  return Cancellable([timer] { timer->invalidate(); });
}

// Any unlink failure is ignored.
RegistryWorkspace::Registration::~Registration() { ::unlink(file_.c_str()); }

std::unique_ptr<RegistryWorkspace::Registration> RegistryWorkspace::registerApplication(
    const fs::path& folder, const std::string& bundleIdentifier) {
  // Names that fail the store-name check or contain '@' are rejected before anything is written.
  if (!isSafeStoreName(bundleIdentifier) || bundleIdentifier.find('@') != std::string::npos)
    throw std::runtime_error("not a bundle identifier: " + bundleIdentifier);
  ensurePrivateFolder(folder);
  fs::path file = folder / (bundleIdentifier + "@" + std::to_string(::getpid()));
  // Written atomically, so a scan never sees a half-written file. Only the file name matters to
  // _scan.
  core::write_file_atomic(file, bundleIdentifier + "\n");
  return std::make_unique<Registration>(file);
}

}  // namespace quillomark::platform
