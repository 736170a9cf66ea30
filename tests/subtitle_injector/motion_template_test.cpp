// Reading the text style of the system's own Motion title template.
#include "subtitle_injector/motion_template.hpp"

#include <gtest/gtest.h>

#include "injector_test_support.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;
using test_support::install_template;
using test_support::LogCapture;
using test_support::TemplateSpot;
using test_support::use_home;

// A template with the given text block parameters and paragraph parameters.
std::string moti(const std::string& block, const std::string& paragraph = "") {
  // The scene-level style ahead of the text's style holds Size 1. Results still show fontSize 52,
  // which proves only the text's own style block is read. The paragraphStyle element is written
  // only when paragraph parameters are given.
  return "<?xml version='1.0'?><template><scene><style><parameter name='Size' value='1'/></style>"
         "<text><style>" + block + "</style>" +
         (paragraph.empty() ? "" : "<paragraphStyle>" + paragraph + "</paragraphStyle>") +
         "</text></scene></template>";
}

// The PostScript name has no hyphen suffix, so it reads as the family "Helvetica Neue" with
// neither bold nor italic set.
const std::string FONT = "<parameter name='Font'><font>HelveticaNeue</font></parameter>";

// Flags a missing style as a test failure and returns an empty map, so the caller's comparison
// still runs.
StyleMap load(InjectorState& st) {
  auto m = detail::load_moti_default_style(st);
  EXPECT_TRUE(m);
  return m.value_or(StyleMap{});
}

// The installed fixture yields seven style keys. The log line names them in sorted order, not in
// the order they were read, followed by the file's path.
TEST(MotionTemplate, FixtureTemplateStyle) {
  testkit::TempDir home;
  const fs::path path = install_template(home.path(), TemplateSpot::movies);
  InjectorState st;
  use_home(st, home.path());
  LogCapture log(st);
  const StyleMap want = {{"font", "Helvetica Neue"},      {"fontSize", "52"},
                         {"bold", "1"},                   {"fontColor", "0.999996 1 1 1"},
                         {"strokeColor", "0 0 0 1"},      {"strokeWidth", "-4"},
                         {"alignment", "center"}};
  EXPECT_EQ(load(st), want);
  EXPECT_EQ(log.text(),
            "[INFO] Quillomark_white.moti 스타일 로드: ['alignment', 'bold', 'font', 'fontColor', 'fontSize', "
            "'strokeColor', 'strokeWidth'] (" + path.string() + ")\n");
}

// find_moti_path tries the container location before the Movies one. A directory at a template
// path is skipped as if absent, and a symbolic link to a file is accepted.
TEST(MotionTemplate, SandboxedLocationFirstAndDirectoriesDoNotCount) {
  testkit::TempDir home;
  const std::vector<std::string> locations = template_locations(home.path().string());
  EXPECT_EQ(detail::find_moti_path(locations), std::nullopt);
  fs::create_directories(test_support::template_path(home.path(), TemplateSpot::container));  // a folder
  const fs::path movies = install_template(home.path(), TemplateSpot::movies);
  EXPECT_EQ(detail::find_moti_path(locations), movies.string());
  fs::remove(test_support::template_path(home.path(), TemplateSpot::container));
  const fs::path container = install_template(home.path(), TemplateSpot::container);
  EXPECT_EQ(detail::find_moti_path(locations), container.string());
  // A symbolic link to a file counts as the file.
  fs::remove(container);
  fs::create_symlink(movies, container);
  // The returned path is the link's own path, not the file it points to.
  EXPECT_EQ(detail::find_moti_path(locations), container.string());
}

// A home path ending in a slash does not produce a doubled slash. A "~" that is not at the start
// of the path stays as it is.
TEST(MotionTemplate, HomeWithTrailingSlash) {
  testkit::TempDir home;
  const std::string with_slash = home.path().string() + "/";
  EXPECT_EQ(detail::expand_home("~/Movies/x", with_slash), home.path().string() + "/Movies/x");
  EXPECT_EQ(detail::expand_home("/abs/~", with_slash), "/abs/~");
}

