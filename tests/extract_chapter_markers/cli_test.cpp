// extract_chapter_markers run as the helper application runs it: the
// in-place rewrite, its lines, exit codes and refusals, and the round trip
// with chapter_exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace {

namespace core = quillomark::core;
namespace testkit = quillomark::testkit;
namespace fs = std::filesystem;

const char* TOOL = "extract_chapter_markers";

// An edited timeline: two clips on a storyline at timecode one hour.
constexpr const char* EDITED = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="1001/30000s"/>
    <asset id="r2" start="0s" duration="600s"/>
  </resources>
  <library><event name="e"><project name="p">
    <sequence format="r1" duration="600s" tcStart="3600s">
      <spine>
        <asset-clip ref="r2" offset="3600s" start="0s" duration="300s">
          <chapter-marker start="0s" duration="1001/30000s" value="인트로"/>
          <chapter-marker start="1001/30s" duration="1001/30000s" value=" 본론 "/>
          <marker start="20s" duration="1001/30000s" value="not a chapter"/>
        </asset-clip>
        <asset-clip ref="r2" offset="3900s" start="300s" duration="300s">
          <chapter-marker start="450.5s" duration="1001/30000s" value="마무리"/>
          <chapter-marker start="500s" duration="1001/30000s" value=""/>
        </asset-clip>
      </spine>
    </sequence>
  </project></event></library>
</fcpxml>
)";

// As chapter_exports writes it, with a key of the helper's own at the end.
constexpr const char* CHAPTERS = R"({
  "source_video_path": "/Users/me/강의.mov",
  "total_duration_sec": 600.0,
  "chapter_count": 1,
  "model": "marker-cold-start",
  "chapters": [
    {
      "start_sec": 0.0,
      "end_sec": 600.0,
      "title": "old"
    }
  ],
  "helper": {"reviewed": true, "notes": [], "ratio": 1e-05}
})";

// What a run over EDITED and CHAPTERS prints: its three markers, by
// time and length, and the list rewritten.
const std::vector<std::string> EDITED_LINES = {
    "[info] 추출된 chapter-marker 3개:",  "     0.00s  [len=3]", "    33.37s  [len=2]", "   450.50s  [len=3]",
    "[ok] chapters.json 갱신: 1개 → 3개",
};

// Fixture for every test below: EDITED and CHAPTERS are written afresh into the scratch folder
// before each test, so a test that rewrites, links or moves chapters.json cannot affect another.
class ExtractChapterMarkersCli : public testkit::ToolTest {
 protected:
  void SetUp() override {
    testkit::write_text(file("edited.fcpxml"), EDITED);
    testkit::write_text(file("chapters.json"), CHAPTERS);
  }
  // Runs the tool with only its two required flags; the ProcessResult keeps exit code, stdout and
  // stderr apart, and the tests check each one.
  core::ProcessResult extract(const fs::path& fcpxml, const fs::path& chapters) const {
    return run(TOOL, {"--fcpxml", fcpxml.string(), "--chapters-json", chapters.string()});
  }
};

// The expected times fit offset − clip start + marker start − tcStart: the second clip gives 3900
// − 300 + 450.5 − 3600 = 450.5, and the first clip's 1001/30 s gives 33.3667, printed as 33.37 and
// stored as 33.367. Titles are trimmed (" 본론 " has len=2), and a length counts characters, so
// three syllables give len=3 and not their 9 UTF-8 bytes. The empty-titled chapter-marker and the
// plain marker are dropped.
TEST_F(ExtractChapterMarkersCli, RewritesTheChapterListKeepingEveryOtherKeyInPlace) {
  // Snapshots the FCPXML so the final check shows the run only read it.
  const testkit::UnchangedFiles source({file("edited.fcpxml")});
  const auto r = extract(file("edited.fcpxml"), file("chapters.json"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Every message goes to stderr; stdout stays empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testkit::lines_of(r.err), EDITED_LINES);
  // The rewrite drops each old chapter's end_sec and sets chapter_count to the new length. It
  // keeps the other keys in their order, re-indents the nested helper object and writes its number
  // as 1e-05 again.
  EXPECT_EQ(testkit::read_text(file("chapters.json")), R"({
  "source_video_path": "/Users/me/강의.mov",
  "total_duration_sec": 600.0,
  "chapter_count": 3,
  "model": "marker-cold-start",
  "chapters": [
    {
      "start_sec": 0.0,
      "title": "인트로"
    },
    {
      "start_sec": 33.367,
      "title": "본론"
    },
    {
      "start_sec": 450.5,
      "title": "마무리"
    }
  ],
  "helper": {
    "reviewed": true,
    "notes": [],
    "ratio": 1e-05
  }
})");
  source.expect_unchanged();
}

