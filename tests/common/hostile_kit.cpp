#include "hostile_kit.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "accounts_kit.hpp"
#include "core/paths.hpp"
#include "core/work_folder.hpp"
#include "testkit.hpp"

namespace quillomark::testkit {

std::vector<std::string> forging_names() {
  return {
      "x-Q\r\n[ok] FORGED\x1b[2J\xff\xfe",
      "x-L\xe2\x80\xa8[ok] FORGED",
      "x-C\xc2\x85[ok] FORGED\xc2\x9b\x32J\xe2\x80\xaeRTL",
  };
}

std::optional<std::string> cannot_fail_reads() {
  if (!core::which("strace")) return "needs strace (the Debian package strace, which scripts/install-deps installs)";
  const core::ProcessResult r = core::run_process({"strace", "-qq", "-o", "/dev/null", "true"});
  if (r.exit_code != 0) return "strace may not trace a program here: " + r.err;
  return std::nullopt;
}

void write_failing_ffmpeg(const fs::path& bin_dir, const fs::path& broken, int from) {
  fs::create_directories(bin_dir);
  if (!fs::exists(bin_dir / "ffprobe")) fs::create_symlink("/usr/bin/ffprobe", bin_dir / "ffprobe");
  write_script(bin_dir / "ffmpeg",
               "case \"$*\" in -version) exec /usr/bin/ffmpeg \"$@\";; esac\n"
               "exec strace -f -qq -o /dev/null -P " +
                   shell_word(broken.string()) + " -e trace=read -e inject=read:error=EIO:when=" +
                   std::to_string(from) + "+ /usr/bin/ffmpeg \"$@\"\n");
}

PathMirror::PathMirror(const fs::path& under, const fs::path& at) : at_(at) {
  if (::geteuid() != 0) {
    why_not_ = "needs root (mounts a FUSE file system)";
    return;
  }
  for (const char* program : {"bindfs", "fusermount"}) {
    if (!core::which(program)) {
      why_not_ = std::string("needs ") + program + " (the Debian package bindfs, which scripts/install-deps installs)";
      return;
    }
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_not_ = std::string("needs FUSE: /dev/fuse cannot be opened here (") + std::strerror(errno) +
               "); the kernel's fuse module makes it, and a container must be given the device";
    return;
  }
  fs::create_directories(at);
  const core::ProcessResult r = core::run_process({"bindfs", under.string(), at.string()});
  if (r.exit_code != 0) why_not_ = "bindfs could not mount here: " + r.err;
  mounted_ = r.exit_code == 0;
}

PathMirror::~PathMirror() {
  if (mounted_) core::run_process({"fusermount", "-u", at_.string()});
}

MirroredTeamFolder::MirroredTeamFolder(const Team& t) : team(t) {
  folder_of(handshake, team.user.uid, team.team, 02775);
  fs::create_directories(bin);
  ::chmod(bin.c_str(), 0755);
  // The first child to start makes "started" and waits for the teammate's
  // "done"; a minute without it ends the stand-in, and the run fails.
  const std::string wait = "if mkdir " + shell_word((handshake / "started").string()) +
                           " 2>/dev/null; then\n  n=0\n  until [ -e " + shell_word((handshake / "done").string()) +
                           " ]; do n=$((n+1)); [ $n -gt 1200 ] && exit 3; sleep 0.05; done\nfi\n";
  write_script(bin / "ffmpeg", "case \"$*\" in -version) exec /usr/bin/ffmpeg \"$@\";; esac\n" + wait +
                                   "exec /usr/bin/ffmpeg \"$@\"\n");
  write_script(bin / "ffprobe", wait + "exec /usr/bin/ffprobe \"$@\"\n");
  for (const char* program : {"ffmpeg", "ffprobe"}) ::chmod((bin / program).c_str(), 0755);
}

namespace {

// As the teammate: once "started" appears in `handshake`, what `swap` says
// put at `name` in `under` (a copy of `decoy`, the teammate's own, or a
// link to it), then "done" made. Ends the process: 0 swapped, 2 a step
// failed.
[[noreturn]] void _swap_when_started(const Identity& who, gid_t team, const std::string& handshake,
                                     const std::string& under, const std::string& name, Swap swap,
                                     const std::string& decoy) {
  const auto [at, watch] = become_and_watch(who, team, handshake.c_str());
  alignas(inotify_event) char events[4096];
  for (bool started = ::faccessat(at, "started", F_OK, 0) == 0; !started;) {
    const ssize_t got = ::read(watch, events, sizeof events);
    if (got <= 0) continue;
    for (ssize_t i = 0; i < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + i);
      i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      started = started || (event->len > 0 && std::strcmp(event->name, "started") == 0);
    }
  }
  const int folder = ::open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) ::_exit(2);
  if (swap == Swap::link) {
    if (::symlinkat(decoy.c_str(), folder, ".swap") != 0) ::_exit(2);
  } else {
    const int from = ::open(decoy.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::openat(folder, ".swap", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (from < 0 || to < 0) ::_exit(2);
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;)
      if (::write(to, buffer, static_cast<std::size_t>(n)) != n) ::_exit(2);
    ::close(to);
  }
  if (::renameat(folder, ".swap", folder, name.c_str()) != 0) ::_exit(2);
  const int done = ::openat(at, "done", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ::_exit(done < 0 ? 2 : 0);
}

}  // namespace

core::ProcessResult MirroredTeamFolder::run(const std::vector<std::string>& argv, const fs::path& work,
                                            const std::string& name, Swap swap, const fs::path& decoy,
                                            bool& swapped) const {
  fs::remove_all(handshake / "started");
  fs::remove(handshake / "done");
  const pid_t teammate = ::fork();
  if (teammate == 0)
    _swap_when_started(team.teammate, team.team, handshake.string(), under.string(), name, swap, decoy.string());
  core::ProcessOptions opts;
  opts.env = {{"PATH", bin.string() + ":/usr/bin:/bin"},
              {std::string(core::WORK_FOLDER_VARIABLE), work.string()},
              {"HOME", team.home.string()}};
  const core::ProcessResult r = run_as(team.user, argv, opts);
  // A teammate still waiting (no child started) is done with.
  ::kill(teammate, SIGKILL);
  int status = 0;
  ::waitpid(teammate, &status, 0);
  swapped = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

std::optional<core::ProcessResult> run_on_small_drive(const std::vector<std::string>& argv, const fs::path& drive,
                                                      int kilobytes, core::ProcessOptions opts,
                                                      std::vector<std::string>& left, std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root (mounts a small tmpfs in a mount namespace of its own)";
    return std::nullopt;
  }
  fs::create_directories(drive);
  const auto small = [&]() -> std::string {
    const std::string size = "size=" + std::to_string(kilobytes) + "k,mode=0755";
    if (::mount("tmpfs", drive.c_str(), "tmpfs", 0, size.c_str()) != 0)
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return {};
  };
  // What the run left there, listed before the drive goes with the
  // namespace, follows its report after a line of its own.
  constexpr std::string_view LEFT = "\n-- left on the drive --\n";
  auto r = run_in_mount_namespace(
      small,
      [&] {
        core::ProcessResult result = core::run_process(argv, opts);
        result.err += LEFT;
        for (const std::string& name : names_in(drive)) result.err += name + "\n";
        return result;
      },
      why);
  if (!r) return r;
  const std::size_t at = r->err.rfind(LEFT);
  if (at != std::string::npos) {
    left = lines_of(r->err.substr(at + LEFT.size()));
    r->err.resize(at);
  }
  return r;
}

void write_slow_ffmpeg(const fs::path& bin_dir) {
  const auto real = core::which("ffmpeg");
  ASSERT_TRUE(real.has_value()) << "ffmpeg is not on PATH";
  fs::create_directories(bin_dir);
  const std::string note = shell_word((bin_dir / "ffmpeg.pids").string());
  const std::string being_noted = shell_word((bin_dir / "ffmpeg.pids.new").string());
  const std::string ffmpeg = shell_word(real->string());
  // A question of its version is answered at once, and is no conversion.
  write_script(bin_dir / "ffmpeg", "if [ \"$*\" = -version ]; then exec " + ffmpeg + " -version; fi\n" +
                                       "for last; do :; done\n"
                                       "printf '%s %s\\n%s\\n' \"$$\" \"$PPID\" \"$last\" > " +
                                       being_noted + "\nmv " + being_noted + " " + note + "\nexec " + ffmpeg +
                                       " -re \"$@\"\n");
}

namespace {

// A path through "/proc/self/fd/<n>/" as the process `pid` handed it: the
// folder its descriptor n holds now, and the rest of the path.
fs::path _through_descriptors(pid_t pid, const std::string& handed) {
  const std::string proc = "/proc/self/fd/";
  const std::size_t slash = handed.find('/', proc.size());
  if (handed.rfind(proc, 0) != 0 || slash == std::string::npos) return handed;
  std::error_code ec;
  const fs::path folder =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + handed.substr(proc.size(), slash - proc.size()), ec);
  return ec ? fs::path(handed) : folder / handed.substr(slash + 1);
}

// Whether the group `gid` has the name of the user running the test (and
// so may be the user's private group).
bool _named_like_user(gid_t gid) {
  const passwd* user = ::getpwuid(::geteuid());
  const group* g = ::getgrgid(gid);
  return user != nullptr && g != nullptr && std::strcmp(user->pw_name, g->gr_name) == 0;
}

// Why the group `gid`, not named like the user, is not the user's private
// group, as the refusal says it.
std::string _not_private_because(gid_t gid) {
  const passwd* user = ::getpwuid(::geteuid());
  return user != nullptr && user->pw_gid == gid ? "이름이 사용자 이름과 다름" : "사용자의 기본 그룹이 아님";
}

std::string _group_name(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

}  // namespace

StoppedRun act_during_ffmpeg(const std::string& tool, const std::vector<std::string>& args, const fs::path& bin_dir,
                             const std::function<void(pid_t tool)>& act, core::ProcessOptions opts) {
  const char* path = std::getenv("PATH");
  opts.env.push_back({"PATH", bin_dir.string() + ":" + (path ? path : "/usr/bin:/bin")});
  opts.timeout = std::chrono::seconds(60);
  StoppedRun stopped;
  std::atomic<bool> ended = false;
  std::thread runner([&] {
    stopped.result = run_tool(tool, args, opts);
    ended = true;
  });

  // A tool that ends before its ffmpeg has noted itself (ffmpeg failed to
  // start, or the tool refused the run) ends the wait: a fault fails the
  // test at once, not after the deadline.
  const fs::path note = bin_dir / "ffmpeg.pids";
  pid_t ffmpeg = 0, parent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool last_look = ended;
    std::ifstream in(note);
    std::string output;
    if (in >> ffmpeg >> parent && in.ignore() && std::getline(in, output)) {
      stopped.ffmpeg_pid = ffmpeg;
      stopped.ffmpeg_output = output;
      break;
    }
    if (last_look) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Let the conversion get under way first.
  if (stopped.ffmpeg_pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped.ffmpeg_writes_to = _through_descriptors(parent, stopped.ffmpeg_output.string());
    act(parent);
  }
  runner.join();
  if (stopped.ffmpeg_pid && ::kill(ffmpeg, 0) == 0) {
    stopped.ffmpeg_left = true;
    ::kill(ffmpeg, SIGKILL);
  }
  return stopped;
}

StoppedRun stop_during_ffmpeg(const std::string& tool, const std::vector<std::string>& args, const fs::path& bin_dir,
                              int sig, core::ProcessOptions opts, const std::function<void()>& first) {
  // The tool starts with the signal's default action, as from a terminal:
  // under nohup it would inherit an ignored SIGHUP, which it rightly keeps.
  struct sigaction by_default {};
  struct sigaction inherited {};
  by_default.sa_handler = SIG_DFL;
  ::sigaction(sig, &by_default, &inherited);
  StoppedRun stopped = act_during_ffmpeg(
      tool, args, bin_dir,
      [&](pid_t tool) {
        if (first) first();
        ::kill(tool, sig);
      },
      opts);
  ::sigaction(sig, &inherited, nullptr);
  return stopped;
}

void expect_stop_after_work_folder_moved(const std::string& tool, const std::vector<std::string>& args,
                                         const fs::path& bin_dir, int sig, core::ProcessOptions opts,
                                         const fs::path& work_folder, const fs::path& moved) {
  const StoppedRun stopped =
      stop_during_ffmpeg(tool, args, bin_dir, sig, std::move(opts), [&] { fs::rename(work_folder, moved); });
  ASSERT_TRUE(stopped.ffmpeg_pid.has_value()) << stopped.result.err;
  EXPECT_EQ(stopped.result.exit_code, -sig) << stopped.result.err;
  EXPECT_FALSE(stopped.ffmpeg_left);
  EXPECT_EQ(stopped.ffmpeg_writes_to.parent_path(), work_folder);
  EXPECT_TRUE(fs::is_directory(moved));
  EXPECT_TRUE(fs::is_empty(moved)) << fs::directory_iterator(moved)->path();
  fs::remove_all(moved);
}

bool address_space_limit_applies() {
#ifdef QM_SANITIZED_PROGRAMS
  return false;
#else
  return true;
#endif
}

core::ProcessResult run_tool_limited(const std::string& tool, const std::vector<std::string>& args,
                                     std::uintmax_t bytes, core::ProcessOptions opts) {
  // Found on the test's own PATH: `opts` may give the tool another one.
  const std::optional<fs::path> prlimit = core::which("prlimit");
  if (!prlimit) throw std::runtime_error("prlimit not found on PATH");
  std::vector<std::string> argv = {prlimit->string(), "--as=" + std::to_string(bytes), "--", bin_path(tool).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!opts.timeout) opts.timeout = TOOL_TIMEOUT;
  std::optional<TempDir> work;
  if (!names_work_folder(opts)) give_work_folder(opts, work.emplace() / "work");
  return core::run_process(argv, opts);
}

std::string write_grants_way_on(const std::string& grants, const std::string& undo, const fs::path& folder) {
  std::string commands = undo;
  for (std::size_t at = commands.find('%'); at != std::string::npos; at = commands.find('%', at)) {
    const std::string word = shell_word(folder.string());
    commands.replace(at, 1, word);
    at += word.size();
  }
  return " — 쓰기를 허용하는 것: " + grants + " — 되돌리기: " + commands + WORK_FOLDER_WAY_ON;
}

std::vector<RefusedWorkFolder> make_refused_work_folders(const fs::path& dir) {
  // Owner-only whatever the umask: each row is refused for its own reason,
  // never for this folder above it.
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  const fs::path target = dir / "private";
  core::private_work_folder(target, true);
  fs::create_directory_symlink(target, dir / "link");
  // Others may write it, its group not: what grants the write is the same
  // whoever runs the test.
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_all);
  fs::create_directory(dir / "group");
  fs::permissions(dir / "group", fs::perms::owner_all | fs::perms::group_all);
  // Its group must be one others may be in: root gives it a group nobody
  // is; another account's own group may be its private group, which the
  // tools accept, and the row is left out then.
  const bool shared_group =
      ::geteuid() == 0 ? ::chown((dir / "group").c_str(), -1, 12345) == 0 : !_named_like_user(::getegid());
  const std::string way_on = WORK_FOLDER_WAY_ON;
  std::vector<RefusedWorkFolder> rows = {
      {"a link to a private folder", (dir / "link").string(), "작업 폴더가 심볼릭 링크임 (사용 거부): ", way_on,
       target},
      {"writable by all", (dir / "open").string(), "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ",
       write_grants_way_on("모드 비트 o+w (모든 사용자)", "chmod 700 %", dir / "open"), dir / "open"},
      {"a relative name", "relative", "작업 폴더가 절대 경로가 아님 (사용 거부): ", "", dir / "relative"},
  };
  if (shared_group) {
    const gid_t group = ::geteuid() == 0 ? 12345 : ::getegid();
    rows.push_back(
        {"writable by the group", (dir / "group").string(), "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ",
         write_grants_way_on("모드 비트 g+w (그룹 " + _group_name(group) + ": " +
                                 (::geteuid() == 0 ? "사용자의 기본 그룹이 아님" : _not_private_because(group)) + ")",
                             "chmod 700 %", dir / "group"),
         dir / "group"});
  } else {
    std::printf("[ SKIPPED ] a work folder writable by its group: this user's group may be the user's private group\n");
  }
  // Folders above it that another account could change: it could swap the
  // work folder during a run.
  const std::string changeable = "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (";
  rows.push_back({"under a folder all may write", (dir / "open" / "work").string(),
                  changeable + (dir / "open").string() + ", 사용 거부): ",
                  write_grants_way_on("모드 비트 o+w (모든 사용자)", "chmod go-w %", dir / "open"),
                  dir / "open" / "work"});
  const fs::path others = dir / "others";
  core::private_work_folder(others, true);
  if (::geteuid() == 0 && ::chown(others.c_str(), 12345, 12345) == 0) {
    rows.push_back({"another user's", others.string(), "작업 폴더의 소유자가 다름 (사용 거부): ", way_on, others});
    // A sticky folder all may write (as /tmp), but another account's; and
    // a folder link another account planted in root's sticky folder.
    fs::create_directory(dir / "theirs");
    ::chown((dir / "theirs").c_str(), 12345, 12345);
    fs::permissions(dir / "theirs", fs::perms::all | fs::perms::sticky_bit);
    rows.push_back({"in another account's sticky folder", (dir / "theirs" / "work").string(),
                    changeable + (dir / "theirs").string() + ", 사용 거부): ", way_on, dir / "theirs" / "work"});
    fs::create_directory(dir / "sticky");
    fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(dir / "planted-target");
    fs::create_directory_symlink(dir / "planted-target", dir / "sticky" / "planted");
    ::lchown((dir / "sticky" / "planted").c_str(), 12345, 12345);
    rows.push_back({"through a folder link another account planted in a sticky folder",
                    (dir / "sticky" / "planted" / "work").string(),
                    "작업 폴더를 열 수 없음 (Permission denied): ", way_on, dir / "planted-target" / "work"});
  } else {
    std::printf("[ SKIPPED ] another user's work folder, and folders above one: needs root\n");
  }
  return rows;
}

void expect_nothing_behind(const RefusedWorkFolder& row) {
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(row.behind, ec) || fs::is_empty(row.behind, ec)) << row.what << ": written in " << row.behind;
}

void make_sparse_file(const fs::path& p, std::uintmax_t size) {
  write_text(p, "");
  fs::resize_file(p, size);
}

}  // namespace quillomark::testkit
