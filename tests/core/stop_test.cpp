#include "core/stop.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

using namespace quillomark::core;
using quillomark::testkit::names_in;
using quillomark::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// Whether `pid` names a process that has not ended (a zombie waiting for
// its new parent to reap it has ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Whether a process that has not ended runs with exactly `argv`.
bool running_with(const std::vector<std::string>& argv) {
  std::string wanted;
  for (const std::string& arg : argv) wanted += arg + '\0';
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    if (cmdline == wanted && running(std::stoi(name))) return true;
  }
  return false;
}

}  // namespace

// A process that handles stops, holding temporary files and running a
// child, is stopped: the child (and, when it leads a group of its own, its
// group) is gone, the files not kept are removed, and the process ended by
// the signal itself, without a core file in its folder (SIGQUIT's default
// action writes one where the system allows). A stop signal inherited as
// ignored stops the run all the same, except SIGHUP: ignored under nohup,
// it leaves the run going until another stop.
TEST(Stop, AStopEndsTheChildRemovesTemporariesAndEndsByTheSignal) {
  struct Case {
    const char* what;
    int sig;
    bool own_group;  // a child run with a timeout leads its own group
    bool inherited_ignored;
    bool goes_on;  // the signal leaves the run going; a SIGTERM then stops it
    // The run also writes an output in out/, renamed to moved/ before the stop.
    bool folder_moved = false;
  };
  const Case cases[] = {
      {"SIGTERM, child in our group", SIGTERM, false, false, false},
      {"SIGTERM after the output's folder was renamed", SIGTERM, false, false, false, true},
      {"SIGINT, child leading its own group", SIGINT, true, false, false},
      {"SIGHUP after the output's folder was renamed, child leading its own group", SIGHUP, true, false, false, true},
      {"SIGINT inherited as ignored (a script's background job)", SIGINT, false, true, false},
      {"SIGHUP, child in our group", SIGHUP, false, false, false},
      {"SIGHUP, child leading its own group", SIGHUP, true, false, false},
      {"SIGQUIT, child in our group", SIGQUIT, false, false, false},
      {"SIGQUIT inherited as ignored, child leading its own group", SIGQUIT, true, true, false},
      {"SIGHUP inherited as ignored (nohup)", SIGHUP, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path note = dir / "pids";
    if (c.folder_moved) fs::create_directory(dir / "out");
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      // A core file, if one were written, would land here.
      rlimit core{};
      ::getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = core.rlim_max;
      ::setrlimit(RLIMIT_CORE, &core);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
      ::signal(c.sig, c.inherited_ignored ? SIG_IGN : SIG_DFL);
      handle_stop_signals();
      TemporaryFile work(dir.path(), "work_", ".wav");
      TemporaryFile kept(dir.path(), "kept_", ".wav");
      kept.keep();
      std::optional<AtomicOutput> output;
      if (c.folder_moved) output.emplace(dir / "out" / "doc.json");
      ProcessOptions opts;
      if (c.own_group) opts.timeout = std::chrono::seconds(60);
      // The shell notes its pid and that of a grandchild, then waits.
      const std::string noted = quillomark::testkit::shell_word(note.string());
      const std::string being_noted = quillomark::testkit::shell_word(note.string() + ".new");
      run_process(
          {"sh", "-c", "sleep 60 & echo $$ $! > " + being_noted + "; mv " + being_noted + " " + noted + "; wait"},
          opts);
      ::_exit(0);
    }
    pid_t child = 0, grandchild = 0;
    for (int i = 0; i < 3000 && !(std::ifstream(note) >> child >> grandchild); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(child, 0);
    if (c.folder_moved) fs::rename(dir / "out", dir / "moved");
    ::kill(run, c.sig);
    int status = 0;
    int stopped_by = c.sig;
    pid_t ended = 0;
    if (c.goes_on) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ended = ::waitpid(run, &status, WNOHANG);
      EXPECT_EQ(ended, 0) << "ended by the ignored signal: " << status;
      EXPECT_TRUE(running(child));
      EXPECT_EQ(names_in(dir.path()).size(), 3u);  // the work file, the kept one, the note
      if (ended == 0) {
        ::kill(run, SIGTERM);
        stopped_by = SIGTERM;
      }
    }
    if (ended != run) {
      ASSERT_EQ(::waitpid(run, &status, 0), run);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stopped_by) << status;
    EXPECT_FALSE(WCOREDUMP(status)) << status;
    // The child was waited for; the rest of its group was sent the kill,
    // which lands a moment later.
    EXPECT_FALSE(running(child));
    for (int i = 0; i < 500 && c.own_group && running(grandchild); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(running(grandchild), !c.own_group);  // only a group of its own ends with it
    ::kill(grandchild, SIGKILL);
    if (c.folder_moved) {
      EXPECT_EQ(names_in(dir / "moved"), std::vector<std::string>{});
      fs::remove(dir / "moved");
    }
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("kept_", 0), 0u);
    EXPECT_EQ(names[1], "pids");
  }
}