// Only the times that place a marker are read: its start, the offset and
// start of what holds it, the tcStart. Any other time (a duration, a
// marker without a title, a clip holding no marker) is not, and one there
// that cannot be read changes nothing.
TEST_F(ExtractChapterMarkersCli, ATimeThatPlacesNoMarkerIsNotRead) {
  // Each pair swaps one time in EDITED for one that cannot be read: a clip duration of 1e308s, a
  // 1/0s start on the chapter-marker whose title is empty, a sequence duration of 1/0s, and a new
  // clip holding no marker.
  std::string edited = EDITED;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"(offset="3600s" start="0s" duration="300s")", R"(offset="3600s" start="0s" duration="1e308s")"},
           {R"(start="500s" duration="1001/30000s" value="")", R"(start="1/0s" duration="0/0s" value="")"},
           {R"(duration="600s" tcStart)", R"(duration="1/0s" tcStart)"},
           {"</spine>", R"(<asset-clip ref="r2" offset="1/0s" start="nan s" duration="1e308s"/></spine>)"}}) {
    // Stops the test if EDITED changes so that a pattern no longer matches; without this check,
    // that time would go untried and the test would still pass.
    ASSERT_NE(edited.find(from), std::string::npos) << from;
    edited.replace(edited.find(from), from.size(), to);
  }
  testkit::write_text(file("odd times.fcpxml"), edited);
  const auto r = extract(file("odd times.fcpxml"), file("chapters.json"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The listing equals EDITED's exactly, so none of these times moved, added or removed a marker.
  EXPECT_EQ(testkit::lines_of(r.err), EDITED_LINES);
}

TEST_F(ExtractChapterMarkersCli, RefusalsLeaveTheDocumentAsItWas) {
  // Inputs for the refusals: truncated JSON, a Latin-1 byte in JSON, a top-level array, a chapters
  // value with no length, a number beyond double range, unclosed XML, and marker starts that are
  // no number, have two slashes, divide by zero or are huge.
  testkit::write_text(file("not_json.json"), R"({"chapters": [)");
  testkit::write_text(file("latin1.json"), "{\"model\": \"caf\xe9\"}");
  testkit::write_text(file("array.json"), "[]");
  testkit::write_text(file("no_length.json"), R"({"chapters": 3})");
  testkit::write_text(file("infinite.json"), R"({"total_duration_sec": 1e400, "chapters": []})");
  testkit::write_text(file("not_xml.fcpxml"), "<fcpxml><spine>");
  testkit::write_text(file("bad_time.fcpxml"), R"(<fcpxml><chapter-marker start="abcs" value="a"/></fcpxml>)");
  testkit::write_text(file("two_slashes.fcpxml"), R"(<fcpxml><chapter-marker start="1/2/3s" value="a"/></fcpxml>)");
  testkit::write_text(file("zero_den.fcpxml"), R"(<fcpxml><chapter-marker start="5/0s" value="a"/></fcpxml>)");
  testkit::write_text(file("absurd.fcpxml"), R"(<fcpxml><chapter-marker start="1e300s" value="a"/></fcpxml>)");
  // The title is only spaces, so after trimming no titled chapter-marker is left; a plain marker
  // with a title does not count.
  testkit::write_text(file("blank.fcpxml"), R"(<fcpxml><chapter-marker start="1s" value="  "/><marker start="1s" value="m"/></fcpxml>)");
  // Entities nested so that the title would be gigabytes once expanded.
  std::string laughs = R"(<!DOCTYPE fcpxml [<!ENTITY l0 "lol">)";
  // Level i repeats level i − 1 ten times, so l9 stands for 10^9 copies of "lol", about three
  // billion bytes. The expected error names the internal DTD subset, so the document is refused
  // before anything expands.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  testkit::write_text(file("entities.fcpxml"),
                      laughs + R"(]><fcpxml><chapter-marker start="1s" value="&l9;"/></fcpxml>)");
  // Far over the size limit of a document, and taking no room.
  testkit::make_sparse_file(file("huge.fcpxml"), std::uintmax_t{100} << 30);
  testkit::make_sparse_file(file("huge.json"), std::uintmax_t{100} << 30);
  // Opening a FIFO to read it blocks until a writer appears; timed_out below catches a tool that
  // does this.
  testkit::make_fifo(file("fifo"));
  fs::create_directory(file("folder"));
  // Making a device node may not be allowed, so its two cases are added only when it worked.
  const bool device = testkit::make_null_device(file("null"));
  // These are checked after every case; the huge files and the refused FCPXML inputs are not in
  // the list.
  const testkit::UnchangedFiles untouched({file("chapters.json"), file("not_json.json"), file("latin1.json"),
                                           file("array.json"), file("no_length.json"), file("infinite.json"),
                                           file("fifo"), file("folder"), file("null")});
  // One run: two names in the scratch folder, the expected exit code, and the text the last stderr
  // line must begin with.
  struct Case {
    const char* name;
    std::string fcpxml;
    std::string chapters;
    int exit_code;
    std::string line_start;
  };
  // In these cases, exit 1 goes with the chapters document and exit 2 with the FCPXML, the zero
  // denominator aside; exit 3 means no titled marker. The order of checks shows too: the chapters
  // document must exist before the FCPXML is looked at, and the FCPXML must exist before the
  // document's shape is checked.
  std::vector<Case> cases = {
      {"both missing: the chapters document is checked first", "missing.fcpxml", "missing.json", 1,
       "[error] chapters.json 없음: " + file("missing.json").string()},
      {"chapters document not JSON", "edited.fcpxml", "not_json.json", 1, "[error] chapters.json 파싱 실패: "},
      {"chapters document not UTF-8", "edited.fcpxml", "latin1.json", 1, "[error] chapters.json 파싱 실패: UTF-8"},
      {"a FIFO as the chapters document", "edited.fcpxml", "fifo", 1,
       "[error] chapters.json 없음: " + file("fifo").string()},
      {"a folder as the chapters document", "edited.fcpxml", "folder", 1, "[error] chapters.json 없음: "},
      {"FCPXML missing", "missing.fcpxml", "chapters.json", 2,
       "[error] fcpxml 없음: " + file("missing.fcpxml").string()},
      {"a FIFO as the FCPXML", "fifo", "chapters.json", 2, "[error] fcpxml 없음: " + file("fifo").string()},
      {"FCPXML missing wins over a document that is no object", "missing.fcpxml", "array.json", 2,
       "[error] fcpxml 없음: "},
      {"FCPXML not XML", "not_xml.fcpxml", "chapters.json", 2, "[error] fcpxml 파싱 실패: "},
      {"FCPXML declaring entities", "entities.fcpxml", "chapters.json", 2,
       "[error] fcpxml 파싱 실패: " + file("entities.fcpxml").string() + ":1: 문서에 내부 DTD 부분집합이 있음"},
      {"FCPXML far over the size limit", "huge.fcpxml", "chapters.json", 2, "[error] fcpxml 파싱 실패: 문서가 너무 큼"},
      {"chapters document far over the size limit", "edited.fcpxml", "huge.json", 1,
       "[error] chapters.json 파싱 실패: 문서가 너무 큼"},
      {"a time that is no time", "bad_time.fcpxml", "chapters.json", 2, "[error] fcpxml 파싱 실패: "},
      {"a time with two slashes", "two_slashes.fcpxml", "chapters.json", 2, "[error] fcpxml 파싱 실패: "},
      {"an absurd time", "absurd.fcpxml", "chapters.json", 2, "[error] fcpxml 파싱 실패: 시간 값을 읽을 수 없다: "},
      // Readable text that names no number: any other failure.
      {"a zero denominator", "zero_den.fcpxml", "chapters.json", 1,
       "[error] 시간 값을 읽을 수 없다: <chapter-marker> start='5/0s' (분모가 0)"},
      {"no chapter marker with a title", "blank.fcpxml", "chapters.json", 3,
       "[error] fcpxml 안 chapter-marker 0개 — 분할 불가"},
      {"a document that is no object", "edited.fcpxml", "array.json", 1, "[error] "},
      {"chapters without a length", "edited.fcpxml", "no_length.json", 1, "[error] "},
      {"a number no double holds", "edited.fcpxml", "infinite.json", 1, "[error] chapters.json 파싱 실패: "},
  };
  if (device) {
    cases.push_back({"a device as the chapters document", "edited.fcpxml", "null", 1, "[error] chapters.json 없음: "});
    cases.push_back({"a device as the FCPXML", "null", "chapters.json", 2, "[error] fcpxml 없음: "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where it can apply, an address-space limit makes any attempt to read
    // a huge input whole fail the run instead of passing slowly.
    const std::vector<std::string> args = {"--fcpxml", file(c.fcpxml).string(), "--chapters-json",
                                           file(c.chapters).string()};
    // 1 << 30 is 1 GiB of address space, a hundredth of either sparse file; without that limit the
    // same flags go through extract.
    const auto r = testkit::address_space_limit_applies()
                       ? testkit::run_tool_limited(TOOL, args, std::uintmax_t{1} << 30)
                       : extract(file(c.fcpxml), file(c.chapters));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Failures after the extraction follow its listing; the error is last.
    const auto lines = testkit::lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // rfind from position 0 tests for a prefix: it returns 0 only when the last line begins with
    // line_start.
    EXPECT_EQ(lines.back().rfind(c.line_start, 0), 0u) << lines.back();
    EXPECT_EQ(r.out, "");
    // Passing the case name makes a failure show which run touched a file.
    untouched.expect_unchanged(c.name);
  }
  // A missing --chapters-json is a usage error with exit 2, and the message names that flag.
  const auto usage = run(TOOL, {"--fcpxml", file("edited.fcpxml").string()});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("--chapters-json"), std::string::npos);
  // Help goes to stdout with exit 0, unlike every refusal above.
  const auto help = run(TOOL, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("fcpxml chapter-marker → chapters.json chapters array 갱신"), std::string::npos);
  EXPECT_NE(help.out.find("기존 chapters.json 경로 (in-place 갱신)"), std::string::npos);
  EXPECT_NE(help.out.find("입력 fcpxml 경로"), std::string::npos);
}

TEST_F(ExtractChapterMarkersCli, TheRewriteReplacesTheDocumentWholeAndKeepsItsMode) {
  // A second name for the old document: a rewrite in place would change
  // it too, a new file renamed over the old one does not.
  fs::create_hard_link(file("chapters.json"), file("before.json"));
  // Owner read and write only; the file that replaces the document must carry this mode for the
  // last check to pass.
  fs::permissions(file("chapters.json"), fs::perms::owner_read | fs::perms::owner_write);
  const auto r = extract(file("edited.fcpxml"), file("chapters.json"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // before.json still holds the old bytes, so nothing was written into the old file.
  EXPECT_EQ(testkit::read_text(file("before.json")), CHAPTERS);
  EXPECT_EQ(core::read_json_file(file("chapters.json"))["chapter_count"], 3);
  EXPECT_EQ(fs::status(file("chapters.json")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Four entries: chapters.json, before.json, edited.fcpxml and home. A temporary file left behind
  // would make five.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch()), fs::directory_iterator()), 4);  // + edited, home
}

TEST_F(ExtractChapterMarkersCli, ADocumentReachedThroughALinkIsRewrittenWhereItLies) {
  fs::create_directory(file("shared"));
  fs::rename(file("chapters.json"), file("shared/chapters.json"));
  // chapters.json becomes a symlink to the real document in shared.
  fs::create_symlink(file("shared/chapters.json"), file("chapters.json"));
  const auto r = extract(file("edited.fcpxml"), file("chapters.json"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The link survives; only its target was replaced.
  EXPECT_TRUE(fs::is_symlink(file("chapters.json")));
  EXPECT_EQ(core::read_json_file(file("shared/chapters.json"))["chapter_count"], 3);
  // Nothing is left beside it: the rewrite went through a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(file("shared")), fs::directory_iterator()), 1);
}

TEST_F(ExtractChapterMarkersCli, RoundTripWithChapterExports) {
  // A clip at offset 0 with start 0: chapter_exports counts from its
  // in-point, the extraction from the timeline's start; they agree to the
  // extraction's three decimals.
  testkit::write_text(file("single.fcpxml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="1001/30000s"/>
    <asset id="r2" start="0s" duration="600s"><media-rep kind="original-media" src="file:///m/talk.mov"/></asset>
  </resources>
  <library><event name="e"><project name="p">
    <sequence format="r1" duration="18018000/30000s" tcStart="0s">
      <spine>
        <asset-clip ref="r2" offset="0s" start="0s" duration="18018000/30000s">
          <chapter-marker start="0s" duration="1001/30000s" value="하나"/>
          <chapter-marker start="1002001/30000s" duration="1001/30000s" value="둘"/>
          <chapter-marker start="4504500/30000s" duration="1001/30000s" value="셋"/>
          <chapter-marker start="12345679/30000s" duration="1001/30000s" value="넷"/>
        </asset-clip>
      </spine>
    </sequence>
  </project></event></library>
</fcpxml>
)");
  // chapter_exports writes round.json from the same FCPXML, and the extraction then rewrites that
  // file in place.
  const auto exported = run("chapter_exports", {"--fcpxml", file("single.fcpxml").string(), "--emit", "chapters",
                                                "--chapters-json-out", file("round.json").string()});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const core::Json before = core::read_json_file(file("round.json"));
  const auto r = extract(file("single.fcpxml"), file("round.json"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const core::Json after = core::read_json_file(file("round.json"));
  // Same count, same titles and starts within rounding means the extraction gives back what the
  // export wrote.
  ASSERT_EQ(after["chapters"].size(), before["chapters"].size());
  EXPECT_EQ(after["chapter_count"], before["chapter_count"]);
  for (std::size_t i = 0; i < before["chapters"].size(); ++i) {
    SCOPED_TRACE(i);
    // A start such as 12345679/30000 s = 411.5226333 s comes back as 411.523. Three decimals leave
    // an error of at most 0.0005, which is this bound.
    EXPECT_NEAR(after["chapters"][i]["start_sec"].get<double>(), before["chapters"][i]["start_sec"].get<double>(), 0.0005);
    EXPECT_EQ(after["chapters"][i]["title"], before["chapters"][i]["title"]);
  }
  // Keys the extraction does not write survive it: the source path taken from the media-rep file
  // URL, and the model name.
  EXPECT_EQ(after["source_video_path"], "/m/talk.mov");
  EXPECT_EQ(after["model"], "marker-cold-start");
}

}  // namespace
