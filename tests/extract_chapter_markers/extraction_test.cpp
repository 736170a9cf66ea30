// Chapter markers of an edited timeline as chapter entries, and the update
// of the chapters document.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/fcp_time.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/time_refusal.hpp"
#include "core/xml.hpp"
#include "extract_chapter_markers/chapters_update.hpp"
#include "extract_chapter_markers/marker_extraction.hpp"
#include "testkit.hpp"

namespace {

namespace ecm = quillomark::extract_chapter_markers;
namespace core = quillomark::core;
namespace testkit = quillomark::testkit;

// Each text must either read to exactly the listed double or throw TimeTextError. The cases show a
// trailing "s" is optional, surrounding spaces are allowed, one slash makes a ratio, exponents and
// signs are accepted, and nan, inf, 1e12 and a second slash are refused. EXPECT_EQ compares
// exactly, so 1001/30000 must come out bit for bit as 1001.0 / 30000.0.
TEST(FcpTimeToSec, Reading) {
  struct Case {
    const char* text;
    std::optional<double> want;  // nullopt: not a time
  };
  const Case cases[] = {
      {"1001/30000s", 1001.0 / 30000.0}, {"1001/30000", 1001.0 / 30000.0}, {" 5s ", 5.0},  {"12.5s", 12.5},
      {"0s", 0.0},                       {"1e-3s", 0.001},                 {"-2s", -2.0},  {"1/3s", 1.0 / 3.0},
      {"1/2/3s", std::nullopt},          {"abcs", std::nullopt},           {"", std::nullopt}, {"5ss", std::nullopt},
      {"nans", std::nullopt},            {"infs", std::nullopt},           {"1e12s", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.want) {
      EXPECT_EQ(ecm::fcp_time_to_sec(c.text), *c.want);
    } else {
      EXPECT_THROW(ecm::fcp_time_to_sec(c.text), core::TimeTextError);
    }
  }
  // A zero denominator is its own exception type, DivisionByZero, not one of the TimeTextError
  // refusals in the table.
  EXPECT_THROW(ecm::fcp_time_to_sec("5/0s"), core::DivisionByZero);
}

// Chapter entries as "start|title" items.
std::string listed(const std::vector<ecm::ChapterEntry>& list) {
  // Items are joined by single spaces with none leading, and an empty list gives "". format_float
  // writes 3615 as "3615.0" and 1001/30000 as "0.033", as the cases expect.
  std::string out;
  for (const ecm::ChapterEntry& e : list)
    out += (out.empty() ? "" : " ") + core::format_float(e.start_sec) + "|" + e.title;
  return out;
}

// The entries of a timeline body (inside <fcpxml>).
std::string entries(const std::string& body) {
  // The body is wrapped in an fcpxml root so that extract_chapters gets a root element. The root
  // points into doc, so the extraction must finish before doc goes out of scope, as it does here.
  const core::XmlDocPtr doc = core::parse_xml_memory("<fcpxml version=\"1.11\">" + body + "</fcpxml>");
  return listed(ecm::extract_chapters(core::root_element(doc.get())));
}

// tcStart defaults to "0s", so only the one case that passes "3600s" shifts the times.
std::string sequence(const std::string& spine, const std::string& tc_start = "0s") {
  return R"(<library><event><project><sequence format="r1" tcStart=")" + tc_start + R"("><spine>)" + spine +
         "</spine></sequence></project></event></library>";
}

// Every marker gets the same one-frame duration, so only its start and title vary between cases.
std::string marker(const std::string& start, const std::string& value) {
  return R"(<chapter-marker start=")" + start + R"(" duration="1001/30000s" value=")" + value + R"("/>)";
}

// A marker's time is its clip's offset plus its start minus the clip's start, repeated outward
// through each enclosing clip. For the compound clip, 1010 + (55 - 50) = 1015 in the outer clip's
// source, then 100 + (1015 - 1000) = 115. For the connected clip, 110 + 2 = 112, then 20 + (112 -
// 100) = 32. A result before zero becomes 0.0, and tcStart is subtracted at the end: 3600 + 25 -
// 3600 = 25.
TEST(ExtractChapters, PlacesEachMarkerWhereItPlays) {
  struct Case {
    const char* name;
    std::string body;
    const char* want;
  };
  const Case cases[] = {
      {"a clip at one hour", sequence(R"(<asset-clip offset="3600s" start="10s" duration="100s">)" + marker("25s", "a") + "</asset-clip>"),
       "3615.0|a"},
      {"a marker before its clip's start", sequence(R"(<asset-clip offset="0s" start="10s" duration="100s">)" + marker("4s", "a") + "</asset-clip>"),
       "0.0|a"},
      {"no clip around it", marker("7.25s", "a"), "7.25|a"},
      {"absent offset and start", sequence(R"(<asset-clip duration="100s">)" + marker("3s", "a") + "</asset-clip>"), "3.0|a"},
      // Through every enclosing item, up to the storyline.
      {"a clip nested in a compound clip",
       sequence(R"(<clip offset="100s" start="1000s" duration="60s"><spine><asset-clip offset="1010s" start="50s" duration="20s">)" +
                marker("55s", "a") + "</asset-clip></spine></clip>"),
       "115.0|a"},
      {"a connected clip on a storyline clip",
       sequence(R"(<asset-clip offset="20s" start="100s" duration="60s"><asset-clip lane="1" offset="110s" start="0s" duration="5s">)" +
                marker("2s", "a") + "</asset-clip>" + marker("130s", "b") + "</asset-clip>"),
       "32.0|a 50.0|b"},
      // A secondary storyline lays its clips out in its parent clip's time:
      // 102 s + (7 s - 5 s) in a's source, then 20 s + (104 s - 100 s).
      {"a clip in a secondary storyline",
       sequence(R"(<asset-clip offset="20s" start="100s" duration="60s"><spine lane="1" offset="102s">)"
                R"(<asset-clip offset="102s" start="5s" duration="10s">)" +
                marker("7s", "a") + "</asset-clip></spine></asset-clip>"),
       "24.0|a"},
      {"a multicam clip", sequence(R"(<mc-clip offset="50s" start="200s" duration="30s">)" + marker("210s", "a") + "</mc-clip>"),
       "60.0|a"},
      {"a title and a gap in the storyline",
       sequence(R"(<gap offset="0s" start="3600s" duration="10s">)" + marker("3605s", "gap") +
                R"(</gap><title offset="10s" start="86400s" duration="5s">)" + marker("86401s", "title") + "</title>"),
       "5.0|gap 11.0|title"},
      {"counted from the sequence's start timecode",
       sequence(R"(<asset-clip offset="3600s" start="0s" duration="100s">)" + marker("25s", "a") + "</asset-clip>", "3600s"),
       "25.0|a"},
      {"rounded to three decimals", sequence(R"(<asset-clip offset="0s" start="0s" duration="100s">)" + marker("1001/30000s", "a") + "</asset-clip>"),
       "0.033|a"},
      {"titles trimmed, blank ones skipped",
       marker("1s", "  a  ") + marker("2s", "") + marker("3s", "   ") + R"(<chapter-marker start="4s"/>)", "1.0|a"},
      {"sorted; of two on one time the first in document order stays", marker("9s", "c") + marker("2s", "a") + marker("9.001s", "d"),
       "2.0|a 9.0|c"},
      {"duplicates on two decimals: the first in document order stays",
       marker("12.3451s", "late") + marker("12.3449s", "early"), "12.345|late"},
      {"10.001 and 10.004 are one time, 10.004 and 10.006 are not",
       marker("10.001s", "a") + marker("10.004s", "b") + marker("10.006s", "c"), "10.001|a 10.006|c"},
  };
  // The last three cases fix the duplicate rule. Markers that agree at two decimals keep only the
  // first in document order: "late" wins even though "early" sorts first, and 9.001 falls to 9.
  // Markers at 10.004 and 10.006 stay apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entries(c.body), c.want);
  }
  // Real exports with a compound clip's own storyline in the resources,
  // ahead of the project, its chapter markers at its local times (10 s,
  // 20 s): only the project's markers count, those on the compound clip
  // the project places at 60 s included.
  const std::pair<const char*, const char*> exports[] = {
      {"chapters/compound_one_clip.fcpxml", "300.0|Second half"},
      {"chapters/compound_two_items.fcpxml", "0.0|Opening 75.0|The demo"},
  };
  // The fixtures hold a compound clip's storyline in the resources, ahead of the project. The
  // expected lists prove its markers count only through the place where the project uses that
  // clip.
  for (const auto& [fixture, want] : exports)
    EXPECT_EQ(listed(ecm::extract_chapters(testkit::fixture(fixture))), want) << fixture;
  // A skipped marker's times are never read.
  EXPECT_EQ(entries(R"(<chapter-marker start="junk" value=" "/>)" + marker("1s", "a")), "1.0|a");
  // A time that cannot be read is refused by its element and attribute.
  EXPECT_THROW(entries(marker("1/2/3s", "a")), core::UnreadableTime);
  EXPECT_THROW(entries(sequence(R"(<asset-clip offset="abc">)" + marker("1s", "a") + "</asset-clip>")),
               core::UnreadableTime);
}

