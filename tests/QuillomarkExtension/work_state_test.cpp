// The work state document: strict decoding, encoding, the shared key and
// the default idle state.
#include <gtest/gtest.h>

#include <cmath>

#include "extension_test_support.hpp"
#include "panel/ExtensionViewState.hpp"
#include "platform/test_platform.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {
namespace {

using extension_tests::stateJson;
using State = ExtensionViewState;

// The six keys a document must carry with a non-null value; each one is removed, then set to null,
// in the missing-or-null test below.
const char* REQUIRED[] = {"kind", "phase", "progress", "message", "forceIdle", "canReReview"};

// The six required keys with valid values, each given as JSON text.
std::map<std::string, std::string> validRequired() {
  // Values are raw JSON text, so a test can swap in any text, even a value of the wrong type, by
  // assigning the map entry; being a std::map, the keys come out sorted (canReReview, forceIdle,
  // kind, message, phase, progress).
  return {{"kind", "\"idle\""},      {"phase", "\"p\""},          {"progress", "0.5"},
          {"message", "\"m\""},      {"forceIdle", "false"},      {"canReReview", "true"}};
}

// Builds the object text by pasting each value verbatim; an empty map gives "{}".
std::string objectOf(const std::map<std::string, std::string>& keys) {
  std::string s = "{";
  // Only the first pair is written without a leading comma, because at that point s holds just "{"
  // (size 1); e.g. {a:"1", b:"2"} becomes {"a": 1, "b": 2}.
  for (const auto& [k, v] : keys) s += (s.size() > 1 ? ", \"" : "\"") + k + "\": " + v;
  return s + "}";
}

TEST(WorkStateDecode, RequiredKeysOnlyGiveEveryOptionalAbsent) {
  const State s = decodeWorkState(objectOf(validRequired()));
  EXPECT_EQ(s.kind, State::Kind::idle);
  EXPECT_EQ(s.phase, "p");
  EXPECT_EQ(s.progress, 0.5);
  EXPECT_EQ(s.message, "m");
  EXPECT_FALSE(s.forceIdle);
  EXPECT_TRUE(s.canReReview);
  // Each optional member is false only when empty, so a present false or 0 here would still fail
  // the check.
  EXPECT_FALSE(s.analysisKind || s.applyKind || s.segmentCount || s.cutCount || s.markerCount ||
               s.totalDurationText || s.projectName || s.errorDetail || s.isGeneratingChapters || s.chapterCount ||
               s.workDurationSec);
}

TEST(WorkStateDecode, EachRequiredKeyMissingOrNullRejectsTheDocument) {
  for (const char* key : REQUIRED) {
    auto keys = validRequired();
    // With one required key erased, the throwing decoder must raise WorkStateDecodeError.
    keys.erase(key);
    EXPECT_THROW(decodeWorkState(objectOf(keys)), WorkStateDecodeError) << "without " << key;
    // Decoded a second time so the caught error's text can be checked for the missing key's name.
    try {
      decodeWorkState(objectOf(keys));
    } catch (const WorkStateDecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
    // A null value counts as missing: the non-throwing decoder gives an empty result instead of
    // throwing.
    keys[key] = "null";
    EXPECT_FALSE(decodeExtensionViewState(objectOf(keys))) << key << " null";
  }
}

// A value of the wrong JSON type under any of the 17 keys rejects it all.
TEST(WorkStateDecode, WrongTypesAreRejectedForEveryKey) {
  struct Case {
    const char* key;
    const char* value;
  };
  // No coercion across types: "2.5" and 1e300 are no integer counts, 9223372036854775808 is 2^63,
  // one past the int64 maximum, and 1 or 0 are no booleans.
  const Case cases[] = {
      {"kind", "3"},                    {"kind", "true"},
      {"phase", "12"},                  {"phase", "[\"p\"]"},
      {"progress", "\"0.5\""},          {"progress", "true"},
      {"message", "{}"},                {"analysisKind", "1"},
      {"applyKind", "false"},           {"segmentCount", "\"3\""},
      {"segmentCount", "2.5"},          {"cutCount", "2.5"},
      {"cutCount", "true"},             {"markerCount", "1e300"},
      {"markerCount", "9223372036854775808"},
      {"totalDurationText", "61.5"},    {"projectName", "[]"},
      {"errorDetail", "0"},             {"isGeneratingChapters", "1"},
      {"isGeneratingChapters", "\"true\""},
      {"chapterCount", "0.5"},          {"workDurationSec", "\"12\""},
      {"forceIdle", "1"},               {"forceIdle", "0"},
      {"canReReview", "\"false\""},
  };
  // Each case changes one key of an otherwise valid document, so a rejection can come only from
  // that value; optional keys are added to the map here.
  for (const auto& c : cases) {
    auto keys = validRequired();
    keys[c.key] = c.value;
    EXPECT_FALSE(decodeExtensionViewState(objectOf(keys))) << c.key << " = " << c.value;
  }
}

TEST(WorkStateDecode, EnumerationsMustMatchTheirRawValuesExactly) {
  // Matching is exact: no case folding, no trimming, and an empty text is no kind.
  for (const char* kind : {"Idle", "IDLE", "done", "", " idle"}) {
    auto keys = validRequired();
    keys["kind"] = "\"" + std::string(kind) + "\"";
    EXPECT_FALSE(decodeExtensionViewState(objectOf(keys))) << kind;
  }
  for (const char* bad : {"AutoCut", "auto_cut", "other"}) {
    auto keys = validRequired();
    keys["applyKind"] = "\"" + std::string(bad) + "\"";
    EXPECT_FALSE(decodeExtensionViewState(objectOf(keys))) << bad;
  }
  for (const char* bad : {"Smart", "smartCut", "chapters"}) {
    auto keys = validRequired();
    keys["analysisKind"] = "\"" + std::string(bad) + "\"";
    EXPECT_FALSE(decodeExtensionViewState(objectOf(keys))) << bad;
  }
  // Every raw value of the nine kinds decodes to its own case.
  for (int k = 0; k <= static_cast<int>(State::Kind::error); ++k) {
    const auto kind = static_cast<State::Kind>(k);
    auto keys = validRequired();
    // Encodes the kind through rawValue and checks that decoding brings back the same case.
    keys["kind"] = "\"" + std::string(rawValue(kind)) + "\"";
    EXPECT_EQ(decodeWorkState(objectOf(keys)).kind, kind);
  }
}

TEST(WorkStateDecode, NumbersAreTakenAsTheyStand) {
  // An integer progress is a real; a whole real count is an integer; values
  // out of the expected range pass unchanged.
  State s = decodeWorkState(stateJson("analyzing", 1, "\"segmentCount\": 2.0, \"markerCount\": -1"));
  // The integer 1 given as progress is read as the real 1.0.
  EXPECT_EQ(s.progress, 1.0);
  // 2.0 is accepted as the count 2 because it is whole, unlike the 2.5 rejected above.
  EXPECT_EQ(s.segmentCount, 2);
  // No range check: a negative count is kept as written.
  EXPECT_EQ(s.markerCount, -1);
  // Progress 1.5 lies outside 0 to 1 and still decodes unchanged.
  s = decodeWorkState(R"({"kind": "applied", "phase": "", "progress": 1.5, "message": "", "forceIdle": true,
                          "canReReview": false, "workDurationSec": 42, "chapterCount": 9223372036854775807})");
  EXPECT_EQ(s.progress, 1.5);
  EXPECT_EQ(s.workDurationSec, 42.0);
  // The int64 maximum fits, one below the 2^63 that is rejected.
  EXPECT_EQ(s.chapterCount, 9223372036854775807LL);
}

// "SegmentCount" differs from a known key only in case; its wrong-typed value is ignored, showing
// that key names match case-sensitively.
TEST(WorkStateDecode, NullOptionalsAreAbsentAndUnknownKeysIgnored) {
  const State s = decodeWorkState(stateJson(
      "analysisComplete", 0,
      "\"segmentCount\": null, \"analysisKind\": null, \"isGeneratingChapters\": null, \"workDurationSec\": null, "
      "\"future\": {\"x\": [1, 2]}, \"SegmentCount\": \"ignored\""));
  EXPECT_FALSE(s.segmentCount);
  EXPECT_FALSE(s.analysisKind);
  EXPECT_FALSE(s.isGeneratingChapters);
  EXPECT_FALSE(s.workDurationSec);
}

TEST(WorkStateDecode, TextsThatAreNoObjectGiveNothing) {
  for (const char* text : {"", " ", "[]", "\"idle\"", "null", "{", "{\"kind\": \"idle\"", "\xff\xfe"})
    EXPECT_FALSE(decodeExtensionViewState(text)) << text;
}

TEST(WorkStateEncode, RoundTripsAndLeavesAbsentFieldsOut) {
  State full;
  full.kind = State::Kind::applied;
  full.phase = "적용";
  // 0.1 + 0.2 is 0.30000000000000004, so round-tripping it requires the encoder to write doubles
  // at full precision.
  full.progress = 0.1 + 0.2;  // not a short decimal: must survive exactly
  full.message = "완료 \"따옴표\"\n줄";
  full.analysisKind = State::AnalysisKind::smart;
  full.applyKind = State::ApplyKind::subtitles;
  full.segmentCount = 120;
  // Zero, the empty text and false are present values that must be written and read back, not
  // dropped as if absent.
  full.cutCount = 0;
  full.markerCount = -1;
  full.totalDurationText = "1:02:03";
  full.projectName = "인터뷰 (편집)";
  full.errorDetail = "";
  full.isGeneratingChapters = false;
  full.chapterCount = 4;
  full.workDurationSec = 61.25;
  full.forceIdle = true;
  full.canReReview = true;

  // Only kind and message are set; every optional stays empty, so the encoded text must leave
  // those keys out.
  State minimal;
  minimal.kind = State::Kind::error;
  minimal.message = "x";

  // Decoding the encoded text has to give back an equal state, both for a fully filled one and a
  // minimal one.
  for (const State& s : {full, minimal}) EXPECT_EQ(decodeWorkState(encodeExtensionViewState(s)), s);

  const std::string text = encodeExtensionViewState(minimal);
  // The required keys come in a fixed order with ", " and ": " separators, and progress is written
  // as 0.0 rather than 0.
  EXPECT_EQ(text, R"({"kind": "error", "phase": "", "progress": 0.0, "message": "x", "forceIdle": false, )"
                  R"("canReReview": false})");
  EXPECT_EQ(text.find("null"), std::string::npos);

  State nan = minimal;
  nan.progress = std::nan("");
  // JSON has no NaN, so encoding such a progress throws instead of writing an unreadable document.
  EXPECT_THROW(encodeExtensionViewState(nan), std::invalid_argument);
}

TEST(WorkStateShared, LoadsOnlyAValidTextUnderTheKey) {
  platform::TestPlatform t;
  // With nothing stored under the key, loading gives nothing.
  EXPECT_FALSE(loadSharedExtensionState(t.store)) << "absent key";

  auto d = t.store.openSuite(Env::appGroupID);
  // The state is read from the suite named Env::appGroupID under the key
  // "shared_extension_state_json".
  d->setString("shared_extension_state_json", stateJson("reviewStage1", 0, "\"markerCount\": 7"));
  auto s = loadSharedExtensionState(t.store);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, State::Kind::reviewStage1);
  EXPECT_EQ(s->markerCount, 7);

