// The launcher's settings in the shared defaults: readers with their
// defaults, clamps and reading rules, writers, the option label, the
// backup and its restore.
#include <gtest/gtest.h>

#include "platform/test_platform.hpp"
#include "settings/Env.hpp"
#include "settings/SharedSettings.hpp"

namespace quillomark::extension {
namespace {

using platform::DefaultsValue;

// `d` opens the same app-group suite the readers and writers use. keys() takes a raw snapshot, so
// tests can check the exact stored type and whether a key is present at all.
struct SettingsTest : ::testing::Test {
  platform::TestPlatform t;
  std::shared_ptr<platform::UserDefaults> d = t.store.openSuite(Env::appGroupID);
  std::map<std::string, DefaultsValue> keys() const { return t.store.snapshot(Env::appGroupID); }
};

// With nothing stored, every reader falls back to its default. The snapshot reader returns an
// empty optional when there is no backup.
TEST_F(SettingsTest, EmptyStoreGivesEveryDefault) {
  EXPECT_EQ(loadSmartPreset(t.store), "standard");
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.4, 0.1, 0.1}));
  EXPECT_EQ(loadSmartCustomParams(t.store), (SmartParams{0.4, 0.1, 0.1}));
  EXPECT_EQ(loadSubtitlePreset(t.store), "lecture");
  EXPECT_EQ(loadSubtitleCustomMaxChars(t.store), 20);
  EXPECT_EQ(loadSubtitleMaxLines(t.store), 2);
  EXPECT_TRUE(loadSubtitleTiling(t.store));
  EXPECT_EQ(loadIdleTask(t.store), 0);
  EXPECT_EQ(loadAnalysisOptions(t.store), 3);
  EXPECT_TRUE(loadDropFlowEnabled(t.store));
  EXPECT_FALSE(loadSettingsSnapshot(t.store));
}

// Two keys are stored before the suite goes away, and readers then return defaults even for those.
// A count of 2 once the suite is back proves that none of the five writers stored anything.
TEST_F(SettingsTest, UnavailableSuiteReadsDefaultsAndWritesNothing) {
  d->setString(SettingsKey::smartPreset, "tight");
  d->setInteger(SettingsKey::subtitleMaxLines, 1);
  t.store.setSuitesAvailable(false);
  EXPECT_EQ(loadSmartPreset(t.store), "standard");
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.4, 0.1, 0.1}));
  EXPECT_EQ(loadSubtitleMaxLines(t.store), 2);
  saveSmartPreset(t.store, t.log, "soft");
  saveSmartCustomParams(t.store, t.log, 1, 1, 1);
  saveSubtitlePreset(t.store, "movie");
  saveSubtitleCustomMaxChars(t.store, 30);
  saveSettingsSnapshot(t.store, 1, "soft", 1, "movie", 1, 1, 1);
  EXPECT_FALSE(loadSettingsSnapshot(t.store));
  t.store.setSuitesAvailable(true);
  EXPECT_EQ(keys().size(), 2u);
  EXPECT_TRUE(t.log.printed().empty()) << "a writer without a suite says nothing";
}

TEST_F(SettingsTest, SmartParamsFollowThePresetTableWithPlainValuesOnTop) {
  struct Case {
    const char* preset;
    SmartParams expected;
  };
  // "custom" and an unknown name both get the standard triple. A preset only picks the starting
  // values.
  const Case cases[] = {
      {"soft", {0.6, 0.15, 0.1}},     {"standard", {0.4, 0.1, 0.1}},   {"tight", {0.25, 0.05, 0.1}},
      {"custom", {0.4, 0.1, 0.1}},    {"unexpected", {0.4, 0.1, 0.1}},
  };
  for (const auto& c : cases) {
    d->setString(SettingsKey::smartPreset, c.preset);
    EXPECT_EQ(loadSmartParams(t.store), c.expected) << c.preset;
  }
  // A stored plain value replaces that one slot of the preset's triple: padding 0.2 turns soft's
  // 0.6/0.15/0.1 into 0.6/0.2/0.1.
  d->setString(SettingsKey::smartPreset, "soft");
  d->setDouble(SettingsKey::smartPadding, 0.2);
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.6, 0.2, 0.1}));
  // Only numbers count: text is ignored, an integer is a number.
  d->setString(SettingsKey::smartMinSilence, "0.9");
  d->setInteger(SettingsKey::smartMinClip, 1);
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.6, 0.2, 1.0}));
  // The preset name is read with the store's conversion.
  d->setInteger(SettingsKey::smartPreset, 7);
  // A non-string preset is converted to text by the store rather than replaced with the default.
  EXPECT_EQ(loadSmartPreset(t.store), "7");
}

