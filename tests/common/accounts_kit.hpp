#pragma once
// Runs as the other accounts of a machine shared by several people: a
// program run as another account, and accounts and groups made for one
// test. Both need root (setpriv, useradd): cannot_act_as_others says why a
// test must skip.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace quillomark::testkit {

// Why a test cannot run here, if it cannot: it gives folders away and runs
// programs as other accounts.
std::optional<std::string> cannot_act_as_others();
// The same for a test that also makes accounts (useradd, groupadd).
std::optional<std::string> cannot_make_accounts();

// The folder `path`, made if missing, owned by `owner` and the group
// `group`, with `mode`.
std::filesystem::path folder_of(const std::filesystem::path& path, uid_t owner, gid_t group, mode_t mode);

// The access the folders from "/" down to `folder` leave a file in it: no
// group bits where one of them does not let `group` pass, no others' bits
// where one does not let others pass (a TMPDIR in a private folder).
mode_t left_by_folders_down_to(const std::filesystem::path& folder, gid_t group);

struct Identity {
  uid_t uid;
  gid_t gid;
};

// `argv` run as `who` (with TOOL_TIMEOUT unless `opts` sets one), with the
// groups the system gives that account and, when given, the group
// `also_in` too.
core::ProcessResult run_as(const Identity& who, std::vector<std::string> argv, core::ProcessOptions opts = {},
                           std::optional<gid_t> also_in = std::nullopt);

// `run` (a tool started with run_as, run_tool or run_process, or a check
// of the test's own) where the kernel shows `protected_hardlinks` as
// `setting` ("0": any account may give a second name to a file it may not
// read and write; "1": none may), in a mount namespace of its own: a file
// reading so is bound over /proc/sys/fs/protected_hardlinks there, and the
// machine's own setting is left as it is. The links the real setting would
// refuse another account are then made by root. None where the namespace
// cannot be made (it needs root), with why in `why`.
std::optional<core::ProcessResult> run_where_hard_links_are(const std::string& setting,
                                                            const std::function<core::ProcessResult()>& run,
                                                            std::string& why);

// Accounts and groups made for one test and removed with it. Names carry
// the process id, so runs side by side never share one.
class TestAccounts {
 public:
  TestAccounts();
  ~TestAccounts();
  TestAccounts(const TestAccounts&) = delete;
  TestAccounts& operator=(const TestAccounts&) = delete;

  std::string name(const std::string& stem) const { return "qm" + stem + suffix_; }
  // A user named `name(stem)`; `options` as useradd takes them (-U: a
  // group of the user's own name as its primary group).
  Identity user(const std::string& stem, std::vector<std::string> options);
  // A group named `name(stem)`; `options` as groupadd takes them (-o -g:
  // a second record of a gid in use, -U: its members).
  gid_t group(const std::string& stem, std::vector<std::string> options = {});
  Identity identity(const std::string& stem) const;
  gid_t gid_of(const std::string& group_stem) const;
  // Lists the user `member_stem` as a member of the group `group_stem` in
  // its shadow record only, which no tool of the passwd package does
  // alone (a file edited by hand, or restored from another machine).
  void add_shadow_member(const std::string& group_stem, const std::string& member_stem);
  // As the administrator runs them: gpasswd -A (administrators) and
  // groupmod -p (a password) change only the group's shadow record.
  void admin(const std::vector<std::string>& argv);

 private:
  static bool _edit_shadow_groups(const std::function<bool(std::string&)>& edit);
  static bool _admin(const std::vector<std::string>& argv);
  std::string suffix_;
  std::vector<std::string> users_, groups_;
};

}  // namespace quillomark::testkit
