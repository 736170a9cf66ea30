/*
 * Test helpers for running the tool as other system accounts: skip checks, folders with a given
 * owner and mode, a setpriv wrapper that switches user and groups, and a run under a chosen
 * hard-link protection setting. TestAccounts creates users and groups, records only those made
 * successfully, and deletes them when destroyed. Account commands and gshadow edits are retried
 * because other tools may hold the account files locked.
 */
#include "accounts_kit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <shadow.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/paths.hpp"
#include "testkit.hpp"

namespace quillomark::testkit {

// Each check returns a reason to skip, or nullopt when the test can run.
std::optional<std::string> cannot_act_as_others() {
  if (::geteuid() != 0) return "needs root (runs the tool as other accounts)";
  if (!core::which("setpriv")) return "needs setpriv";
  return std::nullopt;
}

std::optional<std::string> cannot_make_accounts() {
  if (const auto why = cannot_act_as_others()) return why;
  if (!core::which("useradd") || !core::which("groupadd"))
    return "needs useradd and groupadd (the Debian package passwd)";
  return std::nullopt;
}

// chown or chmod failures are recorded as test failures, but the path is still returned.
fs::path folder_of(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
  fs::create_directory(path);
  EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

// Walks from the folder up to the root, clearing the other or group bits wherever a folder denies
// that class search. For the group class, a folder owned by that group counts by its group-execute
// bit, and any other folder by its other-execute bit; owner bits stay. Example: /srv 0750 owned by
// the group gives 0770. A failed stat gives 0700.
mode_t left_by_folders_down_to(const fs::path& folder, gid_t group) {
  mode_t left = 0777;
  for (fs::path at = folder;; at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) return 0700;
    if ((st.st_mode & S_IXOTH) == 0) left &= ~S_IRWXO;
    if ((st.st_mode & (st.st_gid == group ? S_IXGRP : S_IXOTH)) == 0) left &= ~S_IRWXG;
    if (at == at.root_path()) return left;
  }
}

core::ProcessResult run_as(const Identity& who, std::vector<std::string> argv, core::ProcessOptions opts,
                           std::optional<gid_t> also_in) {
  std::vector<std::string> full = {core::which("setpriv")->string(), "--reuid=" + std::to_string(who.uid),
                                   "--regid=" + std::to_string(who.gid)};
  // --groups replaces the supplementary list, so the account's own groups are listed and the extra
  // group is appended; otherwise --init-groups gives its usual groups.
  if (also_in) {
    // "1001 100" as id prints the account's groups: "1001,100,42".
    std::string groups = core::run_process({"id", "-G", std::to_string(who.uid)}).out;
    while (!groups.empty() && groups.back() == '\n') groups.pop_back();
    std::replace(groups.begin(), groups.end(), ' ', ',');
    full.push_back("--groups=" + groups + "," + std::to_string(*also_in));
  } else {
    full.push_back("--init-groups");
  }
  full.push_back("--");
  full.insert(full.end(), argv.begin(), argv.end());
  if (!opts.timeout) opts.timeout = TOOL_TIMEOUT;
  return core::run_process(full, opts);
}

std::optional<core::ProcessResult> run_where_hard_links_are(const std::string& setting,
                                                            const std::function<core::ProcessResult()>& run,
                                                            std::string& why) {
  // The setting file lives in a temporary folder held until return, and mode 0644 lets any account
  // read it through the bind.
  const TempDir kept;
  const fs::path shown = kept / "protected_hardlinks";
  write_text(shown, setting + "\n");
  ::chmod(shown.c_str(), 0644);
  const auto bind = [&]() -> std::string {
    if (::mount(shown.c_str(), "/proc/sys/fs/protected_hardlinks", nullptr, MS_BIND, nullptr) != 0)
      return std::string("cannot bind a setting over /proc/sys/fs/protected_hardlinks: ") + std::strerror(errno);
    return {};
  };
  return run_in_mount_namespace(bind, run, why);
}

TestAccounts::TestAccounts() : suffix_(std::to_string(::getpid())) {}

// Users go before groups, each in reverse order of creation, since groupdel refuses a group that
// is still a user's primary group.
TestAccounts::~TestAccounts() {
  for (auto user = users_.rbegin(); user != users_.rend(); ++user) _admin({"userdel", *user});
  for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) _admin({"groupdel", *group});
}