// Saving custom values sets the preset to custom and writes the values as doubles, both as the
// plain triple and as the remembered custom one. Saving a named preset then removes only the plain
// keys.
TEST_F(SettingsTest, SavingAPresetDropsThePlainValuesButKeepsTheCustomOnes) {
  saveSmartCustomParams(t.store, t.log, 0.55, 0.2, 1.0);
  EXPECT_EQ(loadSmartPreset(t.store), "custom");
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.55, 0.2, 1.0}));
  EXPECT_EQ(keys().at("smartcut.min_clip"), DefaultsValue(1.0));
  EXPECT_TRUE(keys().at("smartcut.min_clip").isReal()) << "written as a double";

  saveSmartPreset(t.store, t.log, "tight");
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.25, 0.05, 0.1}));
  EXPECT_FALSE(keys().count("smartcut.min_silence") || keys().count("smartcut.padding") ||
               keys().count("smartcut.min_clip"));
  EXPECT_EQ(loadSmartCustomParams(t.store), (SmartParams{0.55, 0.2, 1.0}));

  // Choosing custom again reads the plain triple, not the remembered one.
  saveSmartPreset(t.store, t.log, "custom");
  // The plain keys were removed by the save of tight, so choosing custom reads the defaults
  // 0.4/0.1/0.1.
  EXPECT_EQ(loadSmartParams(t.store), (SmartParams{0.4, 0.1, 0.1}));

  // The custom-params log line prints each number, showing 1 as 1.0.
  EXPECT_EQ(t.log.printed(), (std::vector<std::string>{"[Extension] Smart custom params: 0.55/0.2/1.0",
                                                       "[Extension] Smart preset 저장: tight",
                                                       "[Extension] Smart preset 저장: custom"}));
}

TEST_F(SettingsTest, CharactersPerLineAreClampedOnReadAndWrite) {
  struct Case {
    DefaultsValue stored;
    std::int64_t read;
  };
  // Integers and doubles are clamped to 10..40, so 5 and -3 read 10, 99 reads 40 and 30.0 reads
  // 30. A string or a bool is not a number and gives the default 20 unclamped.
  const Case cases[] = {{5, 10}, {10, 10}, {25, 25}, {40, 40}, {99, 40}, {-3, 10}, {30.0, 30}, {"30", 20}, {true, 20}};
  for (const auto& c : cases) {
    d->setObject(SettingsKey::subtitleCustomMaxChars, c.stored);
    EXPECT_EQ(loadSubtitleCustomMaxChars(t.store), c.read) << c.stored.toJson();
  }
  // Writes are clamped too: 41 is stored as 40 and 3 as 10.
  saveSubtitleCustomMaxChars(t.store, 41);
  EXPECT_EQ(keys().at("subtitle.custom.max_chars"), DefaultsValue(40));
  saveSubtitleCustomMaxChars(t.store, 3);
  EXPECT_EQ(keys().at("subtitle.custom.max_chars"), DefaultsValue(10));
}

TEST_F(SettingsTest, TypedReadersTakeOnlyTheirType) {
  struct Case {
    DefaultsValue stored;
    std::int64_t lines;
    bool tiling;
    std::int64_t task;
  };
  // Max lines keeps only 1 or 2 and reads 2 for anything else. Tiling reads a number as
  // nonzero-is-true, and a string or array as the default true. The idle task keeps any whole
  // number, even 7, accepts 1.0 as 1, and gives 0 for 2.5, a string, a bool or an array.
  const Case cases[] = {
      {1, 1, true, 1},      {2, 2, true, 2},       {3, 2, true, 3},      {7, 2, true, 7},
      {0, 2, false, 0},     {1.0, 1, true, 1},     {"1", 2, true, 0},    {false, 2, false, 0},
      {true, 2, true, 0},   {2.5, 2, true, 0},     {DefaultsValue(DefaultsValue::Array{}), 2, true, 0},
  };
  for (const auto& c : cases) {
    d->setObject(SettingsKey::subtitleMaxLines, c.stored);
    d->setObject(SettingsKey::subtitleTiling, c.stored);
    d->setObject(SettingsKey::idleTask, c.stored);
    EXPECT_EQ(loadSubtitleMaxLines(t.store), c.lines) << c.stored.toJson();
    EXPECT_EQ(loadSubtitleTiling(t.store), c.tiling) << c.stored.toJson();
    EXPECT_EQ(loadIdleTask(t.store), c.task) << c.stored.toJson();
  }
}

