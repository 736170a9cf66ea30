// Named notifications: the removal guarantee of every center, and the
// socket center that carries names between the processes of one user.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "extension_test_support.hpp"
#include "platform/local_notification_center.hpp"
#include "platform/private_folder.hpp"
#include "platform/socket_notification_center.hpp"

namespace quillomark::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names received, with the thread each arrived on.
struct Inbox {
  // m guards names and threads, which delivery threads append to while the test thread reads.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;

  // Each call appends under the lock and wakes every waiter, so waitFor sees the count grow.
  NotificationCenter::Callback callback() {
    return [this](const std::string& name) {
      std::lock_guard<std::mutex> lock(m);
      names.push_back(name);
      threads.push_back(std::this_thread::get_id());
      cv.notify_all();
    };
  }
  // Returns false if fewer than count names arrive within the timeout. The predicate form also
  // counts names that arrived before the wait began.
  bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, timeout, [&] { return names.size() >= count; });
  }
  // Returns a copy taken under the lock, so the caller can compare it while deliveries go on.
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> lock(m);
    return names;
  }
};

TEST(ObserverRemoval, WaitsForACallbackThatIsRunning) {
  LocalNotificationCenter center;
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m: entered is set when the callback starts, release lets it end, finished is set
  // just before it returns.
  bool entered = false, release = false, finished = false;
  auto observation = center.addObserver("n", [&](const std::string&) {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    finished = true;
  });
  // The deliverer thread runs the callback and stays inside it until release is set.
  std::thread deliverer([&] { center.deliver("n"); });
  {
    std::unique_lock<std::mutex> lock(m);
    // Removal starts only once the callback is known to be running.
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return entered; }));
  }
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    observation->remove();
    removed = true;
  });
  // 100 ms gives remove time to return if it did not wait; removed still being false shows it
  // blocks while the callback runs.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(removed) << "remove() returned while the callback still ran";
  {
    std::lock_guard<std::mutex> lock(m);
    // release is set under m, so the callback's wait predicate cannot miss it.
    release = true;
  }
  cv.notify_all();
  remover.join();
  deliverer.join();
  EXPECT_TRUE(finished);
  // A count of zero shows that removal also unregistered the observer from "n".
  EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(ObserverRemoval, FromInsideItsOwnCallbackAndNeverAgainAfter) {
  LocalNotificationCenter center;
  std::unique_ptr<NotificationCenter::Observation> observation;
  int calls = 0;
  observation = center.addObserver("n", [&](const std::string&) {
    ++calls;
    // Waiting here for the callback that is itself running would never end, so remove must return
    // at once.
    observation->remove();  // must not wait for itself
  });
  // The first delivery runs on another thread. The later deliver and postNotification on the test
  // thread reach nothing, so calls stays 1.
  std::thread([&] { center.deliver("n"); }).join();
  center.deliver("n");
  center.postNotification("n");
  EXPECT_EQ(calls, 1);
}

TEST(ObserverRemoval, ObservationOutlivingItsCenterIsHarmless) {
  std::unique_ptr<NotificationCenter::Observation> observation;
  {
    LocalNotificationCenter center;
    observation = center.addObserver("n", [](const std::string&) {});
  }
  // The observation is destroyed after its center; the test passes if nothing crashes.
  observation.reset();
}