core::Json doc(const char* text) { return core::parse_json(text); }

TEST(UpdateChapters, KeepsEveryOtherKeyInItsPlace) {
  const std::vector<ecm::ChapterEntry> two = {{1.5, "a"}, {30.0, "b"}};
  struct Case {
    const char* before;
    std::size_t old_count;
    const char* after;
  };
  const Case cases[] = {
      {R"({"source_video_path": "/m.mov", "total_duration_sec": 60, "chapter_count": 9, "model": "m", "chapters": [{"start_sec": 0.0, "end_sec": 1.0, "title": "x"}], "extra": {"k": [1, 2.0]}})",
       1,
       R"({"source_video_path": "/m.mov", "total_duration_sec": 60, "chapter_count": 2, "model": "m", "chapters": [{"start_sec": 1.5, "title": "a"}, {"start_sec": 30.0, "title": "b"}], "extra": {"k": [1, 2.0]}})"},
      {R"({"chapter_count": 0, "x": 1})", 0,
       R"({"chapter_count": 2, "x": 1, "chapters": [{"start_sec": 1.5, "title": "a"}, {"start_sec": 30.0, "title": "b"}]})"},
      {R"({"x": 1})", 0, R"({"x": 1, "chapters": [{"start_sec": 1.5, "title": "a"}, {"start_sec": 30.0, "title": "b"}], "chapter_count": 2})"},
      {R"({"chapters": {"a": 1, "b": 2, "c": 3}})", 3, nullptr},
      {R"({"chapters": "챕터"})", 2, nullptr},
      {R"({"chapters": []})", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    core::Json d = doc(c.before);
    // The return value is the old chapter count. For an array it is the array's size, for an
    // object its number of members (3), and for the string "챕터" it is 2.
    EXPECT_EQ(ecm::update_chapters(d, two), c.old_count);
    if (c.after) {
      // Other keys keep their order and their number formatting (60 stays 60, 2.0 stays 2.0). New
      // entries carry only start_sec and title, so end_sec is dropped. An existing chapter_count
      // is updated where it stands, and otherwise "chapters" and then "chapter_count" are appended
      // at the end.
      EXPECT_EQ(core::dump_json(d, {core::JsonStyle::one_line}), c.after);
    }
  }
  // A "chapters" value that is a number, null or a bool throws invalid_argument, and so does a
  // root that is not an object.
  for (const char* refused : {R"({"chapters": 5})", R"({"chapters": null})", R"({"chapters": true})", R"([])", R"("x")"}) {
    core::Json d = doc(refused);
    EXPECT_THROW(ecm::update_chapters(d, two), std::invalid_argument) << refused;
    // Comparing with a fresh parse shows that a refused call leaves the document exactly as it
    // was.
    EXPECT_EQ(d, doc(refused)) << refused;
  }
}

}  // namespace