// The style is cached by path and modification time. A second load logs nothing, and a rewrite
// with a later time reloads and logs again. A missing file gives nullopt with a warning on every
// call and keeps the last good entry.
TEST(MotionTemplate, CachedByPathAndModificationTime) {
  testkit::TempDir home;
  const fs::path path = install_template(home.path(), TemplateSpot::movies);
  InjectorState st;
  use_home(st, home.path());
  LogCapture log(st);
  StyleMap first = load(st);
  const std::string after_first = log.text();
  // Clearing the returned map must not empty the cache, so the next load still returns seven keys.
  first.clear();  // the caller's copy is its own
  EXPECT_EQ(load(st).size(), 7u);
  EXPECT_EQ(log.text(), after_first);  // a cache hit writes nothing

  testkit::write_text(path, moti(FONT + "<parameter name='Size' value='70'/>"));
  // The modification time is moved ten seconds ahead so the rewrite gets a new cache key even if
  // the write lands on the same timestamp.
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
  const StyleMap changed = load(st);
  // There is no bold key because FONT carries no weight suffix. fontColor defaults to white when
  // the template gives no color.
  EXPECT_EQ(changed, (StyleMap{{"font", "Helvetica Neue"}, {"fontSize", "70"}, {"fontColor", "1 1 1 1"}}));
  // Two lines in all: the first read and the reload after the time changed.
  EXPECT_EQ(testkit::lines_of(log.text()).size(), 2u);

  // Failed reads are not cached and leave the earlier entry alone.
  fs::remove(path);
  // Called twice to show that a missing file is looked for again each time and warns each time.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(detail::load_moti_default_style(st), std::nullopt);
  const auto lines = testkit::lines_of(log.text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "[WARN] .moti 파일 못 찾음 — 폴백 스타일 최소 디폴트 사용");
  EXPECT_EQ(lines[3], lines[2]);
  // The entry from the successful reload is untouched by the failed reads that followed.
  ASSERT_TRUE(st.templates.entry);
  EXPECT_EQ(st.templates.entry->style, changed);
}

