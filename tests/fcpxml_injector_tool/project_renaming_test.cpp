// The new project's name and the clean-up of an export's library-level
// parts, on small documents in memory.
#include <gtest/gtest.h>

#include "core/xml.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/timeline/violation.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

// Builds a time of day with only hour, minute and second set and every other field zero; the
// expected names below carry only these three, so 9:30:05 becomes the stamp 093005.
std::tm at(int h, int m, int s) {
  std::tm t{};
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

// Wraps the given content in a minimal document with an empty resources element; library_attrs is
// pasted straight after the tag name, so a non-empty value must begin with a space, as the
// location case passes it.
core::XmlDocPtr doc_with(const std::string& library_inner, const std::string& library_attrs = "") {
  return core::parse_xml_memory("<fcpxml version=\"1.11\"><resources/><library" + library_attrs + ">" +
                                library_inner + "</library></fcpxml>");
}

// Each case builds an event with two projects, renames with a fixed clock and checks both the
// returned name and the attributes written back.
TEST(RenameProject, BaseNameAndSuffix) {
  struct Case {
    std::optional<std::string> exported;  // the project's name attribute
    std::optional<std::string> given;     // --project-name
    std::string_view suffix;
    std::string expected;
  };
  // Traced rule: a trailing underscore, a known suffix word, an underscore and exactly six digits
  // is dropped once before the new suffix is added, so "Talk_review_101010" with SUFFIX_SUBTITLES
  // becomes "Talk" and then "Talk_subtitles_093005"; five or seven digits, or anything after the
  // digits, leave the name whole. An empty given name counts as none, and no name attribute falls
  // back to "project".
  const std::vector<Case> cases = {
      {"Talk", std::nullopt, SUFFIX_QUILLOMARK, "Talk_quillomark_093005"},
      // An earlier suffix of the review, cut or chapter runs is replaced...
      {"Talk_review_101010", std::nullopt, SUFFIX_SUBTITLES, "Talk_subtitles_093005"},
      {"Talk_quillomark_235959", std::nullopt, SUFFIX_QUILLOMARK, "Talk_quillomark_093005"},
      {"Talk_chapters_000000", std::nullopt, SUFFIX_REVIEW, "Talk_review_093005"},
      // ...once, and only at the very end, with exactly six digits.
      {"Talk_review_101010_review_101010", std::nullopt, SUFFIX_REVIEW, "Talk_review_101010_review_093005"},
      {"Talk_quillomark_10101", std::nullopt, SUFFIX_QUILLOMARK, "Talk_quillomark_10101_quillomark_093005"},
      {"Talk_quillomark_1010101", std::nullopt, SUFFIX_QUILLOMARK, "Talk_quillomark_1010101_quillomark_093005"},
      {"Talk_chapters_101010 (2)", std::nullopt, SUFFIX_CHAPTERS, "Talk_chapters_101010 (2)_chapters_093005"},
      {"_review_101010", std::nullopt, SUFFIX_REVIEW, "_review_093005"},
      // A name given from outside replaces the exported one, as it stands.
      {"Export", "강의 3강", SUFFIX_QUILLOMARK, "강의 3강_quillomark_093005"},
      {"Export", "강의_review_101010", SUFFIX_QUILLOMARK, "강의_review_101010_quillomark_093005"},
      {"Export_review_101010", "", SUFFIX_QUILLOMARK, "Export_quillomark_093005"},
      {std::nullopt, std::nullopt, SUFFIX_CHAPTERS, "project_chapters_093005"},
  };
  for (const Case& c : cases) {
    // With no exported name the project is written without a name attribute at all, which is the
    // case that yields the base "project".
    const std::string name_attr = c.exported ? " name=\"" + *c.exported + "\"" : "";
    core::XmlDocPtr doc = doc_with("<event><project" + name_attr + "/><project name=\"second\"/></event>");
    xmlNode* root = core::root_element(doc.get());
    // Passing the time explicitly keeps the stamp deterministic instead of depending on the clock
    // of the test run.
    const std::string got = rename_project(root, c.suffix, c.given, at(9, 30, 5));
    EXPECT_EQ(got, c.expected) << c.exported.value_or("(none)");
    const std::vector<xmlNode*> projects = core::descendants(root, "project");
    // Only the first project in document order takes the new name; the untouched "second" shows
    // the rename stops there.
    EXPECT_EQ(core::get_attr(projects[0], "name"), c.expected);
    EXPECT_EQ(core::get_attr(projects[1], "name"), "second");
  }
}

// Whichever mode ran before, a second run replaces its stamp: a second
// subtitle run names the project "Opening_subtitles_<new stamp>", not
// "Opening_subtitles_<old>_subtitles_<new>". The subtitle suffix is
// recognised in the same shape as the others.
TEST(RenameProject, EveryModesEarlierSuffixIsReplaced) {
  // All sixteen pairs of earlier and current suffix are tried, so no mode's stamp is left behind
  // by any other mode's run.
  const std::vector<std::string_view> suffixes = {SUFFIX_QUILLOMARK, SUFFIX_REVIEW, SUFFIX_CHAPTERS, SUFFIX_SUBTITLES};
  for (const std::string_view earlier : suffixes)
    for (const std::string_view now : suffixes) {
      // The exported name is built with the same expansion the rename uses, so it matches exactly
      // what an earlier run would have written.
      const std::string exported = "Opening" + detail::fill_time_fields(earlier, at(10, 26, 23));
      SCOPED_TRACE(exported + " renamed with " + std::string(now));
      core::XmlDocPtr doc = doc_with("<event><project name=\"" + exported + "\"/></event>");
      EXPECT_EQ(rename_project(core::root_element(doc.get()), now, std::nullopt, at(9, 30, 5)),
                "Opening" + detail::fill_time_fields(now, at(9, 30, 5)));
    }

  struct Case {
    std::string exported;
    std::optional<std::string> given;
    std::string expected;
  };
  // The subtitle suffix is matched case-sensitively and only with its leading underscore:
  // "subtitle", "Subtitles" and a glued "Openingsubtitles" are kept as ordinary text.
  const std::vector<Case> cases = {
      // Once, and only at the very end, with exactly six digits.
      {"Opening_subtitles_102623_subtitles_102623", std::nullopt, "Opening_subtitles_102623_subtitles_093005"},
      {"Opening_subtitles_10262", std::nullopt, "Opening_subtitles_10262_subtitles_093005"},
      {"Opening_subtitles_1026233", std::nullopt, "Opening_subtitles_1026233_subtitles_093005"},
      {"Opening_subtitles_10262x", std::nullopt, "Opening_subtitles_10262x_subtitles_093005"},
      {"Opening_subtitles_102623 (2)", std::nullopt, "Opening_subtitles_102623 (2)_subtitles_093005"},
      // Only the word the mode writes.
      {"Opening_subtitle_102623", std::nullopt, "Opening_subtitle_102623_subtitles_093005"},
      {"Opening_Subtitles_102623", std::nullopt, "Opening_Subtitles_102623_subtitles_093005"},
      {"Openingsubtitles_102623", std::nullopt, "Openingsubtitles_102623_subtitles_093005"},
      {"_subtitles_102623", std::nullopt, "_subtitles_093005"},
      // A name given from outside stays as it stands.
      {"Export", "Opening_subtitles_102623", "Opening_subtitles_102623_subtitles_093005"},
      {"Opening_subtitles_102623", "", "Opening_subtitles_093005"},
  };
  for (const Case& c : cases) {
    core::XmlDocPtr doc = doc_with("<event><project name=\"" + c.exported + "\"/></event>");
    EXPECT_EQ(rename_project(core::root_element(doc.get()), SUFFIX_SUBTITLES, c.given, at(9, 30, 5)), c.expected)
        << c.exported;
  }
}

// Each field is zero-padded to two digits, so midnight gives 000000 and the stamp always has the
// six digits the suffix matching above requires.
TEST(RenameProject, TimeFieldsAreTwoDigits) {
  EXPECT_EQ(detail::fill_time_fields("_quillomark_%H%M%S", at(0, 0, 0)), "_quillomark_000000");
  EXPECT_EQ(detail::fill_time_fields("_review_%H%M%S", at(23, 59, 59)), "_review_235959");
}

// Called without a time argument; a document without a project must throw before any change, which
// the serialized text before and after confirms.
TEST(RenameProject, NoProjectIsAViolationAndChangesNothing) {
  core::XmlDocPtr doc = doc_with("<event/>");
  const std::string before = core::serialize_fcpxml(doc.get());
  try {
    rename_project(core::root_element(doc.get()), SUFFIX_QUILLOMARK);
    FAIL() << "no violation";
  } catch (const ConstraintViolation& v) {
    EXPECT_EQ(v.code(), ViolationCode::noProject);
    EXPECT_STREQ(v.what(), "[noProject] <project>를 찾을 수 없다");
  }
  EXPECT_EQ(core::serialize_fcpxml(doc.get()), before);
}

// Each case checks the returned count, the log line, that no smart collection remains at any
// depth, and that the library's location attribute is removed.
TEST(CleanUp, SmartCollectionsAndLibraryLocation) {
  struct Case {
    std::string inner;
    int removed;
    std::string line;
  };
  const std::string sc = "<smart-collection name=\"a\" match=\"all\"><match-clip type=\"project\"/></smart-collection>";
  const std::vector<Case> cases = {
      {"<event/>", 0, ""},
      {sc + "<event>" + sc + "</event>" + sc, 3, "[strip] smart-collection 3개 제거\n"},
      // Nested in another: both count, the outer takes the inner along.
      {"<smart-collection name=\"o\" match=\"all\">" + sc + "</smart-collection>", 2,
       "[strip] smart-collection 2개 제거\n"},
  };
  for (const Case& c : cases) {
    // Every case gives the library a location so strip_library_location always has an attribute to
    // remove.
    core::XmlDocPtr doc = doc_with(c.inner, " location=\"file:///Users/me/Lib.fcpbundle/\"");
    xmlNode* root = core::root_element(doc.get());
    tooltest::CapturedStream log;
    EXPECT_EQ(strip_smart_collections(root, log.stream()), c.removed);
    EXPECT_EQ(log.text(), c.line);
    EXPECT_TRUE(core::descendants(root, "smart-collection").empty());
    strip_library_location(root);
    EXPECT_FALSE(core::get_attr(core::first_descendant(root, "library"), "location"));
  }
}

// Only the first library in document order loses its location; the second keeps "b", so a later
// library is never touched.
TEST(CleanUp, OnlyTheFirstLibraryLosesItsLocation) {
  core::XmlDocPtr doc = core::parse_xml_memory(
      "<fcpxml><library location=\"a\"/><library location=\"b\"/></fcpxml>");
  strip_library_location(core::root_element(doc.get()));
  const auto libraries = core::descendants(core::root_element(doc.get()), "library");
  EXPECT_FALSE(core::get_attr(libraries[0], "location"));
  EXPECT_EQ(core::get_attr(libraries[1], "location"), "b");
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
