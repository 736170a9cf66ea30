// Localised texts, format strings and the bundle files.
#include <gtest/gtest.h>

#include "extension_test_support.hpp"
#include "platform/bundle.hpp"
#include "platform/format.hpp"

namespace quillomark::platform {
namespace {

// localized looks in the table first, then uses the given default text, and returns the key itself
// when that default is empty or absent.
TEST(Strings, EntryThenDefaultThenKey) {
  Strings table({{"ext.common.ok", "OK!"}});
  EXPECT_EQ(table.localized("ext.common.ok", "확인", "OK"), "OK!");
  EXPECT_EQ(table.localized("ext.common.cancel", "취소", "Cancel"), "취소");
  EXPECT_EQ(table.localized("ext.analysisKind.smartCut"), "ext.analysisKind.smartCut");
  EXPECT_EQ(Strings().localized("ext.drop.idle", "", "Drop bar idle prompt"), "ext.drop.idle");
}

// formatString follows printf rules, adds %@ for objects, and supports n$ positional arguments.
TEST(Format, PlatformConversions) {
  struct Case {
    const char* format;
    std::string expected;
    std::vector<FormatArg> args;
  };
  // Each case's arguments are passed as a list of up to three.
  auto run = [](const char* f, const std::vector<FormatArg>& a) {
    switch (a.size()) {
      case 0: return formatString(f, {});
      case 1: return formatString(f, {a[0]});
      case 2: return formatString(f, {a[0], a[1]});
      default: return formatString(f, {a[0], a[1], a[2]});
    }
  };
  // Rows cover positional reordering (%2$d used before %1$@), zero padding, %% escapes and an
  // exact tie: 0.125 with %.2f gives "0.12", which is round-half-to-even.
  const Case cases[] = {
      {"%d개 자막이 인식되었습니다.", "12개 자막이 인식되었습니다.", {12}},
      {"%.0f%%", "35%", {0.35 * 100}},
      {"%.0f%%", "100%", {99.5}},  // the C rounding of the exact binary value
      {"프리뷰 %d%%", "프리뷰 55%", {55}},
      {"%1$@ message %2$@ folder", "done message 인터뷰 folder", {"done", "인터뷰"}},
      {"%2$d cuts in %1$@", "3 cuts in x", {"x", 3}},
      {"%1$d min %2$d sec", "2 min 5 sec", {2, 5}},
      {"[SIZE-PROBE] requested 720x520 / actual view=%@ window=%@", "[SIZE-PROBE] requested 720x520 / actual view=a window=nil", {"a", "nil"}},
      {"%02d:%02d.%01d", "01:05.9", {1, 5, 9}},
      {"%.1fs", "2.5s", {2.5}},
      {"%.2f", "0.12", {0.125}},
      {"%@ and %@", "7 and ", {7}},  // a missing argument prints nothing
      {"%d", "3", {3.9}},            // a real for %d is truncated
      {"%f", "2.000000", {2}},
      {"%ld items", "4 items", {4}},
      {"100%", "100%", {}},          // a lone % at the end stays
      {"%q", "%q", {}},
  };
  // The format string is streamed with each failure to identify the row.
  for (const auto& c : cases) EXPECT_EQ(run(c.format, c.args), c.expected) << c.format;
}

// Bundle::load reads Info.json for the info dictionary and Localizable.json for the string table
// from the given folder.
TEST(BundleFiles, InfoAndStringTableLoadFromTheFolder) {
  testkit::TempDir tmp;
  testkit::write_text(tmp / "Info.json", R"({"QMBetaBuild": true, "CFBundleVersion": "7"})");
  testkit::write_text(tmp / "Localizable.json", R"({"ext.drop.idle": "타임라인을 여기에 놓으세요"})");
  const Bundle b = Bundle::load(tmp.path());
  EXPECT_EQ(b.objectForInfoDictionaryKey("QMBetaBuild"), DefaultsValue(true));
  EXPECT_FALSE(b.objectForInfoDictionaryKey("Missing"));
  EXPECT_EQ(b.localizedString("ext.drop.idle"), "타임라인을 여기에 놓으세요");

  testkit::TempDir empty;
  // A folder without either file loads without throwing, and lookups find nothing.
  EXPECT_FALSE(Bundle::load(empty.path()).objectForInfoDictionaryKey("QMBetaBuild"));

  testkit::write_text(tmp / "Localizable.json", R"({"k": 3})");
  // Every value in Localizable.json must be a string in an object: a number value, or a top-level
  // array, makes load throw runtime_error.
  EXPECT_THROW(Bundle::load(tmp.path()), std::runtime_error);
  testkit::write_text(tmp / "Localizable.json", R"(["k"])");
  EXPECT_THROW(Bundle::load(tmp.path()), std::runtime_error);
}

}  // namespace
}  // namespace quillomark::platform
