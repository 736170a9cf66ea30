#pragma once
// The running applications of this user and the announcements that one
// launched or quit (the platform's shared workspace). Announcements arrive
// on the main queue.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/published.hpp"

namespace quillomark::platform {

struct RunningApplication {
  std::string bundleIdentifier;
  long pid = 0;
  bool operator==(const RunningApplication&) const = default;
};

enum class WorkspaceEvent { didLaunch, didTerminate };

class Workspace {
 public:
  using Handler = std::function<void(WorkspaceEvent, const RunningApplication&)>;
  virtual ~Workspace() = default;
  virtual std::vector<RunningApplication> runningApplications() const = 0;
  virtual Cancellable observeApplications(Handler handler) = 0;
};

// For tests: applications launch and quit when the test says so.
class FakeWorkspace : public Workspace {
 public:
  explicit FakeWorkspace(MainQueue& queue) : queue_(queue) {}
  void launch(const std::string& bundleIdentifier, long pid = 1000);
  void terminate(const std::string& bundleIdentifier);

  std::vector<RunningApplication> runningApplications() const override { return running_; }
  Cancellable observeApplications(Handler handler) override;

 private:
  using HandlerList = std::vector<std::pair<int, Handler>>;
  void announce(WorkspaceEvent e, const RunningApplication& app);
  MainQueue& queue_;
  std::vector<RunningApplication> running_;
  std::shared_ptr<HandlerList> handlers_ = std::make_shared<HandlerList>();
  int next_id_ = 0;
};

// On this machine: a running application registers itself as a file
// "<bundle identifier>@<pid>" in an owner-only folder, and counts as running
// while that process lives. Observers learn of changes by a check on the
// main queue every `pollSeconds`.
class RegistryWorkspace : public Workspace {
 public:
  RegistryWorkspace(std::filesystem::path folder, MainQueue& queue, double pollSeconds = 1.0);
  // <userRuntimeFolder()>/quillomark-apps
  static std::filesystem::path defaultFolder();

  std::vector<RunningApplication> runningApplications() const override;
  Cancellable observeApplications(Handler handler) override;

  // Registers this process as a running application until the returned
  // object is destroyed. Throws std::runtime_error when it cannot.
  class Registration {
   public:
    explicit Registration(std::filesystem::path file) : file_(std::move(file)) {}
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    std::filesystem::path file_;
  };
  static std::unique_ptr<Registration> registerApplication(const std::filesystem::path& folder,
                                                           const std::string& bundleIdentifier);

 private:
  std::filesystem::path folder_;
  MainQueue& queue_;
  double poll_;
};

}  // namespace quillomark::platform