TEST_F(SettingsTest, StoreConversionsReadOptionsAndDropFlow) {
  struct Case {
    DefaultsValue stored;
    std::int64_t options;
    bool dropFlow;
  };
  // These two readers use the store's conversions instead of type checks. "17" reads 17, 2.9
  // truncates to 2 and true reads 1. "yes" reads 0 as options but true as drop flow, while "abc"
  // and "no" read false.
  const Case cases[] = {
      {6, 6, true},       {0, 0, false},       {"17", 17, true},    {"yes", 0, true},
      {"no", 0, false},   {2.9, 2, true},      {true, 1, true},     {"abc", 0, false},
  };
  for (const auto& c : cases) {
    d->setObject(SettingsKey::analysisOptions, c.stored);
    d->setObject(SettingsKey::dropFlowEnabled, c.stored);
    EXPECT_EQ(loadAnalysisOptions(t.store), c.options) << c.stored.toJson();
    EXPECT_EQ(loadDropFlowEnabled(t.store), c.dropFlow) << c.stored.toJson();
  }
}

TEST(AnalysisOptionsLabel, WordsInTheirOrder) {
  struct Case {
    std::int64_t bits;
    const char* label;
  };
  // Bits 8 and 16 alone give the empty label and only change the subtitle word when bit 2 is set,
  // as 10 and 26 show. Words join with " + " in the order silence cut, subtitles, markers, as 23 =
  // 1|2|4|16 shows.
  const Case cases[] = {
      {0, "없음"},  {8, "없음"},        {16, "없음"},       {2, "자막"},
      {3, "무음 컷 + 자막"}, {10, "AI 자막"}, {26, "번역 자막"}, {5, "무음 컷 + 마커"},
      {23, "무음 컷 + 번역 자막 + 마커"}, {4, "마커"}, {1, "무음 컷"},
  };
  for (const auto& c : cases) EXPECT_EQ(analysisOptionsLabel(AnalysisOptions{c.bits}), c.label) << c.bits;
}

TEST(AnalysisOptionsSet, BitwiseOperations) {
  // The default set is 3 (bits 1 and 2). Inserting markers (4) gives 7, and removing silence cut
  // (1) gives 6.
  AnalysisOptions o = AnalysisOptions::defaultSet();
  EXPECT_EQ(o.rawValue, 3);
  o.insert(AnalysisOptions::markers);
  o.remove(AnalysisOptions::silenceCut);
  EXPECT_EQ(o.rawValue, 6);
  // contains needs every bit of its argument: 6 holds 2|4 but not 1|4. Then 6^7 = 1 and 6&3 = 2.
  EXPECT_TRUE(o.contains(AnalysisOptions::subtitles | AnalysisOptions::markers));
  EXPECT_FALSE(o.contains(AnalysisOptions::silenceCut | AnalysisOptions::markers));
  EXPECT_TRUE((AnalysisOptions{2}).isSubset(o));
  EXPECT_EQ((o ^ AnalysisOptions{7}).rawValue, 1);
  EXPECT_EQ((o & AnalysisOptions{3}).rawValue, 2);
  // Raw 3 maps to the chapter task, while 4 and -1 map to no task.
  EXPECT_EQ(idleTaskFromRawValue(3), IdleTask::chapter);
  EXPECT_FALSE(idleTaskFromRawValue(4));
  EXPECT_FALSE(idleTaskFromRawValue(-1));
}

