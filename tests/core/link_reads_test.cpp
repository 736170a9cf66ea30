// What the run read through an entry another account may have put where
// it was met (the user's link in a folder all may write, not sticky), from
// a file or folder that carries an ACL, in one process, with no second
// account: what is then written gets no more access than that ACL gave the
// accounts the output's group bits or others' bits name, as the kernel
// reads it; an ACL that cannot be read leaves the output the user's alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts_kit.hpp"
#include "core/executables.hpp"
#include "core/file_checks.hpp"
#include "core/link_reads.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::left_by_folders_down_to;
using testkit::TempDir;
namespace fs = std::filesystem;

// Where a case's ACL goes: the folder above the file's folder, the file's
// folder, or the file.
enum class AclOn { folder_above, folder, file };

// A file and folders of the user's, the file read through the user's link
// in a folder all may write, not sticky (which counts as another account's
// link): `mine` the file's folder, `doc` the file, `named` the link.
struct ReadThroughAnOpenFolder {
  TempDir tmp;
  fs::path mine = tmp / "mine";
  fs::path holder = tmp / "holder";
  fs::path doc = mine / "doc.json";
  fs::path named = holder / "doc.json";

  ReadThroughAnOpenFolder(mode_t folder_mode, mode_t file_mode) {
    EXPECT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    fs::create_directories(mine);
    fs::create_directories(holder);
    testkit::write_text(doc, "{}");
    EXPECT_EQ(::chmod(doc.c_str(), file_mode), 0);
    EXPECT_EQ(::chmod(mine.c_str(), folder_mode), 0);
    fs::create_symlink(doc, named);
    EXPECT_EQ(::chmod(holder.c_str(), 0777), 0);
  }
};

// Why ACLs cannot be set in `folder`, if they cannot.
std::optional<std::string> no_acls_in(const fs::path& folder) {
  if (!which("setfacl")) return "needs setfacl (the Debian package acl)";
  const ProcessResult probe = run_process({"setfacl", "-m", "m::rx", folder.string()});
  if (probe.exit_code != 0) return "the temporary folder keeps no ACLs: " + probe.err;
  run_process({"setfacl", "-b", folder.string()});
  return std::nullopt;
}

