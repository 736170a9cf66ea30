#pragma once
// A team of two real accounts on one machine, for the suites that run the
// tools as the user while a teammate shares the folders: both need root
// (useradd, setpriv), and cannot_make_accounts (accounts_kit.hpp) says why a
// test must skip.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts_kit.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::testkit {

// The user and a teammate, each with a private group and both in the
// team's group, and a scratch folder every account may pass through (a
// ReachableTempDir, whatever folder TMPDIR names), holding the inputs
// every account may read (`inputs`: export.fcpxml, a silence analysis of
// it analysis.json, lecture.fcpxml with its transcript.json, a voice
// document voice.json and a recording with speech speech.wav) and the
// user's home (`home`, 0755).
struct Team {
  TestAccounts accounts;
  gid_t team = accounts.group("t");
  Identity user = accounts.user("p", {"-U", "-G", accounts.name("t")});
  Identity teammate = accounts.user("o", {"-U", "-G", accounts.name("t")});
  ReachableTempDir scratch;
  fs::path inputs = scratch / "inputs";
  fs::path home = scratch / "home";

  Team();
  // `argv` run as the user, the work folder `work` and the home `home`.
  core::ProcessResult as_user(const std::vector<std::string>& argv, const fs::path& work) const;
  core::ProcessResult as_teammate(const std::vector<std::string>& argv) const;
};

// In a process forked to play the teammate `who` (in the team's group
// `team` too) at a shared folder: it becomes that account, dies with the
// process that forked it, and holds `folder` open with a watch on the names that appear in
// it, so it can act on each the moment it appears. Ends the process with
// exit status 2 where any step fails.
struct FolderWatch {
  int at;     // the folder, open
  int watch;  // an inotify descriptor: names made or moved into it
};
FolderWatch become_and_watch(const Identity& who, gid_t team, const char* folder);

}  // namespace quillomark::testkit