// A stop handled on one thread while another starts a child (a tool that
// runs children side by side): the late child is never started, so it
// neither outlives the run nor keeps the handler waiting on it.
TEST(Stop, AChildStartedOnAnotherThreadDuringAStopIsNotLeftRunning) {
  TempDir dir;
  const fs::path ready = dir / "ready";
  const fs::path late_note = dir / "late";
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    handle_stop_signals();
    // Keeps the handler waiting a while: a group kill misses a child that
    // leads no group, so the handler waits until it ends by itself.
    const pid_t slow = ::fork();
    if (slow == 0) {
      ::sleep(3);
      ::_exit(0);
    }
    KilledOnStop slow_registration(slow, true);
    const pid_t first = ::fork();
    if (first == 0) {
      ::pause();
      ::_exit(0);
    }
    KilledOnStop first_registration(first, false);
    // The stop lands on this thread; the other starts its child once the
    // handler has killed `first`.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread late([&] {
      while (running(first)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      try {
        const std::string noted = quillomark::testkit::shell_word(late_note.string());
        const std::string being_noted = quillomark::testkit::shell_word(late_note.string() + ".new");
        run_process({"sh", "-c", "echo $$ > " + being_noted + "; mv " + being_noted + " " + noted + "; exec sleep 60"});
      } catch (...) {
      }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    std::ofstream(ready) << "1";
    late.join();
    ::_exit(0);
  }
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready));
  ::kill(run, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1500 && (done = ::waitpid(run, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t late_child = 0;
  std::ifstream(late_note) >> late_child;
  const bool late_running = late_child > 0 && running(late_child);
  if (done != run) {
    ::kill(run, SIGKILL);
    ::waitpid(run, &status, 0);
  }
  if (late_child > 0) ::kill(late_child, SIGKILL);
  EXPECT_EQ(done, run) << "the stopped run still waits";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(late_running);
  EXPECT_EQ(late_child, 0) << "a child was started after the stop";
}

// Where stops are handled, a file or a child the full registry cannot take
// is refused with an error instead of being made unregistered: the refused
// file is gone at once, the refused child ended, and a stop then still
// leaves nothing behind.
TEST(Stop, WhatAFullRegistryCannotTakeIsRefusedAndNotLeftBehind) {
  TempDir dir;
  const fs::path work = dir / "work";
  fs::create_directory(work);
  const fs::path refusals = dir / "refusals";
  // Unique to this run, so the search for it finds no other test's child.
  const std::vector<std::string> late_child = {"sleep", "5." + std::to_string(::getpid())};
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    handle_stop_signals();
    std::ofstream out(refusals);
    std::vector<std::unique_ptr<TemporaryFile>> files;
    try {
      for (int i = 0; i < 5000; ++i) files.push_back(std::make_unique<TemporaryFile>(work, "work_", ".wav"));
    } catch (const std::exception& e) {
      out << e.what() << '\n';
    }
    // The registry's child slots filled with one child that waits.
    const pid_t waiting = ::fork();
    if (waiting == 0) {
      ::pause();
      ::_exit(0);
    }
    std::vector<std::unique_ptr<KilledOnStop>> children;
    try {
      for (int i = 0; i < 5000; ++i) children.push_back(std::make_unique<KilledOnStop>(waiting, false));
    } catch (const std::exception& e) {
      out << e.what() << '\n';
    }
    try {
      run_process(late_child);
    } catch (const std::exception& e) {
      out << e.what() << '\n';
    }
    out.close();
    ::kill(waiting, SIGKILL);
    ::waitpid(waiting, nullptr, 0);
    children.clear();
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(names_in(work), std::vector<std::string>{});
  EXPECT_FALSE(running_with(late_child));
  std::ifstream in(refusals);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("cannot create " + (work / "work_").string(), 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("temporary files at once"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("child programs at once"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], lines[1]);
}
