// What the run read through an entry another account may have put where
// it was met, in one process, with no second account: the user's own link
// in a folder others may change (not sticky), and a second name of a file
// there, count as another account's link; the same in a sticky folder, or
// in a folder only the user may write, are the user's own. What is then
// written gets no more access than the folders on the read file's path
// gave others, and a run started afresh carries nothing of the last one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/file_checks.hpp"
#include "core/link_reads.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// A document of the user's in `folder` (made with `folder_mode`) and the
// entry `how` names for it in `holder` (made with `holder_mode`).
enum class Entry { link, second_name, plain };

TEST(PlacedEntries, AnEntryOthersMayHavePutThereIsReadAsTheirLink) {
  struct Case {
    const char* what;
    Entry entry;
    mode_t holder_mode;
    bool through_their_link;
  };
  const Case cases[] = {
      {"the user's link in a folder all may write, not sticky", Entry::link, 0777, true},
      {"the user's link in a sticky folder all may write", Entry::link, 01777, false},
      {"the user's link in a folder only the user may write", Entry::link, 0755, false},
      {"a second name in a folder all may write, not sticky", Entry::second_name, 0777, true},
      {"a second name in a sticky folder", Entry::second_name, 01777, false},
      {"a second name in a folder only the user may write", Entry::second_name, 0755, false},
      {"a plain file in a folder all may write", Entry::plain, 0777, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path mine = tmp / "mine";
    const fs::path holder = tmp / "holder";
    fs::create_directories(mine);
    fs::create_directories(holder);
    const fs::path doc = (c.entry == Entry::plain ? holder : mine) / "doc.json";
    testkit::write_text(doc, "{}");
    const fs::path named = holder / "doc.json";
    if (c.entry == Entry::link) fs::create_symlink(doc, named);
    if (c.entry == Entry::second_name) fs::create_hard_link(doc, named);
    ASSERT_EQ(::chmod(holder.c_str(), c.holder_mode), 0);
    start_run_reads();
    EXPECT_EQ(InputFile(named).through_another_accounts_link(), c.through_their_link);
    EXPECT_EQ(read_through_link(), c.through_their_link);
    // Read by its own name, the same file is the user's.
    start_run_reads();
    EXPECT_FALSE(InputFile(doc).through_another_accounts_link());
    EXPECT_FALSE(read_through_link());
  }
  start_run_reads();
}

// The access the folders from "/" down to `folder` leave a file in it: no
// group bits where one of them does not let `group` pass, no others' bits
// where one does not let others pass (a TMPDIR in a private folder).
mode_t above(const fs::path& folder, gid_t group) {
  mode_t left = 0777;
  for (fs::path at = folder;; at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) return 0700;
    if ((st.st_mode & S_IXOTH) == 0) left &= ~S_IRWXO;
    if ((st.st_mode & (st.st_gid == group ? S_IXGRP : S_IXOTH)) == 0) left &= ~S_IRWXG;
    if (at == at.root_path()) return left;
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
    const mode_t written = c.written & above(tmp.path(), group);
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
