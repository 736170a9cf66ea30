// What the run read through an entry another account may have put where
// it was met, in one process, with no second account: the user's own link
// in a folder others may change, a teammate's sticky folder among them,
// and a second name of a file there where the kernel lets any account link
// a file it may not read and write, count as another account's link; the
// same in a sticky folder of the user's or root's, or in a folder only the
// user may write, are the user's own. What is then written gets no more
// access than the folders on the read file's path gave others, and a run
// started afresh carries nothing of the last one. A read decides what a
// drive keeps without making a file on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts_kit.hpp"
#include "core/file_checks.hpp"
#include "core/link_reads.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// A document of the user's and the entry `how` names for it in a folder
// of its own, the holder.
enum class Entry { link, second_name, plain };

// Whether the kernel lets no account link a file it may not read and
// write, as this machine sets it.
bool guarded_here() { return testkit::read_text("/proc/sys/fs/protected_hardlinks").starts_with("1"); }

// Whose an entry is, by where it lies: the user's own link is another
// account's choice in a folder another account may change, which a
// teammate's own sticky folder is too (its owner may rename every entry in
// it); and so is a second name of the user's file there, but where the
// kernel lets no account link a file it may not read and write. Judged by
// the machine's setting of that, and where a namespace of the test's own
// may show it otherwise (as root), under both.
TEST(PlacedEntries, AnEntryOthersMayHavePutThereIsReadAsTheirLink) {
  // Not the user, not root: the owner of a folder of another account's.
  constexpr uid_t ANOTHER = 65534;
  struct Case {
    const char* what;
    Entry entry;
    mode_t holder_mode;
    bool anothers_folder;  // the holder is ANOTHER's
    bool through_their_link;
    bool only_unguarded = false;  // so only where any account may link the user's file
  };
  const Case cases[] = {
      {"the user's link in a folder all may write, not sticky", Entry::link, 0777, false, true},
      {"the user's link in a sticky folder all may write", Entry::link, 01777, false, false},
      {"the user's link in a sticky folder another account owns", Entry::link, 01777, true, true},
      {"the user's link in a folder only the user may write", Entry::link, 0755, false, false},
      {"a second name in a folder all may write, not sticky", Entry::second_name, 0777, false, true, true},
      {"a second name in a sticky folder", Entry::second_name, 01777, false, false},
      {"a second name in a sticky folder another account owns", Entry::second_name, 01777, true, true, true},
      {"a second name in a folder only the user may write", Entry::second_name, 0755, false, false},
      {"a plain file in a folder all may write", Entry::plain, 0777, false, false},
  };
  TempDir tmp;
  std::vector<const Case*> made;
  std::vector<fs::path> named, own;
  for (const Case& c : cases) {
    if (c.anothers_folder && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    const fs::path mine = tmp / ("mine" + std::to_string(made.size()));
    const fs::path holder = tmp / ("holder" + std::to_string(made.size()));
    fs::create_directories(mine);
    fs::create_directories(holder);
    const fs::path doc = (c.entry == Entry::plain ? holder : mine) / "doc.json";
    testkit::write_text(doc, "{}");
    if (c.entry == Entry::link) fs::create_symlink(doc, holder / "doc.json");
    if (c.entry == Entry::second_name) fs::create_hard_link(doc, holder / "doc.json");
    if (c.anothers_folder) {
      ASSERT_EQ(::chown(holder.c_str(), ANOTHER, ANOTHER), 0);
    }
    ASSERT_EQ(::chmod(holder.c_str(), c.holder_mode), 0);
    made.push_back(&c);
    named.push_back(holder / "doc.json");
    own.push_back(doc);
  }
  // Whether each was read through another account's link, and whether
  // the same file by its own name was: "1" or "0" each, in pairs.
  const auto judged = [&] {
    std::string out;
    for (std::size_t i = 0; i < named.size(); ++i) {
      start_run_reads();
      const bool through = InputFile(named[i]).through_another_accounts_link();
      out += through && read_through_link() ? "1" : through || read_through_link() ? "?" : "0";
      start_run_reads();
      out += InputFile(own[i]).through_another_accounts_link() || read_through_link() ? "1" : "0";
    }
    start_run_reads();
    return out;
  };
  const auto expected = [&](bool guarded) {
    std::string out;
    for (const Case* c : made) out += c->through_their_link && !(guarded && c->only_unguarded) ? "10" : "00";
    return out;
  };
  // Which case a difference is in.
  const auto differences = [&](const std::string& got, const std::string& want) {
    std::string cases_differing;
    for (std::size_t i = 0; i < made.size(); ++i)
      if (got.substr(2 * i, 2) != want.substr(2 * i, 2))
        cases_differing += std::string("\n") + made[i]->what + ": " + got.substr(2 * i, 2);
    return cases_differing;
  };
  const std::string here = judged();
  EXPECT_EQ(here, expected(guarded_here())) << differences(here, expected(guarded_here()));
  for (const char* setting : {"0", "1"}) {
    SCOPED_TRACE(std::string("protected_hardlinks shown as ") + setting);
    std::string why;
    const std::optional<ProcessResult> shown = testkit::run_where_hard_links_are(
        setting,
        [&] {
          return ProcessResult{0, judged(), ""};
        },
        why);
    if (!shown) {
      std::printf("[ SKIPPED ] protected_hardlinks shown as %s: %s\n", setting, why.c_str());
      continue;
    }
    const std::string want = expected(std::string(setting) == "1");
    EXPECT_EQ(shown->out, want) << differences(shown->out, want);
  }
}

// A document read through such an entry, in a folder of its own: what is
// written from it keeps no access the folder's modes or the file's own
// kept from others, and none for the group unless every folder lets that
// group pass.
TEST(PlacedEntries, WhatIsWrittenFromItIsNoMoreOpenThanTheFoldersOnItsPathLeftIt) {
  const gid_t group = ::getegid();
  // A group the folders name that is not the one the output is in.
  const gid_t another = group == 0 ? 1 : 0;
  struct Case {
    const char* what;
    mode_t folder_mode;
    gid_t folder_group;
    mode_t file_mode;
    mode_t written;  // from 0644, in `group`
  };
  const Case cases[] = {
      {"a file all may read in a folder of the user's alone", 0700, group, 0644, 0600},
      {"the same in a folder others may pass", 0711, group, 0644, 0644},
      {"a folder only its group may pass, that group the output's", 0750, group, 0644, 0640},
      {"a folder only another group may pass", 0750, another, 0644, 0600},
      {"a file only the user may read in a folder all may pass", 0755, group, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const fs::path mine = tmp / "mine";
    const fs::path holder = tmp / "holder";
    fs::create_directories(mine);
    fs::create_directories(holder);
    const fs::path doc = mine / "doc.json";
    testkit::write_text(doc, "{}");
    ASSERT_EQ(::chmod(doc.c_str(), c.file_mode), 0);
    fs::create_symlink(doc, holder / "doc.json");
    ASSERT_EQ(::chmod(holder.c_str(), 0777), 0);
    if (c.folder_group != group && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    ASSERT_EQ(::chown(mine.c_str(), ::geteuid(), c.folder_group), 0);
    ASSERT_EQ(::chmod(mine.c_str(), c.folder_mode), 0);
    start_run_reads();
    ASSERT_TRUE(InputFile(holder / "doc.json").through_another_accounts_link());
    const mode_t written = c.written & testkit::left_by_folders_down_to(tmp.path(), group);
    EXPECT_EQ(narrowed_by_link_reads(0644, group), written) << std::oct << narrowed_by_link_reads(0644, group);
  }
  start_run_reads();
  EXPECT_EQ(narrowed_by_link_reads(0644, group), 0644u);
}

// A long-lived process (the panel's host) runs one action after another:
// what one read through another account's link no longer narrows what the
// next writes, and a read with no path known leaves the user alone. Work
// that outlives its action (a document opened in one, saved in another)
// keeps what its action read, and writes narrowed by it.
TEST(PlacedEntries, ARunStartedAfreshCarriesNothingOfTheLastOne) {
  start_run_reads();
  const KeptReads nothing = KeptReads::of_this_run();
  note_unknown_read_through_link();
  EXPECT_TRUE(read_through_link());
  EXPECT_EQ(narrowed_by_link_reads(0664, ::getegid()), 0600u);
  const KeptReads kept = KeptReads::of_this_run();
  start_run_reads();
  EXPECT_FALSE(read_through_link());
  EXPECT_EQ(narrowed_by_link_reads(0664, ::getegid()), 0664u);
  nothing.note_again();
  EXPECT_FALSE(read_through_link());
  kept.note_again();
  EXPECT_EQ(narrowed_by_link_reads(0664, ::getegid()), 0600u);
  start_run_reads();
}

}  // namespace
}  // namespace quillomark::core
