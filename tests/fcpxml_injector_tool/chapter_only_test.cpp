// The chapter-only mode end to end: one chapter marker per usable chapter
// of the chapters document, on the clip under its start, in that clip's own
// time; the storyline's old markers make way; nothing else changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

class ChapterOnly : public ToolTest {
 protected:
  fs::path out() const { return file("out/chapters.fcpxml"); }
  ToolRun chapters(const fs::path& source, const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out().string(), "--mode",
                                     "chapter_only"};
    args.insert(args.end(), more.begin(), more.end());
    return run_injector(args, home());
  }
};

// Traces the chapters document through every skip rule and lands the usable entries. Seven are
// placed and seven skipped; only four skips are logged, while null, "nan" and "-inf" starts drop
// silently.
TEST_F(ChapterOnly, ChaptersLandOnTheClipUnderTheirStart) {
  // 25 fps from tcStart one hour: intro [0, 10) s from media 5 s, an empty
  // gap, panel [12, 20) from 20 s, the interview compound clip [20, 30)
  // whose own time starts at 30 s, a b-roll gap [30, 35), outro [35, 40).
  const fs::path source = fx("export_25_tc1h.fcpxml");
  // A numeric string start ("15") is read as a number, a blank title becomes "Chapter", and the
  // entry without start_sec lands at 0 beside "인사". A null start_sec is skipped instead.
  const fs::path doc = file("chapters.json");
  testkit::write_text(doc, R"({"source_video_path": "/x.mov", "chapter_count": 14, "chapters": [
      {"start_sec": 0, "end_sec": 11, "title": "  인사 "},
      {"start_sec": 11, "title": "틈"},
      {"start_sec": "15", "title": "패널"},
      {"start_sec": 25.0, "title": "   "},
      {"start_sec": 32, "title": "비롤"},
      {"start_sec": 40, "title": "끝"},
      {"start_sec": 39.96, "title": "마지막"},
      {"start_sec": -0.04, "title": null},
      {"start_sec": null, "title": "없음"},
      {"start_sec": "nan", "title": "숫자 아님"},
      {"start_sec": "-inf", "title": "무한"},
      {"start_sec": 1e300, "title": "먼 곳"},
      {"start_sec": 15, "title": "패널 2"},
      {"title": "처음"}]})");
  const ToolRun r = chapters(source, {"--chapters", doc.string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  // The first line names the mode and the clip kind; the skip lines and the summary follow it
  // directly.
  EXPECT_EQ(r.lines[0], "[input] mode=chapter_only, clip_kind=mixed");
  // Skip lines come in document order and show a title only by its length in characters: "먼 곳" is
  // 3, and the null title's fallback "Chapter" is 7. Start 40 is out of range because the sequence
  // lasts 40 s, so 39.96, its last frame, still lands. 11 s (frame 275) falls in the empty gap,
  // which has no clip to carry it.
  const std::vector<std::string> lines = {
      "[chapter_only] skip unmapped offset_frames=275 title=[len=1]",
      "[chapter_only] skip out-of-range start_sec=40.0 title=[len=1]",
      "[chapter_only] skip out-of-range start_sec=-0.04 title=[len=7]",
      "[chapter_only] skip out-of-range start_sec=1e+300 title=[len=3]",
      "[chapter_only] kind=mixed, 주입=7, 스킵=7, 기존마커제거=0",
  };
  // Guards the slice below against reading past the lines actually printed.
  ASSERT_GE(r.lines.size(), 1 + lines.size());
  EXPECT_EQ(std::vector<std::string>(r.lines.begin() + 1, r.lines.begin() + 1 + lines.size()), lines);
  expect_selfcheck_pass(r);
  expect_editor_ready(out(), source, "Lecture", "chapters");

  const Timeline after(out());
  struct Placed {
    std::string clip, start, value;
    bool operator==(const Placed&) const = default;
  };
  std::vector<Placed> placed;
  for (xmlNode* clip : after.clips())
    for (xmlNode* m : children(clip, "chapter-marker")) {
      placed.push_back({attr(clip, "name"), attr(m, "start"), attr(m, "value")});
      // The attribute order is checked exactly, not just the set of attributes.
      EXPECT_EQ(core::attr_names(m), (std::vector<std::string>{"start", "duration", "value", "posterOffset"}));
      // Every injected chapter marker lasts one second (2500/2500s), not one frame.
      EXPECT_EQ(attr(m, "duration"), "2500/2500s");
      EXPECT_EQ(attr(m, "posterOffset"), "0s");
    }
  // Starts are in each clip's own time. 15 s on panel [12, 20) from media 20 s gives 23 s, which
  // is 57500/2500s. 25 s on the compound clip whose own time starts at 30 s gives 35 s. 39.96 s on
  // outro gives 162400/2500s. Two chapters with the same start both stay.
  const std::vector<Placed> want = {
      {"intro", "12500/2500s", "인사"},      {"intro", "12500/2500s", "처음"},
      {"panel", "57500/2500s", "패널"},      {"panel", "57500/2500s", "패널 2"},
      {"interview", "87500/2500s", "Chapter"}, {"Gap", "9005000/2500s", "비롤"},
      {"outro", "162400/2500s", "마지막"}};
  // Equal sizes plus each of the seven distinct wants being found means the placed set is exactly
  // these, in any order.
  ASSERT_EQ(placed.size(), want.size());
  for (const Placed& w : want) EXPECT_NE(std::find(placed.begin(), placed.end(), w), placed.end()) << w.value;
  // Nothing else moved.
  EXPECT_EQ(after.clips().size(), Timeline(source).clips().size());
  // The sequence length is untouched.
  EXPECT_EQ(attr(after.sequence, "duration"), "40s");
}

// The edits splice a connected asset clip with a marker and a chapter marker, a connected
// container "nested" with a marker, a chapter marker on a title, and a marker "goes" into the
// 29.97 fixture by text replacement.
TEST_F(ChapterOnly, TheStorylinesOwnMarkersMakeWay) {
  // Markers on the spine clips and on a compound clip inside one go; those
  // on a connected clip and a connected title stay, chapter markers too.
  const fs::path source = file("marked.fcpxml");
  testkit::write_text(
      source,
      replaced(
          testkit::read_text(fx("tool_2997_ndf.fcpxml")),
          {{"<adjust-volume amount=\"2dB\"/>",
            "<adjust-volume amount=\"2dB\"/>\n<asset-clip ref=\"r2\" lane=\"2\" offset=\"330330/30000s\" "
            "name=\"insert\" start=\"0s\" duration=\"30030/30000s\"><marker start=\"0s\" "
            "duration=\"1001/30000s\" value=\"stays\"/><chapter-marker start=\"1001/30000s\" "
            "duration=\"1001/30000s\" value=\"earlier chapter\" posterOffset=\"0s\"/></asset-clip>\n<clip lane=\"3\" "
            "offset=\"330330/30000s\" name=\"nested\" duration=\"30030/30000s\"><video ref=\"r2\" "
            "offset=\"0s\" start=\"0s\" duration=\"30030/30000s\"/><marker start=\"0s\" "
            "duration=\"1001/30000s\" value=\"nested goes\"/></clip>"},
           {"</text-style-def>\n                            </title>",
            "</text-style-def>\n<chapter-marker start=\"108108000/30000s\" duration=\"1001/30000s\" "
            "value=\"title chapter\" posterOffset=\"0s\"/></title>"},
           {"</video>\n                        </clip>",
            "</video>\n<marker start=\"90090/30000s\" duration=\"1001/30000s\" value=\"goes\"/>\n</clip>"}}));
  // The spliced text must still be a valid 1.11 document, or the test would be measuring a broken
  // input.
  ASSERT_EQ(testkit::fcpxml_dtd_errors(source, "1.11"), "");
  const fs::path doc = file("chapters.json");
  testkit::write_text(doc, R"({"chapters": [{"start_sec": 10, "title": "둘째"}, {"start_sec": 20, "title": "셋째"}]})");
  const ToolRun r = chapters(source, {"--chapters", doc.string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  // Two chapters are placed, none skipped, and three existing markers are removed.
  EXPECT_TRUE(r.has_line("[chapter_only] kind=mixed, 주입=2, 스킵=0, 기존마커제거=3")) << r.result.err;
  expect_selfcheck_pass(r);
  // The comparison is against the untouched fixture, so only the marker changes may differ from
  // it.
  expect_editor_ready(out(), fx("tool_2997_ndf.fcpxml"), "Lecture 3", "chapters");
  const Timeline after(out());
  std::vector<std::string> left;
  // Searches every depth below the spine, so a marker left on any nested item would show here.
  for (xmlNode* m : core::descendants(after.spine, "marker")) left.push_back(attr(m, "value"));
  EXPECT_EQ(left, std::vector<std::string>{"stays"});
  std::vector<std::string> chapters_left;
  for (xmlNode* m : core::descendants(after.spine, "chapter-marker")) chapters_left.push_back(attr(m, "value"));
  // Sorted because only which chapter markers remain matters, not their order across clips.
  std::sort(chapters_left.begin(), chapters_left.end());
  EXPECT_EQ(chapters_left, (std::vector<std::string>{"earlier chapter", "title chapter", "둘째", "셋째"}));
  // 10 s on the board clip, whose media starts at 10 s: 20 s of its own
  // time; 20 s on the compound clip, whose own time starts at 2 s.
  const std::vector<xmlNode*> board_markers = children(after.clips()[0], "chapter-marker");
  ASSERT_EQ(board_markers.size(), 1u);
  EXPECT_EQ(attr(board_markers[0], "start"), "600600/30000s");
  const std::vector<xmlNode*> compound_markers = children(after.clips()[1], "chapter-marker");
  ASSERT_EQ(compound_markers.size(), 1u);
  // 209209/30000s is 209 frames in the compound clip's own time.
  EXPECT_EQ(attr(compound_markers[0], "start"), "209209/30000s");
}

// Each unusable chapters input stops the run with exactly one error line and no output file. Exit
// code 2 marks a constraint violation (missing file, no chapters, or a missing "chapters" key).
// Exit code 1 marks a missing option or an unreadable document.
TEST_F(ChapterOnly, ADocumentItCannotUseIsRefused) {
  // Writes `text` under `name` and returns its path for use as the --chapters argument.
  auto doc = [&](const std::string& name, const std::string& text) {
    const fs::path p = file(name);
    testkit::write_text(p, text);
    return p.string();
  };
  const fs::path missing = file("missing.json");
  const fs::path folder = file("folder");
  fs::create_directories(folder);
  // Opening a FIFO for reading blocks until a writer appears, so this case checks the tool rejects
  // it rather than waiting.
  const fs::path fifo = file("fifo");
  testkit::make_fifo(fifo);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string line;  // the last line's start
  };
  const std::vector<Case> cases = {
      {{}, 1, "[error] chapter_only 모드는 --chapters 옵션이 필요하다"},
      {{"--chapters", missing.string()}, 2, "[ConstraintViolation] [chaptersFileMissing] chapters JSON 없음: " + missing.string()},
      {{"--chapters", doc("empty_list.json", R"({"chapters": []})")}, 2, "[ConstraintViolation] [noChapters] chapters 가 비어있다"},
      {{"--chapters", doc("empty_object.json", R"({"chapters": {}})")}, 2, "[ConstraintViolation] [noChapters] chapters 가 비어있다"},
      {{"--chapters", doc("none.json", R"({"model": "x"})")}, 2, "[ConstraintViolation] [noChapters] chapters 가 비어있다"},
      {{"--chapters", doc("not_json.json", "chapters")}, 1, "[error] "},
      {{"--chapters", doc("not_list.json", R"({"chapters": "1장"})")}, 1, "[error] "},
      {{"--chapters", doc("not_object.json", R"({"chapters": [3]})")}, 1, "[error] "},
      {{"--chapters", doc("title_number.json", R"({"chapters": [{"start_sec": 1, "title": 5}]})")}, 1, "[error] "},
      {{"--chapters", doc("title_control.json", "{\"chapters\": [{\"start_sec\": 1, \"title\": \"\\u0007\"}]}")}, 1,
       "[error] "},
      {{"--chapters", folder.string()}, 1, "[error] "},
      {{"--chapters", fifo.string()}, 1, "[error] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The 30 s limit catches a run that hangs, for example on the FIFO.
    const auto began = std::chrono::steady_clock::now();
    const ToolRun r = chapters(fx("export_25_tc1h.fcpxml"), c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    // Exactly two lines: the input line, then the refusal.
    ASSERT_EQ(r.lines.size(), 2u) << r.result.err;
    // rfind at position 0 is a prefix test, since some lines end with text the test does not pin
    // down.
    EXPECT_EQ(r.lines[1].rfind(c.line, 0), 0u) << r.lines[1];
    // A refused run must not leave a partial output behind.
    EXPECT_FALSE(fs::exists(out()));
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