// An ACL on the read file's path counts as what it lets the accounts other
// than the user do: an entry for one account (never the user's own or
// root's), a group's, the mask over them; the output's group keeps what
// every account of that group surely had. A default ACL changes no access
// to the path, so it counts for nothing. Each from a 0664 output in the
// user's group.
TEST(LinkReadsAcls, WhatIsWrittenGetsNoMoreThanAnAclOnThePathLetOthersDo) {
  const gid_t group = ::getegid();
  // An account and a group that are neither the user nor root nor the
  // output's group: an ACL names them by number, with or without a record.
  const std::string someone = std::to_string(::geteuid() == 4242 ? 4243 : 4242);
  const std::string some_group = std::to_string(group == 4242 ? 4243 : 4242);
  // The entries each case sets (setfacl -m, or -d -m for a default ACL).
  const std::string shuts_one = "u:" + someone + ":---";
  const std::string shuts_a_group = "g:" + some_group + ":---";
  const std::string masked = "u:" + someone + ":rx,m::r";
  const std::string shuts_the_user = "u:" + std::to_string(::geteuid()) + ":---";
  const std::string lets_the_group = "g:" + std::to_string(group) + ":rx";
  const std::string lets_group_write = "g:" + std::to_string(group) + ":w";
  const std::string lets_one_read = "u:" + someone + ":r";
  const std::string lets_one_write = "u:" + someone + ":rw";
  const std::string lets_one_pass = "u:" + someone + ":rx";
  struct Case {
    const char* what;
    AclOn on;
    mode_t folder_mode;
    mode_t file_mode;
    const std::string& entries;
    bool is_default;  // a default ACL, not an access ACL
    mode_t written;   // from 0664, in the user's group
  };
  const Case cases[] = {
      {"a folder all may pass, one account shut out", AclOn::folder, 0755, 0664, shuts_one, false, 0600},
      {"the folder above, one account shut out", AclOn::folder_above, 0755, 0664, shuts_one, false, 0600},
      {"a folder all may pass, another group shut out", AclOn::folder, 0755, 0664, shuts_a_group, false, 0660},
      {"a folder whose mask takes an account's search away", AclOn::folder, 0755, 0664, masked, false, 0600},
      {"an entry of the user's own shutting the user out", AclOn::folder, 0755, 0664, shuts_the_user, false, 0664},
      {"a folder the output's group may pass by a named entry", AclOn::folder, 0700, 0664, lets_the_group, false, 0660},
      {"a file all may read, one account shut out", AclOn::file, 0755, 0664, shuts_one, false, 0600},
      {"a file only the user may read, one account let in", AclOn::file, 0755, 0600, lets_one_read, false, 0600},
      {"a file its group may read, one account let write", AclOn::file, 0755, 0640, lets_one_write, false, 0640},
      // Read by the group's entry, write by the named one: no read-write.
      {"a file its group may read, that group let write", AclOn::file, 0755, 0640, lets_group_write, false, 0640},
      {"a default ACL alone on a folder all may pass", AclOn::folder, 0755, 0664, shuts_one, true, 0664},
      {"a default ACL alone on a folder of the user's alone", AclOn::folder, 0700, 0664, lets_one_pass, true, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadThroughAnOpenFolder read(c.folder_mode, c.file_mode);
    if (const auto why = no_acls_in(read.tmp.path())) GTEST_SKIP() << *why;
    const mode_t left = left_by_folders_down_to(read.tmp.path(), group);
    const fs::path& on = c.on == AclOn::file ? read.doc : c.on == AclOn::folder ? read.mine : read.tmp.path();
    std::vector<std::string> argv{"setfacl", "-m", c.entries, on.string()};
    if (c.is_default) argv.insert(argv.begin() + 1, "-d");
    const ProcessResult set = run_process(argv);
    ASSERT_EQ(set.exit_code, 0) << set.err;
    start_run_reads();
    ASSERT_TRUE(InputFile(read.named).through_another_accounts_link());
    EXPECT_EQ(narrowed_by_link_reads(0664, group), c.written & left) << std::oct << narrowed_by_link_reads(0664, group);
  }
  start_run_reads();
}

// A stand-in for a file system whose extended attributes cannot be read
// (an I/O error): every call that reads one fails with EIO from here on, in
// this process only.
bool xattr_reads_fail() {
  std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  std::vector<long> calls{SYS_getxattr, SYS_lgetxattr, SYS_fgetxattr};
#ifdef SYS_getxattrat
  calls.push_back(SYS_getxattrat);
#endif
  for (const long call : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the ACLs on the path cannot be read, what they let in is unknown:
// what is written from the file is the user's alone, even from a file all
// may read in folders all may pass.
TEST(LinkReadsAcls, AnAclThatCannotBeReadLeavesTheOutputTheUsersAlone) {
  const ReadThroughAnOpenFolder read(0755, 0664);
  const gid_t group = ::getegid();
  // Read as it can be, for the same file, the bits alone count.
  start_run_reads();
  ASSERT_TRUE(InputFile(read.named).through_another_accounts_link());
  const mode_t readable = narrowed_by_link_reads(0664, group);
  EXPECT_EQ(readable, 0664 & left_by_folders_down_to(read.tmp.path(), group));
  start_run_reads();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    int written = -1;
    if (xattr_reads_fail()) {
      try {
        if (InputFile(read.named).through_another_accounts_link())
          written = static_cast<int>(narrowed_by_link_reads(0664, group));
      } catch (...) {
      }
    }
    const bool sent = ::write(pipe_fds[1], &written, sizeof written) == sizeof written;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  int written = -2;
  const bool got = ::read(pipe_fds[0], &written, sizeof written) == sizeof written;
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_NE(written, -1) << "the stand-in could not be set, or the read was not through another account's link";
  EXPECT_EQ(static_cast<mode_t>(written), 0600u) << std::oct << written;
}

}  // namespace
}  // namespace quillomark::core
