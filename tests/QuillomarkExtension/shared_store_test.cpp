// The shared defaults: the platform's conversions, and the store on disk
// that two processes share (atomic documents, owner-only folders, no lost
// keys between concurrent writers).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/paths.hpp"
#include "extension_test_support.hpp"
#include "platform/file_shared_store.hpp"
#include "platform/memory_shared_store.hpp"
#include "platform/private_folder.hpp"

namespace quillomark::platform {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Each row gives one stored value and what the four loose conversions must return. Text is read by
// its leading number, so " 12abc" gives 12 and "1.9" gives the integer 1. Words such as "yes" and
// "TRUE" are true but read as 0. An out-of-range integer text gives the int64 maximum. An array
// has no text and reads as zero and false.
TEST(DefaultsValueConversions, AsThePlatformConverts) {
  struct Case {
    DefaultsValue v;
    std::optional<std::string> asText;
    std::int64_t integer;
    double real;
    bool flag;
  };
  // Reals print without trailing zeros (3.0 gives "3") and become integers by truncation toward
  // zero (-2.75 gives -2), while bools print as "1" and "0".
  const Case cases[] = {
      {"1", "1", 1, 1.0, true},
      {" 12abc", " 12abc", 12, 12.0, true},
      {"1.9", "1.9", 1, 1.9, true},
      {"-7", "-7", -7, -7.0, true},
      {"yes", "yes", 0, 0, true},
      {"TRUE", "TRUE", 0, 0, true},
      {"no", "no", 0, 0, false},
      {"0", "0", 0, 0, false},
      {"abc", "abc", 0, 0, false},
      {"99999999999999999999", "99999999999999999999", 9223372036854775807LL, 1e20, true},
      {true, "1", 1, 1, true},
      {false, "0", 0, 0, false},
      {42, "42", 42, 42, true},
      {2.75, "2.75", 2, 2.75, true},
      {-2.75, "-2.75", -2, -2.75, true},
      {3.0, "3", 3, 3, true},
      {DefaultsValue(DefaultsValue::Array{1, 2}), std::nullopt, 0, 0, false},
  };
  for (const auto& c : cases) {
    // Each failure is labelled with the value's JSON, so the failing row can be found among the
    // seventeen.
    SCOPED_TRACE(c.v.toJson());
    EXPECT_EQ(c.v.stringConversion(), c.asText);
    EXPECT_EQ(c.v.integerConversion(), c.integer);
    EXPECT_EQ(c.v.doubleConversion(), c.real);
    EXPECT_EQ(c.v.boolConversion(), c.flag);
  }
}

// The exact reads accept only their own kind. An integral real such as 3.0 counts as the integer
// 3, but 3.5, a real beyond int64 (1e19), a string and a bool do not. asBool accepts the numbers 1
// and 0.0 but not 2 or the text "true".
TEST(DefaultsValueExactReads, OnlyTheirKindCounts) {
  EXPECT_EQ(DefaultsValue(3).asInteger(), 3);
  EXPECT_EQ(DefaultsValue(3.0).asInteger(), 3);
  EXPECT_FALSE(DefaultsValue(3.5).asInteger());
  EXPECT_FALSE(DefaultsValue(1e19).asInteger());
  EXPECT_FALSE(DefaultsValue("3").asInteger());
  EXPECT_FALSE(DefaultsValue(true).asInteger());
  EXPECT_EQ(DefaultsValue(3).asDouble(), 3.0);
  EXPECT_FALSE(DefaultsValue("0.5").asDouble());
  EXPECT_EQ(DefaultsValue(1).asBool(), true);
  EXPECT_EQ(DefaultsValue(0.0).asBool(), false);
  EXPECT_FALSE(DefaultsValue(2).asBool());
  EXPECT_FALSE(DefaultsValue("true").asBool());
  EXPECT_FALSE(DefaultsValue(1).asString());
}

TEST(DefaultsValueJson, KeepsKindsAcrossTheDocument) {
  // The dictionary holds every kind, including a non-ASCII string and a nested mixed array, so the
  // round trip checks that both kinds and text survive.
  const DefaultsValue v = DefaultsValue::dictionary(
      {{"i", 2}, {"r", 2.0}, {"b", true}, {"s", "둘"}, {"a", DefaultsValue(DefaultsValue::Array{1, "x"})}});
  const DefaultsValue back = DefaultsValue::fromJson(v.toJson());
  EXPECT_EQ(back, v);
  // at(1) is the second entry, "r" = 2.0, in insertion order; it must come back as a real and not
  // as the integer 2.
  EXPECT_TRUE(back.asDictionary()->at(1).second.isReal());
  // A JSON null at the top level and truncated text are both rejected with invalid_argument rather
  // than read as an empty value.
  EXPECT_THROW(DefaultsValue::fromJson("null"), std::invalid_argument);
  EXPECT_THROW(DefaultsValue::fromJson("{\"a\": nul"), std::invalid_argument);
}

// Each test gets a fresh temporary directory: root is the folder given to FileSharedStore, and
// prefs() is where the suite's JSON document is expected under the group folder.
struct FileStoreTest : ::testing::Test {
  TempDir tmp;
  fs::path root = tmp.path() / "containers";
  // GROUP serves both as the group folder name and as the suite name; the document is named after
  // it plus ".json".
  static constexpr std::string_view GROUP = "group.com.orvelle.Quillomark";
  fs::path prefs() const { return root / std::string(GROUP) / "Library" / "Preferences"; }
};

TEST_F(FileStoreTest, TwoStoresOnOneFolderSeeEachOthersKeys) {
  // Two separate store objects over one root share nothing in memory, so each read here must come
  // from the file on disk.
  FileSharedStore panel(root), helper(root);
  auto a = panel.openSuite(GROUP);
  auto b = helper.openSuite(GROUP);
  ASSERT_TRUE(a && b);
  a->setInteger("idle.task", 2);
  b->setString("shared_extension_state_json", "{\"kind\": \"idle\"}");
  a->setDouble("smartcut.padding", 0.25);
  // b never wrote idle.task, so reading 2 shows that a's write reached the file and b read it
  // back.
  EXPECT_EQ(b->typedInteger("idle.task"), 2);
  EXPECT_EQ(a->stringForKey("shared_extension_state_json"), "{\"kind\": \"idle\"}");
  EXPECT_EQ(b->objectForKey("smartcut.padding"), DefaultsValue(0.25));
  // A removal through one handle must be seen by the other.
  b->removeObjectForKey("idle.task");
  EXPECT_FALSE(a->objectForKey("idle.task"));

  // The document is plain JSON, owner-only, and no temporary file is left.
  const fs::path doc = prefs() / (std::string(GROUP) + ".json");
  // The exact text fixes the format: idle.task is gone after the removal, the inner JSON string is
  // escaped, 0.25 is written as a number, and the keys appear in this order.
  EXPECT_EQ(testkit::read_text(doc), R"({"shared_extension_state_json": "{\"kind\": \"idle\"}", "smartcut.padding": 0.25})");
  struct stat st {};
  ASSERT_EQ(::stat(doc.c_str(), &st), 0);
  // The document is 0600 and the group folder is 0700, both owner-only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root / std::string(GROUP)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No file with a .tmp extension may remain in the preferences folder after the writes.
  for (const auto& e : fs::directory_iterator(prefs()))
    EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

TEST_F(FileStoreTest, ContainerIsAPrivateFolderPerGroup) {
  FileSharedStore store(root);
  // containerURL returns the group folder under root and, as the next check shows, creates it.
  auto dir = store.containerURL(GROUP);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, root / std::string(GROUP));
  EXPECT_TRUE(fs::is_directory(*dir));
  // Names that are empty, dot segments or contain a slash are refused by both containerURL and
  // openSuite.
  for (const char* bad : {"", ".", "..", "a/b", "../escape"}) {
    EXPECT_FALSE(store.containerURL(bad)) << bad;
    EXPECT_FALSE(store.openSuite(bad)) << bad;
  }
}

TEST_F(FileStoreTest, UnsafeFoldersAreRefused) {
  // A group folder that others may write, or that is a link to elsewhere,
  // is not used: the suite cannot be opened and there is no container.
  fs::create_directories(root);
  ::chmod(root.c_str(), 0700);
  const fs::path group = root / std::string(GROUP);
  // The group folder is made writable by everyone, which the store must refuse rather than repair.
  fs::create_directories(group);
  ::chmod(group.c_str(), 0777);
  FileSharedStore store(root);
  EXPECT_FALSE(store.openSuite(GROUP));
  EXPECT_FALSE(store.containerURL(GROUP));

  fs::remove_all(group);
  fs::create_directories(tmp.path() / "elsewhere");
  // The group path becomes a symlink to a real folder outside root; it is refused even though the
  // target exists.
  fs::create_directory_symlink(tmp.path() / "elsewhere", group);
  EXPECT_FALSE(store.openSuite(GROUP));
  EXPECT_FALSE(store.containerURL(GROUP));

  // Ours but readable by others: narrowed to owner-only and used.
  fs::remove(group);
  // A fresh real directory that others may read but not write.
  fs::create_directories(group);
  ::chmod(group.c_str(), 0755);
  // This case is accepted, and opening narrows the folder to 0700, as the stat below checks.
  EXPECT_TRUE(store.openSuite(GROUP));
  struct stat st {};
  ::stat(group.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileStoreTest, DamagedDocumentReadsEmptyAndIsReplacedOnWrite) {
  FileSharedStore store(root);
  auto d = store.openSuite(GROUP);
  d->setInteger("a", 1);
  // The document is overwritten with truncated JSON behind the store's back.
  testkit::write_text(prefs() / (std::string(GROUP) + ".json"), "{\"a\": 1,");
  // A document that fails to parse reads as empty, so "a" is missing rather than causing an error.
  EXPECT_FALSE(d->objectForKey("a"));
  // The next write starts from that empty content and replaces the damaged file, so "b" reads back
  // afterwards.
  d->setInteger("b", 2);
  EXPECT_EQ(d->objectForKey("b"), DefaultsValue(2));
}

TEST_F(FileStoreTest, ValuesThatJsonCannotHoldAreNotWritten) {
  FileSharedStore store(root);
  auto d = store.openSuite(GROUP);
  // JSON has no infinity or NaN, so these two writes store nothing and both keys stay absent.
  d->setDouble("x", std::numeric_limits<double>::infinity());
  d->setDouble("y", std::nan(""));
  EXPECT_FALSE(d->objectForKey("x"));
  EXPECT_FALSE(d->objectForKey("y"));
  // The byte 0xFF is not valid UTF-8; the stored string has it replaced by U+FFFD.
  d->setString("bad", std::string("a\xff", 2));
  EXPECT_EQ(d->stringForKey("bad"), "a\uFFFD");
}

// Writers in separate processes, each changing its own keys at once, lose
// nothing: every write locks, re-reads and replaces the document.
TEST_F(FileStoreTest, ConcurrentWritersInTwoProcessesLoseNoKey) {
  // Two children times 150 writes give 300 distinct keys, plus "start".
  constexpr int WRITES = 150;
  // The document exists before the children race to rewrite it.
  FileSharedStore(root).openSuite(GROUP)->setInteger("start", 1);
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    // Each child builds its own store after the fork, so the two writers share only the file.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileSharedStore store(root);
      for (int i = 0; i < WRITES; ++i) {
        auto d = store.openSuite(GROUP);
        // _exit leaves the child without running gtest teardown; status 3 marks a failed open.
        if (!d) ::_exit(3);
        // Keys such as "p0.17" are unique per process and index, so any lost update shows up as a
        // missing key below.
        d->setInteger("p" + std::to_string(p) + "." + std::to_string(i), i);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int st = 0;
    // Each child must be reaped and must have exited with status 0.
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  auto d = FileSharedStore(root).openSuite(GROUP);
  // Every key from both children must be present with its own index as its value.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < WRITES; ++i)
      EXPECT_EQ(d->typedInteger("p" + std::to_string(p) + "." + std::to_string(i)), i) << p << "." << i;
  // The key written before the race must survive all 300 rewrites.
  EXPECT_EQ(d->typedInteger("start"), 1);
}

// In MemorySharedStore, handles on one suite name share data, while another name starts empty.
TEST(MemoryStore, SharedBetweenHandlesAndSwitchable) {
  MemorySharedStore store;
  auto a = store.openSuite("s");
  auto b = store.openSuite("s");
  a->setBool("k", true);
  EXPECT_EQ(b->boolForKey("k"), true);
  EXPECT_FALSE(store.openSuite("other")->objectForKey("k"));
  // With suites unavailable, openSuite gives nothing but the data is kept: after re-enabling, the
  // snapshot still holds its one key.
  store.setSuitesAvailable(false);
  EXPECT_FALSE(store.openSuite("s"));
  store.setSuitesAvailable(true);
  EXPECT_EQ(store.snapshot("s").size(), 1u);
  // The memory store has no folder on disk, so there is no container.
  EXPECT_FALSE(store.containerURL("s"));
}

}  // namespace
}  // namespace quillomark::platform