TEST(LocalCenter, RecordsPostsAndDeliversByName) {
  LocalNotificationCenter center;
  Inbox inbox;
  auto a = center.addObserver("a", inbox.callback());
  center.postNotification("a");
  center.postNotification("b");
  center.deliver("a");
  // postNotification records the name and also delivers it to matching observers, while deliver
  // only delivers. So "a" arrives twice, and "b", which has no observer, is still recorded.
  EXPECT_EQ(center.posted(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(inbox.received(), (std::vector<std::string>{"a", "a"}));
}

struct SocketCenterTest : ::testing::Test {
  testkit::SocketTempDir tmp;
  // The fixture does not create folder; each center is handed the path as it is.
  fs::path folder = tmp.path() / "notify";
};

TEST_F(SocketCenterTest, PostReachesObserversOfEveryCenterOnTheirOwnThread) {
  // Two centers sharing one folder exchange names through the sockets in it.
  SocketNotificationCenter panel(folder), helper(folder);
  Inbox panelInbox, helperInbox;
  auto o1 = panel.addObserver("com.orvelle.Quillomark.stateUpdate", panelInbox.callback());
  auto o2 = helper.addObserver("com.orvelle.Quillomark.applyAutoCut", helperInbox.callback());
  auto o3 = panel.addObserver("com.orvelle.Quillomark.applyAutoCut", panelInbox.callback());

  helper.postNotification("com.orvelle.Quillomark.stateUpdate");
  // Each wait before the next post fixes the order of panelInbox, so the expected vectors below
  // are exact.
  ASSERT_TRUE(panelInbox.waitFor(1));
  panel.postNotification("com.orvelle.Quillomark.applyAutoCut");
  ASSERT_TRUE(helperInbox.waitFor(1));
  ASSERT_TRUE(panelInbox.waitFor(2)) << "a center hears its own posts too";
  panel.postNotification("com.orvelle.Quillomark.unobserved");
  // The pause gives a stray delivery of the unobserved name time to arrive before the contents are
  // checked.
  std::this_thread::sleep_for(50ms);

  EXPECT_EQ(panelInbox.received(), (std::vector<std::string>{"com.orvelle.Quillomark.stateUpdate",
                                                             "com.orvelle.Quillomark.applyAutoCut"}));
  EXPECT_EQ(helperInbox.received(), (std::vector<std::string>{"com.orvelle.Quillomark.applyAutoCut"}));
  // Deliveries come on a thread of the center, not on the posting test thread.
  EXPECT_NE(panelInbox.threads[0], std::this_thread::get_id());
}

TEST_F(SocketCenterTest, SocketsOfGoneCentersAreClearedAndPostingWithoutObserversBindsNothing) {
  {
    // Destroying this center is expected to remove its own socket.
    SocketNotificationCenter gone(folder);
    auto o = gone.addObserver("x", [](const std::string&) {});
  }
  // A socket left by a center that died without cleaning up.
  const fs::path stale = folder / "n-1-dead.sock";
  {
    // bind creates the socket file at stale; closing the descriptor leaves the file with no
    // reader.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  SocketNotificationCenter poster(folder);
  // Posting clears sockets nobody listens on, and a center with no observers creates none of its
  // own, so the folder ends up empty.
  poster.postNotification("x");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SocketCenterTest, UnsafeFolderIsRefused) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  // A folder others can write to is refused, and so is a symlink to a folder; both make
  // construction throw runtime_error.
  EXPECT_THROW(SocketNotificationCenter{folder}, std::runtime_error);
  fs::remove(folder);
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", folder);
  EXPECT_THROW(SocketNotificationCenter{folder}, std::runtime_error);
}

// Without XDG_RUNTIME_DIR the notification and registry folders lie in
// /tmp/quillomark-run-UID, in a folder every account writes to: that
// folder passes the same owner-and-mode check as the folders inside it.
TEST(RuntimeFolder, TheFolderInASharedPlaceIsOursAndOwnerOnly) {
  testkit::TempDir base;
  // runtimeFolderUnder(base) must return this path when it is, or can be made, this user's real
  // directory with mode 0700, and must throw otherwise.
  const fs::path folder = base.path() / ("quillomark-run-" + std::to_string(::geteuid()));
  struct Case {
    const char* name;
    std::function<bool()> prepare;  // false: cannot be made here (skip the row)
    bool refused;
  };
  auto madeWithMode = [&](mode_t mode) {
    // Each row's step runs later in the loop. It captures folder by reference and mode by value,
    // creates the folder, then sets the mode.
    return [&folder, mode] { return fs::create_directory(folder) && ::chmod(folder.c_str(), mode) == 0; };
  };
  const Case cases[] = {
      {"missing: made owner-only", [] { return true; }, false},
      {"ours, readable by others: narrowed", madeWithMode(0755), false},
      {"made beforehand with mode 0777", madeWithMode(0777), true},
      {"writable by its group", madeWithMode(0770), true},
      {"a link to a private folder of ours",
       [&] {
         fs::create_directory(base.path() / "elsewhere");
         ::chmod((base.path() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(base.path() / "elsewhere", folder);
         return true;
       },
       true},
      {"a file",
       [&] {
         testkit::write_text(folder, "");
         return true;
       },
       true},
      {"another user's, owner-only",
       [&] { return ::geteuid() == 0 && madeWithMode(0700)() && ::chown(folder.c_str(), 65534, 65534) == 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from nothing: the folder and the link target are both removed first.
    fs::remove_all(folder);
    fs::remove_all(base.path() / "elsewhere");
    if (!c.prepare()) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.name);
      continue;
    }
    if (c.refused) {
      EXPECT_THROW(runtimeFolderUnder(base.path()), std::runtime_error);
      continue;
    }
    EXPECT_EQ(runtimeFolderUnder(base.path()), folder);
    struct stat st {};
    // lstat, not stat, so a link would be seen as a link. The result must be a real directory with
    // permission bits exactly 0700, so the 0755 row is narrowed.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(SocketCenterTest, NamesOutsideTheLimitsAreNotPosted) {
  SocketNotificationCenter center(folder);
  Inbox inbox;
  const std::string longest(SocketNotificationCenter::MAX_NAME, 'n');
  auto o1 = center.addObserver(longest, inbox.callback());
  // Observing the overlong name does not make it deliverable; posting it still sends nothing.
  auto o2 = center.addObserver(longest + "n", inbox.callback());
  center.postNotification(longest + "n");
  // The length argument keeps the NUL inside the name; the bare literal would end at it.
  center.postNotification(std::string("a\0b", 3));
  center.postNotification("");
  center.postNotification(longest);
  ASSERT_TRUE(inbox.waitFor(1));
  // After the one valid post arrives, 50 ms more lets any wrongly sent name arrive before the
  // check.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(inbox.received(), (std::vector<std::string>{longest}));
}

// Only a process of the same user is heard: a datagram from another
// account that reached the socket is dropped unread.
TEST_F(SocketCenterTest, SenderOfAnotherUserIsIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  SocketNotificationCenter center(folder);
  Inbox inbox;
  auto o1 = center.addObserver("foreign", inbox.callback());
  auto o2 = center.addObserver("own", inbox.callback());
  fs::path socket;
  // The folder holds only this center's socket, so the entry found is that socket.
  for (const auto& e : fs::directory_iterator(folder)) socket = e.path();
  ASSERT_FALSE(socket.empty());
  // Open the way for the other account (the folder normally forbids it).
  ::chmod(folder.c_str(), 0711);
  ::chmod(socket.c_str(), 0666);
  ::chmod(tmp.path().c_str(), 0711);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is changed before the user, because once root is dropped by setuid the group can
    // no longer be changed. Exit code 3 marks that failure.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most size minus one leaves the last byte of the zeroed sun_path as the
    // terminator.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // Exit code 0 only if all 7 bytes were sent, so the parent can tell that the datagram reached
    // the socket.
    const ssize_t n = ::sendto(fd, "foreign", 7, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::_exit(n == 7 ? 0 : 4);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0) << "the other account could not send at all";
  ::chmod(folder.c_str(), 0700);
  // Once "own" has arrived, plus 50 ms, the inbox holds only "own": the foreign datagram that
  // reached the socket was dropped.
  center.postNotification("own");
  ASSERT_TRUE(inbox.waitFor(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(inbox.received(), (std::vector<std::string>{"own"}));
}

TEST(SocketCenterProcesses, NotificationsCrossRealProcesses) {
  extension_tests::SharedFolders f;
  SocketNotificationCenter center(f.notifyFolder());
  Inbox inbox;
  auto o = center.addObserver("com.orvelle.Quillomark.helperToExt", inbox.callback());
  // The helper is a separate program. It posts the short name "helperToExt", and this process
  // receives it as the full notification name.
  auto r = extension_tests::helper(f, {"post", "helperToExt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(inbox.waitFor(1));
  EXPECT_EQ(inbox.received(), (std::vector<std::string>{"com.orvelle.Quillomark.helperToExt"}));

  // And back: the helper stand-in observes what this process posts.
  extension_tests::ChildProcess observer(
      [&] {
        std::vector<std::string> argv{testkit::bin_path("helper_standin").string(), "observe", "applyAutoCut",
                                      "--count", "1", "--timeout", "10"};
        for (const auto& a : f.args()) argv.push_back(a);
        return argv;
      }(),
      f.tmp.path() / "observe.err");
  // The observer prints "ready" once it is listening, so the post below cannot be missed. It then
  // prints each name it gets and exits 0 after one.
  ASSERT_EQ(observer.readLine(), "ready");
  center.postNotification("com.orvelle.Quillomark.applyAutoCut");
  EXPECT_EQ(observer.readLine(), "com.orvelle.Quillomark.applyAutoCut");
  EXPECT_EQ(observer.wait(), 0);
}

}  // namespace
}  // namespace quillomark::platform
