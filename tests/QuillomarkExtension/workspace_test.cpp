// Running applications: the fake for tests, and the registry of this
// machine with the helper stand-in running in another process.
#include <gtest/gtest.h>
#include <signal.h>

#include "extension_test_support.hpp"
#include "platform/manual_main_queue.hpp"
#include "platform/workspace.hpp"

namespace quillomark::platform {
namespace {

using Event = std::pair<WorkspaceEvent, std::string>;

// Launches and quits change runningApplications at once, but observers hear about them only when
// the main queue runs.
TEST(FakeWorkspace, LaunchesAndQuitsAreAnnouncedOnTheMainQueue) {
  ManualMainQueue q;
  FakeWorkspace ws(q);
  std::vector<Event> seen;
  Cancellable c = ws.observeApplications([&](WorkspaceEvent e, const RunningApplication& a) {
    seen.emplace_back(e, a.bundleIdentifier);
  });
  ws.launch("com.orvelle.Quillomark");
  EXPECT_EQ(ws.runningApplications().size(), 1u);
  EXPECT_TRUE(seen.empty());
  ws.terminate("com.orvelle.Quillomark");
  // Terminating an application that is not running produces no event, which is why only two events
  // are seen.
  ws.terminate("not.running");
  q.runPending();
  EXPECT_EQ(seen, (std::vector<Event>{{WorkspaceEvent::didLaunch, "com.orvelle.Quillomark"},
                                      {WorkspaceEvent::didTerminate, "com.orvelle.Quillomark"}}));
  // After cancel, the observer hears nothing more, even once the queue runs.
  c.cancel();
  ws.launch("x");
  q.runPending();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(RegistryWorkspace, TheHelperStandInCountsAsRunningWhileItLives) {
  extension_tests::SharedFolders f;
  ManualMainQueue q;
  // The registry is a folder under the shared run folder; events arrive only after the queue
  // advances by the 1.0 passed here.
  RegistryWorkspace ws(f.run() / "quillomark-apps", q, 1.0);
  EXPECT_TRUE(ws.runningApplications().empty());
  std::vector<Event> seen;
  Cancellable c = ws.observeApplications([&](WorkspaceEvent e, const RunningApplication& a) {
    seen.emplace_back(e, a.bundleIdentifier);
  });

  std::vector<std::string> argv{testkit::bin_path("helper_standin").string(), "run-app", "--seconds", "30"};
  for (const auto& a : f.args()) argv.push_back(a);
  auto app = std::make_unique<extension_tests::ChildProcess>(argv, f.tmp.path() / "app.err");
  // Waiting for "ready" ensures the child has registered before the list is read.
  ASSERT_EQ(app->readLine(), "ready");
  auto running = ws.runningApplications();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].bundleIdentifier, "com.orvelle.Quillomark");
  // The registry reports the child's own process id.
  EXPECT_EQ(running[0].pid, app->pid());
  q.advance(1.0);
  EXPECT_EQ(seen, (std::vector<Event>{{WorkspaceEvent::didLaunch, "com.orvelle.Quillomark"}}));

  ::kill(app->pid(), SIGTERM);
  // SIGTERM makes the child exit with status 0, and its entry is gone as soon as it has ended.
  EXPECT_EQ(app->wait(), 0) << "a stop signal ends it normally";
  EXPECT_TRUE(ws.runningApplications().empty());
  q.advance(1.0);
  EXPECT_EQ(seen.back(), (Event{WorkspaceEvent::didTerminate, "com.orvelle.Quillomark"}));

  // An entry left by a process that died without removing it does not count.
  testkit::write_text(f.run() / "quillomark-apps" / "com.orvelle.Quillomark@999999999", "");
  // Entries are named bundle@pid; with no live process 999999999 behind it, this one is skipped.
  EXPECT_TRUE(ws.runningApplications().empty());
}

}  // namespace
}  // namespace quillomark::platform