// Malformed XML and an empty file both fail to parse, and the warning quotes details in
// parentheses. A template whose text style lacks a direct Font parameter gets the other warning.
TEST(MotionTemplate, UnusableTemplates) {
  testkit::TempDir home;
  struct Case {
    std::string content;
    std::string line_start;
    std::string line_end;
  };
  const Case cases[] = {
      {"<template><style>", "[WARN] .moti 파싱 실패 (", ") — 폴백 스타일 최소 디폴트 사용"},
      {"", "[WARN] .moti 파싱 실패 (", ") — 폴백 스타일 최소 디폴트 사용"},
      {"<template><style><parameter name='Size' value='3'/></style><paragraphStyle/></template>",
       "[WARN] .moti 에 텍스트 style 블록 없음 — 최소 디폴트 사용", ""},
      // "Font" must be a direct parameter of the style.
      {"<template><style><group><parameter name='Font'/></group></style></template>",
       "[WARN] .moti 에 텍스트 style 블록 없음 — 최소 디폴트 사용", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    install_template(home.path(), TemplateSpot::movies, c.content);
    InjectorState st;
    use_home(st, home.path());
    LogCapture log(st);
    EXPECT_EQ(detail::load_moti_default_style(st), std::nullopt);
    const auto lines = testkit::lines_of(log.text());
    ASSERT_EQ(lines.size(), 1u);
    // The first check is a prefix test and the second a suffix test, because the text between them
    // varies with the parser's message.
    EXPECT_EQ(lines[0].rfind(c.line_start, 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].size() >= c.line_end.size() &&
                lines[0].compare(lines[0].size() - c.line_end.size(), c.line_end.size(), c.line_end) == 0)
        << lines[0];
    // A failed first read leaves no cache entry at all.
    EXPECT_FALSE(st.templates.entry);
  }
}

// Every title asks for the template. One that cannot be used is read once
// per path and modification time like a usable one: a usable template put
// in its place under the same time is not read, and each call repeats the
// first read's warning; a new time reads it again.
TEST(MotionTemplate, AnUnusableTemplateIsReadOncePerPathAndTime) {
  testkit::TempDir home;
  const std::string usable = moti(FONT);
  const std::string unusable[] = {"<template><style>", "<template><style/></template>"};
  for (const std::string& content : unusable) {
    SCOPED_TRACE(content);
    const fs::path path = install_template(home.path(), TemplateSpot::movies, content);
    InjectorState st;
    use_home(st, home.path());
    LogCapture log(st);
    EXPECT_EQ(detail::load_moti_default_style(st), std::nullopt);
    const fs::file_time_type read_at = fs::last_write_time(path);
    testkit::write_text(path, usable);
    // Restoring the old time makes the cache key identical, so the now usable content is not read.
    fs::last_write_time(path, read_at);
    for (int title = 1; title < 4; ++title) EXPECT_EQ(detail::load_moti_default_style(st), std::nullopt);
    const auto lines = testkit::lines_of(log.text());
    // Four lines: the first read's warning and the same warning repeated by each of the three
    // later calls.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_EQ(line, lines[0]);
    EXPECT_EQ(lines[0].rfind("[WARN] .moti ", 0), 0u) << lines[0];

    // A new time changes the cache key, so the usable template is read and its style returned.
    fs::last_write_time(path, read_at + std::chrono::seconds(10));
    EXPECT_EQ(load(st), (StyleMap{{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", "1 1 1 1"}}));
  }
}

// These cases show how each parameter is read. Size comes from value, then from default, then
// falls back to 52. An Outline parameter adds a red stroke with width -1 unless a numeric Width is
// given. A Width that is not a finite number drops strokeWidth but keeps strokeColor. Alpha stays
// 1 even when the template gives 0. Alignment 2 maps to right, while 1.0 and 4 add no alignment
// key. A Line Spacing without a value is omitted.
TEST(MotionTemplate, ParameterVariants) {
  struct Case {
    std::string block;
    std::string paragraph;
    StyleMap want;
  };
  const std::string white = "1 1 1 1";
  const Case cases[] = {
      {FONT + "<parameter name='Size' value='64.5'/>", "", {{"font", "Helvetica Neue"}, {"fontSize", "64.5"}, {"fontColor", white}}},
      {FONT + "<parameter name='Size' default='48'/>", "", {{"font", "Helvetica Neue"}, {"fontSize", "48"}, {"fontColor", white}}},
      {FONT + "<parameter name='Size'/>", "", {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}}},
      {FONT + "<parameter name='Outline'/>", "",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}, {"strokeColor", "1 0 0 1"}, {"strokeWidth", "-1"}}},
      {FONT + "<parameter name='Outline'><parameter name='Width' value='4.5'/></parameter>", "",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}, {"strokeColor", "1 0 0 1"}, {"strokeWidth", "-4.5"}}},
      {FONT + "<parameter name='Outline'><parameter name='Width' value='3.9999999999'/></parameter>", "",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}, {"strokeColor", "1 0 0 1"}, {"strokeWidth", "-4"}}},
      {FONT + "<parameter name='Outline'><parameter name='Width' value='wide'/></parameter>", "",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}, {"strokeColor", "1 0 0 1"}}},
      {FONT + "<parameter name='Outline'><parameter name='Width' value='inf'/></parameter>", "",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}, {"strokeColor", "1 0 0 1"}}},
      {FONT + "<parameter name='Face'><parameter name='Color'>"
              "<parameter name='Green' value='0.00001'/><parameter name='Blue' value=' 0.5 '/>"
              "<parameter name='Red' value='abc'/><parameter name='Red' default='0'/>"
              "<parameter name='Blue' value='0.25'/><parameter name='Alpha' value='0'/>"
              "</parameter></parameter>", "",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", "1 1e-05 0.25 1"}}},
      {"<parameter name='Font'><font>Arial-BoldItalicMT</font></parameter>", "",
       {{"font", "Arial"}, {"fontSize", "52"}, {"bold", "1"}, {"italic", "1"}, {"fontColor", white}}},
      {"<parameter name='Font'/>", "",  // no font element: the default family, bold
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"bold", "1"}, {"fontColor", white}}},
      {FONT, "<parameter name='Alignment' value='2'/><parameter name='Line Spacing' default='-3'/>",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}, {"alignment", "right"}, {"lineSpacing", "-3"}}},
      {FONT, "<parameter name='Alignment' value='1.0'/>", {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}}},
      {FONT, "<parameter name='Alignment' value='4'/><parameter name='Line Spacing'/>",
       {{"font", "Helvetica Neue"}, {"fontSize", "52"}, {"fontColor", white}}},
  };
  testkit::TempDir home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block + " | " + c.paragraph);
    install_template(home.path(), TemplateSpot::movies, moti(c.block, c.paragraph));
    InjectorState st;  // a fresh cache: the files share a path and may share a time
    use_home(st, home.path());
    LogCapture log(st);
    EXPECT_EQ(load(st), c.want);
  }
}