  // A value under the key that is not text gives nothing, as does an empty text.
  d->setInteger("shared_extension_state_json", 5);
  EXPECT_FALSE(loadSharedExtensionState(t.store)) << "a number";
  d->setString("shared_extension_state_json", "");
  EXPECT_FALSE(loadSharedExtensionState(t.store)) << "an empty text";

  d->setString("shared_extension_state_json", stateJson());
  // Even a valid text gives nothing when no suite can be opened.
  t.store.setSuitesAvailable(false);
  EXPECT_FALSE(loadSharedExtensionState(t.store)) << "no suite";
}

TEST(WorkStateShared, DefaultIdleStateUsesTheTableOrTheKoreanDefaults) {
  // An empty bundle has no strings, so the Korean defaults are used for phase and message.
  const State s = defaultIdleState(platform::Bundle{});
  EXPECT_EQ(s.kind, State::Kind::idle);
  EXPECT_EQ(s.phase, "대기 중");
  EXPECT_EQ(s.message, "분석할 클립을 선택하세요");
  EXPECT_EQ(s.progress, 0);
  EXPECT_FALSE(s.forceIdle || s.canReReview || s.segmentCount || s.applyKind);

  // Each string is looked up on its own: the table translates only the phase, so the message keeps
  // its default.
  platform::Bundle translated(platform::Strings({{"ipc.phase.idle", "Idle"}}), {});
  EXPECT_EQ(defaultIdleState(translated).phase, "Idle");
  EXPECT_EQ(defaultIdleState(translated).message, "분석할 클립을 선택하세요");
}

}  // namespace
}  // namespace quillomark::extension