// The backup copies each live key as it is, or records that it is absent. Loading the backup
// writes those live keys back and leaves the backup in place.
TEST_F(SettingsTest, BackupThenRestoreBringsBackTheLiveKeys) {
  d->setInteger(SettingsKey::subtitleCustomMaxChars, 33);
  d->setInteger(SettingsKey::subtitleMaxLines, 1);
  // subtitle.tiling absent: the backup must record its absence.
  d->setDouble(SettingsKey::smartCustomMinSilence, 0.7);
  d->setString(SettingsKey::smartCustomPadding, "odd");  // any type is copied as it is
  // The arguments are task 2, smart preset "custom", 10 characters, subtitle preset "movie" and
  // the triple 0.7/0.15/0.2. They come back in the snapshot's own field order, checked below.
  saveSettingsSnapshot(t.store, 2, "custom", 10, "movie", 0.7, 0.15, 0.2);
  EXPECT_FALSE(keys().count("snapshot.live.subtitle.tiling"));
  EXPECT_EQ(keys().at("snapshot.version"), DefaultsValue(2));

  // The user changes everything afterwards.
  d->setInteger(SettingsKey::subtitleCustomMaxChars, 12);
  d->setInteger(SettingsKey::subtitleMaxLines, 2);
  d->setBool(SettingsKey::subtitleTiling, false);
  d->removeObjectForKey(SettingsKey::smartCustomMinSilence);
  d->setDouble(SettingsKey::smartCustomMinClip, 0.9);

  // Loading restores 33 and 1, removes the tiling key and min_clip because they were absent at
  // backup time, and puts back min_silence and the string padding.
  auto s = loadSettingsSnapshot(t.store);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (SettingsSnapshot{2, "custom", 0.7, 0.15, 0.2, 10, "movie"}));
  auto k = keys();
  EXPECT_EQ(k.at("subtitle.custom.max_chars"), DefaultsValue(33));
  EXPECT_EQ(k.at("subtitle.max_lines"), DefaultsValue(1));
  EXPECT_FALSE(k.count("subtitle.tiling")) << "absent at backup, absent again";
  EXPECT_TRUE(loadSubtitleTiling(t.store));
  EXPECT_EQ(k.at("smartcut.custom.min_silence"), DefaultsValue(0.7));
  EXPECT_EQ(k.at("smartcut.custom.padding"), DefaultsValue("odd"));
  EXPECT_FALSE(k.count("smartcut.custom.min_clip"));
  // The backup stays and can be restored again.
  EXPECT_TRUE(loadSettingsSnapshot(t.store));
}

// A bare existence flag gives a snapshot of defaults, including the triple 0.3/0.1/0.3. The live
// key is left alone even though a snapshot.live copy of it is stored.
TEST_F(SettingsTest, OldOrBareBackupsLeaveTheLiveKeysAlone) {
  d->setInteger(SettingsKey::subtitleMaxLines, 1);
  d->setBool(SettingsKey::snapshotExists, true);
  d->setInteger("snapshot.live.subtitle.max_lines", 2);
  auto s = loadSettingsSnapshot(t.store);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (SettingsSnapshot{0, "standard", 0.3, 0.1, 0.3, 0, "lecture"}));
  EXPECT_EQ(keys().at("subtitle.max_lines"), DefaultsValue(1));

  // With version 1 the task and preset are read, but the live keys are still not restored.
  d->setInteger("snapshot.version", 1);
  d->setInteger("snapshot.task", 3);
  d->setString("snapshot.preset", "soft");
  EXPECT_EQ(loadSettingsSnapshot(t.store)->task, 3);
  EXPECT_EQ(loadSettingsSnapshot(t.store)->preset, "soft");
  EXPECT_EQ(keys().at("subtitle.max_lines"), DefaultsValue(1));

  d->setBool(SettingsKey::snapshotExists, false);
  EXPECT_FALSE(loadSettingsSnapshot(t.store));
  // Only a stored bool true counts: the string "true" is not taken as the flag.
  d->setString(SettingsKey::snapshotExists, "true");
  EXPECT_FALSE(loadSettingsSnapshot(t.store)) << "only a stored flag counts";
}

// With no container, the locators return nothing. With one, each shared file is a fixed name
// directly inside it.
TEST(SharedFiles, LocatedInTheContainerOrNowhere) {
  platform::TestPlatform t;
  EXPECT_FALSE(dropSourceURL(t.store));
  EXPECT_FALSE(subtitleReviewEditedURL(t.store));
  t.store.setContainer(std::filesystem::path("/box"));
  EXPECT_EQ(dropSourceURL(t.store), std::filesystem::path("/box/drop_source.fcpxml"));
  EXPECT_EQ(dropResultURL(t.store), std::filesystem::path("/box/drop_result.fcpxml"));
  EXPECT_EQ(subtitleReviewURL(t.store), std::filesystem::path("/box/subtitle_review.json"));
  EXPECT_EQ(subtitleReviewEditedURL(t.store), std::filesystem::path("/box/subtitle_review_edited.json"));
}

}  // namespace
}  // namespace quillomark::extension