// The PostScript name splits at its first hyphen. The family is split into words at case changes,
// keeping capital runs such as SD and KR together. Semibold and ExtraBold set bold while Black and
// Heavy do not, and Italic or Oblique sets italic. Leading spaces are dropped. An absent, empty or
// missing family falls back to Helvetica Neue. That fallback is bold unless the suffix names a
// lighter weight, as "-Light" shows.
TEST(MotionTemplate, FontNameSplit) {
  struct Case {
    std::optional<std::string> ps;
    FcpFont want;
  };
  const Case cases[] = {
      {"HelveticaNeue-Bold", {"Helvetica Neue", true, false}},
      {"Arial-BoldItalicMT", {"Arial", true, true}},
      {"Futura-MediumItalic", {"Futura", false, true}},
      {"NotoSansKR-Black", {"Noto Sans KR", false, false}},
      {"HelveticaNeueBold", {"Helvetica Neue Bold", false, false}},
      {"SFProDisplay-Semibold", {"SF Pro Display", true, false}},
      {"AppleSDGothicNeo-Regular", {"Apple SD Gothic Neo", false, false}},
      {"Avenir-HeavyOblique", {"Avenir", false, true}},
      {"Inter-ExtraBold-Italic", {"Inter", true, true}},
      {"Font2Go", {"Font2 Go", false, false}},
      {"NanumGothic\xC3\x89tude", {"Nanum Gothic\xC3\x89tude", false, false}},  // non-ASCII never splits
      {"  Helvetica-Light", {"Helvetica", false, false}},
      {"", {"Helvetica Neue", true, false}},
      {std::nullopt, {"Helvetica Neue", true, false}},
      {"-Bold", {"Helvetica Neue", true, false}},
      {"-Light", {"Helvetica Neue", false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ps.value_or("<none>"));
    const auto view = c.ps ? std::optional<std::string_view>(*c.ps) : std::nullopt;
    const FcpFont got = detail::postscript_to_fcp_font(view);
    EXPECT_EQ(got.family, c.want.family);
    EXPECT_EQ(got.bold, c.want.bold);
    EXPECT_EQ(got.italic, c.want.italic);
  }
}

// fmt_stroke_width negates the width, turning 0 into "0" rather than "-0" and rounding to six
// significant digits. So 1234567.5 becomes "-1.23457e+06" and 3.9999999999 becomes "-4".
// moti_color with no node gives white, or the given RGB with alpha 1.
TEST(MotionTemplate, NumberTexts) {
  struct Width {
    double w;
    const char* want;
  };
  const Width widths[] = {{4.0, "-4"},     {0.0, "0"},         {-2.0, "2"},          {4.5, "-4.5"},
                          {0.25, "-0.25"}, {3.9999999999, "-4"}, {1234567.5, "-1.23457e+06"}, {1e-05, "-1e-05"}};
  for (const auto& c : widths) EXPECT_EQ(detail::fmt_stroke_width(c.w), c.want) << c.w;
  EXPECT_EQ(detail::moti_color(nullptr), "1 1 1 1");
  EXPECT_EQ(detail::moti_color(nullptr, {1.0, 0.0, 0.0}), "1 0 0 1");
  EXPECT_EQ(detail::fmt_g(0.99999642372131), "0.999996");
  EXPECT_EQ(detail::fmt_g(0.00001), "1e-05");
  EXPECT_EQ(detail::fmt_g(1.0), "1");
}

}  // namespace
}  // namespace quillomark::subtitle_injector