// -M makes no home folder; extra options go before the name. On failure {0, 0} is returned and
// nothing is recorded for the destructor.
Identity TestAccounts::user(const std::string& stem, std::vector<std::string> options) {
  std::vector<std::string> argv = {"useradd", "-M", "-s", "/usr/sbin/nologin"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(name(stem));
  if (!_admin(argv)) return {0, 0};
  users_.push_back(name(stem));
  return identity(stem);
}

gid_t TestAccounts::group(const std::string& stem, std::vector<std::string> options) {
  std::vector<std::string> argv = {"groupadd"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(name(stem));
  if (!_admin(argv)) return 0;
  groups_.push_back(name(stem));
  return gid_of(stem);
}

Identity TestAccounts::identity(const std::string& stem) const {
  const core::ProcessResult uid = core::run_process({"id", "-u", name(stem)});
  const core::ProcessResult gid = core::run_process({"id", "-g", name(stem)});
  return {static_cast<uid_t>(std::stoul(uid.out)), static_cast<gid_t>(std::stoul(gid.out))};
}

gid_t TestAccounts::gid_of(const std::string& group_stem) const {
  const core::ProcessResult entry = core::run_process({"getent", "group", name(group_stem)});
  // name:x:gid:members
  const std::size_t gid = entry.out.find(':', entry.out.find(':') + 1) + 1;
  return static_cast<gid_t>(std::stoul(entry.out.substr(gid)));
}

void TestAccounts::add_shadow_member(const std::string& group_stem, const std::string& member_stem) {
  const std::string record = name(group_stem) + ":";
  const bool done = _edit_shadow_groups([&](std::string& text) {
    // The record's line (name:password:administrators:members), whose
    // end is the end of its member list.
    const std::size_t line = text.rfind(record, 0) == 0 ? 0 : text.find("\n" + record);
    if (line == std::string::npos) return false;
    const std::size_t end = std::min(text.find('\n', line + 1), text.size());
    // A list ending in ':' is empty: "g:!::" becomes "g:!::m", while "g:!::a" becomes "g:!::a,m".
    text.insert(end, (text[end - 1] == ':' ? "" : ",") + name(member_stem));
    return true;
  });
  if (!done) ADD_FAILURE() << "no shadow record of " << name(group_stem) << " changed";
}

void TestAccounts::admin(const std::vector<std::string>& argv) { _admin(argv); }

// Rewrites the shadow group file with `edit` (false: nothing to change),
// holding the locks the passwd package's tools take (the system's account
// lock and the file's own, which names the process holding it), so that
// tools changing the file meanwhile wait and try again.
bool TestAccounts::_edit_shadow_groups(const std::function<bool(std::string&)>& edit) {
  const fs::path file = "/etc/gshadow";
  const fs::path lock = "/etc/gshadow.lock";
  // There are up to 50 tries 100 ms apart. O_EXCL makes the lock file's creation fail while
  // another process holds it, and the system lock is then released before waiting.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::lckpwdf() == 0) {
      const int held = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (held >= 0) {
        const std::string pid = std::to_string(::getpid());
        const bool noted = ::write(held, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
        ::close(held);
        std::string text = core::read_file(file);
        struct stat st {};
        bool done = noted && ::stat(file.c_str(), &st) == 0 && edit(text);
        if (done) {
          // The new text goes to a side file with the old owner and mode, and rename then replaces
          // the file in one step.
          const fs::path next = file.string() + "+";
          write_text(next, text);
          done = ::chown(next.c_str(), st.st_uid, st.st_gid) == 0 && ::chmod(next.c_str(), st.st_mode & 07777) == 0 &&
                 ::rename(next.c_str(), file.c_str()) == 0;
        }
        ::unlink(lock.c_str());
        ::ulckpwdf();
        // Once both locks were held, the result is returned with no further try, even if the edit
        // failed.
        return done;
      }
      ::ulckpwdf();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The account files are locked while another tool changes them: tried
// again for a while.
bool TestAccounts::_admin(const std::vector<std::string>& argv) {
  core::ProcessResult r;
  // Any non-zero exit is retried, and only the last error output is reported.
  for (int attempt = 0; attempt < 50; ++attempt) {
    r = core::run_process(argv);
    if (r.exit_code == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << argv[0] << " failed: " << r.err;
  return false;
}

}  // namespace quillomark::testkit
