// chapter_exports run as the helper application runs it: written files to
// the byte, lines, exit codes and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/xml.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"
#include "timeline_text.hpp"

namespace {

namespace core = quillomark::core;
namespace testkit = quillomark::testkit;
namespace fs = std::filesystem;
using quillomark::chapter_exports::test::chapter_marker;
using quillomark::chapter_exports::test::timeline_text;
using quillomark::chapter_exports::test::TimelineSpec;
using testkit::names_in;

// The tool name handed to run and to run_tool_limited.
const char* TOOL = "chapter_exports";

class ChapterExportsCli : public testkit::ToolTest {
 protected:
  // Writes a timeline into the scratch folder.
  fs::path timeline(const TimelineSpec& spec, const std::string& name = "export.fcpxml") const {
    // A later call with the same name overwrites the earlier file; the returned path goes straight
    // to --fcpxml.
    testkit::write_text(file(name), timeline_text(spec));
    return file(name);
  }
  core::ProcessResult chexp(const std::vector<std::string>& args) const { return run(TOOL, args); }
  // Runs every product of one timeline into <scratch>/out and chapters.json.
  core::ProcessResult export_all(const fs::path& source, const std::vector<std::string>& more = {}) const {
    // The extra arguments go after the fixed ones, which is how tests add --transcript.
    std::vector<std::string> args{"--fcpxml", source.string(), "--output-dir", file("out").string(),
                                  "--chapters-json-out", file("chapters.json").string(), "--emit", "chapters,srt,fcpxml"};
    args.insert(args.end(), more.begin(), more.end());
    return chexp(args);
  }
  // Reads the document that export_all asks for at the scratch root, not inside out.
  core::Json chapters() const { return core::read_json_file(file("chapters.json")); }
};

TEST_F(ChapterExportsCli, ExportsEveryProductOfALecture) {
  const fs::path source = testkit::fixture("chapters/lecture.fcpxml");
  const fs::path transcript = testkit::fixture("chapters/lecture_transcript.json");
  const testkit::UnchangedFiles inputs({source, transcript});
  const auto r = export_all(source, {"--transcript", transcript.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Standard output stays empty; every report goes to standard error, and the three lines must
  // match exactly and in order.
  EXPECT_EQ(testkit::lines_of(r.err),
            (std::vector<std::string>{"[chexp] 첫 챕터 길이 1.20s <= 1.5s — 리드 조각 스킵",
                                      "[chexp] chapters.json 생성: 4개 (total=600.6s)",
                                      "[chexp] 동봉 완료: srt=3 fcpxml=4 -> " + file("out").string()}));
  const fs::path expected = testkit::fixture("chapters/lecture_expected");
  EXPECT_EQ(testkit::read_text(file("chapters.json")), testkit::read_text(expected / "chapters.json"));
  std::vector<std::string> want = names_in(expected);
  // chapters.json is written outside out, so it is dropped from the names expected there.
  want.erase(std::find(want.begin(), want.end(), "chapters.json"));
  ASSERT_EQ(names_in(file("out")), want);
  for (const std::string& name : want) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testkit::read_text(file("out") / name), testkit::read_text(expected / name));
    if (fs::path(name).extension() == ".fcpxml") {
      // Every written timeline must also pass the 1.14 DTD.
      EXPECT_EQ(testkit::fcpxml_dtd_errors(file("out") / name, "1.14"), "");
    }
  }
  // The fixture and transcript must be unchanged by the run.
  inputs.expect_unchanged();

  // A second run into the same folder replaces what the first wrote.
  testkit::write_text(file("out") / want[0], "old");
  ASSERT_EQ(export_all(source, {"--transcript", transcript.string()}).exit_code, 0);
  // Only want[0] was overwritten with "old"; it must come back byte-equal to the expected file.
  EXPECT_EQ(testkit::read_text(file("out") / want[0]), testkit::read_text(expected / want[0]));
}

// Only the times the chapters are made of are read: the clip's start and
// duration, the frame, each marker's start and the offset and start of
// what holds it. Any other time (the clip's offset, the sequence's
// duration, a title's duration) is not, and one there that cannot be read
// changes nothing.
TEST_F(ChapterExportsCli, ATimeTheChaptersAreNotMadeOfIsNotRead) {
  std::string text = testkit::read_text(testkit::fixture("chapters/lecture.fcpxml"));
  // Three times outside the chapter calculation are made unreadable: a division by zero, 1e308 and
  // 0/0.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"(offset="0s" name="강의 01")", R"(offset="1/0s" name="강의 01")"},
           {R"(<sequence format="r1" duration="18018000/30000s")", R"(<sequence format="r1" duration="1e308s")"},
           {R"(name="Round 3 card" start="108108000/30000s" duration="150150/30000s")",
            R"(name="Round 3 card" start="108108000/30000s" duration="0/0s")"}}) {
    // Each fragment is required to exist first, so a changed fixture fails here rather than
    // silently testing nothing.
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  }
  testkit::write_text(file("odd times.fcpxml"), text);
  const auto r = chexp({"--fcpxml", file("odd times.fcpxml").string(), "--chapters-json-out",
                        file("chapters.json").string(), "--emit", "chapters"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The chapters document must equal the one from the unedited fixture byte for byte.
  EXPECT_EQ(testkit::read_text(file("chapters.json")),
            testkit::read_text(testkit::fixture("chapters/lecture_expected/chapters.json")));
}

TEST_F(ChapterExportsCli, AClipOnMediaTimecodeGivesTimelinesOfItsOwnPicture) {
  TimelineSpec spec;
  // The clip starts at 3600s on 25 fps media. Chapters are measured from that start (0 and 60),
  // while each chapter timeline keeps media time: 3600/1s for 60s, then 3660/1s for the remaining
  // 240s up to 3900s.
  spec.frame_duration = R"(frameDuration="1/25s")";
  spec.clip_attrs = R"(offset="0s" start="3600s" duration="300s")";
  spec.clip_children = chapter_marker("3600s", "one") + chapter_marker("3660s", "two");
  const auto r = export_all(timeline(spec));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const core::Json doc = chapters();
  // one_line style makes the whole chapter array comparable as one string.
  EXPECT_EQ(core::dump_json(doc["chapters"], {core::JsonStyle::one_line}),
            R"([{"start_sec": 0.0, "end_sec": 60.0, "title": "one"}, {"start_sec": 60.0, "end_sec": 300.0, "title": "two"}])");
  for (const auto& [name, start, duration] :
       {std::tuple{"01_one.fcpxml", "3600/1s", "60/1s"}, std::tuple{"02_two.fcpxml", "3660/1s", "240/1s"}}) {
    SCOPED_TRACE(name);
    const core::XmlDocPtr sub = core::parse_xml_file(file("out") / name);
    xmlNode* clip = core::first_descendant(core::root_element(sub.get()), "asset-clip");
    EXPECT_EQ(core::get_attr(clip, "start"), start);
    EXPECT_EQ(core::get_attr(clip, "duration"), duration);
    EXPECT_EQ(testkit::fcpxml_dtd_errors(file("out") / name, "1.14"), "");
  }
}

TEST_F(ChapterExportsCli, MarkersOutsideTheClipAreClampedIntoIt) {
  TimelineSpec spec;
  spec.clip_attrs = R"(offset="0s" start="100s" duration="60s")";
  // In the clip's own time: 40 s and 70 s lie before its start, 200 s and
  // 210 s after its end.
  spec.clip_children = chapter_marker("40s", "before") + chapter_marker("70s", "also before") +
                       chapter_marker("130s", "inside") + chapter_marker("200s", "after") +
                       chapter_marker("210s", "after too");
  // The transcript path names no file, so no SRT is written (srt=0) and the run still succeeds.
  const auto r = export_all(timeline(spec), {"--transcript", file("none.json").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // before and also before both clamp to the clip start, giving a 0.00s first piece that is
  // skipped as the lead. The two markers past 160s clamp to the end with no length and are counted
  // as two excluded. That leaves 0–30 and 30–60, for a total of 60.0.
  EXPECT_EQ(testkit::lines_of(r.err),
            (std::vector<std::string>{"[chexp] 첫 챕터 길이 0.00s <= 1.5s — 리드 조각 스킵",
                                      "[chexp] 클립 밖이거나 길이 없는 챕터 2개 제외",
                                      "[chexp] chapters.json 생성: 2개 (total=60.0s)",
                                      "[chexp] 동봉 완료: srt=0 fcpxml=2 -> " + file("out").string()}));
  EXPECT_EQ(core::dump_json(chapters()["chapters"], {core::JsonStyle::one_line}),
            R"([{"start_sec": 0.0, "end_sec": 30.0, "title": "also before"}, )"
            R"({"start_sec": 30.0, "end_sec": 60.0, "title": "inside"}])");
  EXPECT_EQ(names_in(file("out")), (std::vector<std::string>{"01_also_before.fcpxml", "02_inside.fcpxml"}));
  for (const std::string& name : names_in(file("out"))) {
    const core::XmlDocPtr sub = core::parse_xml_file(file("out") / name);
    xmlNode* clip = core::first_descendant(core::root_element(sub.get()), "asset-clip");
    EXPECT_NE(core::get_attr(clip, "duration"), "0s") << name;
    // value() assumes the attribute is present; a leading '-' would mean a negative duration.
    EXPECT_EQ(core::get_attr(clip, "duration").value().front() == '-', false) << name;
  }

  // With every marker beyond the end there is nothing to split on.
  spec.clip_children = chapter_marker("200s", "after");
  // Removed first so that its absence shows the refused run wrote nothing.
  fs::remove(file("chapters.json"));
  const auto none = export_all(timeline(spec));
  // Exit 3 is the no-markers refusal, and its line comes last.
  EXPECT_EQ(none.exit_code, 3) << none.err;
  EXPECT_EQ(testkit::lines_of(none.err).back(), "[chexp] chapter-marker 0개 — 분할 불가");
  EXPECT_FALSE(fs::exists(file("chapters.json")));
}

TEST_F(ChapterExportsCli, AChapterShorterThanAFrameGetsNoTimeline) {
  TimelineSpec spec;
  // Chapter b spans 10.02–10.03s, 0.01s, which is less than one frame.
  spec.clip_children = chapter_marker("0s", "a") + chapter_marker("10.02s", "b") + chapter_marker("10.03s", "c");
  const auto r = export_all(timeline(spec));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // b still counts in chapters.json; only its timeline is left out, and the numbering keeps 03 for
  // c instead of closing the gap.
  EXPECT_EQ(chapters()["chapter_count"], 3);
  EXPECT_EQ(names_in(file("out")), (std::vector<std::string>{"01_a.fcpxml", "03_c.fcpxml"}));
  EXPECT_NE(r.err.find("[chexp] 챕터 2 한 프레임 미만 — 타임라인 생략"), std::string::npos) << r.err;
}

// Titles long in characters or in bytes still give every chapter its
// files: sixty four-byte characters make a name of 250 bytes, which fits.
TEST_F(ChapterExportsCli, LongTitlesGiveEveryChapterItsFiles) {
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // U+1F3AC takes four bytes in UTF-8, and each Hangul syllable used below takes three.
  const std::string emoji = "\U0001F3AC";
  TimelineSpec spec;
  spec.clip_children = chapter_marker("0s", repeat(emoji, 60)) + chapter_marker("10s", repeat(emoji, 80)) +
                       chapter_marker("20s", repeat("가", 200)) + chapter_marker("30s", "end");
  // One segment inside each chapter, so every chapter gets an SRT as well as a timeline.
  testkit::write_text(file("transcript.json"), R"({"segments": [{"start": 1, "end": 2, "text": "a"},
    {"start": 11, "end": 12, "text": "b"}, {"start": 21, "end": 22, "text": "c"}, {"start": 31, "end": 32, "text": "d"}]})");
  const auto r = export_all(timeline(spec), {"--transcript", file("transcript.json").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Stems keep at most 60 characters of the title whatever their byte width. The 80-emoji title is
  // cut like the 60-emoji one, and the 200-syllable title becomes 60 syllables.
  const std::vector<std::string> stems = {"01_" + repeat(emoji, 60), "02_" + repeat(emoji, 60),
                                          "03_" + repeat("가", 60), "04_end"};
  std::vector<std::string> want;
  for (const std::string& stem : stems) {
    want.push_back(stem + ".fcpxml");
    want.push_back(stem + ".srt");
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(file("out")), want);
  EXPECT_EQ(testkit::lines_of(r.err).back(), "[chexp] 동봉 완료: srt=4 fcpxml=4 -> " + file("out").string());
}

TEST_F(ChapterExportsCli, EmitSetsAndTheGate) {
  TimelineSpec with;
  with.clip_children = chapter_marker("0s", "a") + chapter_marker("1.5s", "b");
  TimelineSpec without;
  // A plain marker, not a chapter-marker, so the chapter count is zero.
  without.clip_children = R"(<marker start="1s" duration="1s" value="m"/>)";
  TimelineSpec two_clips;
  two_clips.clip_children = chapter_marker("0s", "a");
  // A gap after the clip puts two items in lane 0, which the single-clip check refuses with exit
  // 4.
  two_clips.spine_extra = R"(<gap offset="600s" duration="10s"/>)";
  const fs::path marked = timeline(with, "with.fcpxml");
  const fs::path unmarked = timeline(without, "without.fcpxml");
  const fs::path split = timeline(two_clips, "two.fcpxml");
  // Unclosed elements, so parsing fails and reports file and line.
  testkit::write_text(file("broken.fcpxml"), "<fcpxml><spine>");
  // Real exports: a compound clip's own storyline in the resources, ahead
  // of a project of one clip and of a project of two items.
  const fs::path behind_one = testkit::fixture("chapters/compound_one_clip.fcpxml");
  const fs::path behind_two = testkit::fixture("chapters/compound_two_items.fcpxml");
  // The fixtures are checked against the 1.11 DTD so they stay real exports.
  for (const fs::path& f : {behind_one, behind_two}) EXPECT_EQ(testkit::fcpxml_dtd_errors(f, "1.11"), "") << f;

  struct Case {
    const char* name;
    fs::path source;
    std::string emit;
    int exit_code;
    std::vector<std::string> lines;
  };
  // The second marker sits at 1.5s, exactly the threshold, so the lead piece is skipped. This line
  // appears whenever chapters are worked out, even when no product is emitted.
  const std::string lead = "[chexp] 첫 챕터 길이 1.50s <= 1.5s — 리드 조각 스킵";
  // One case a row, as the table reads.
  // clang-format off
  const Case cases[] = {
      {"validate", marked, "validate", 0, {"[chexp] validate: 단일클립 OK"}},
      {"validate with blanks and a trailing comma", marked, " validate , ", 0, {"[chexp] validate: 단일클립 OK"}},
      {"validate twice", unmarked, "validate,validate", 0, {"[chexp] validate: 단일클립 OK (마커 없음 — 검사 제외)"}},
      {"validate and chapters without markers", unmarked, "validate,chapters", 3, {"[chexp] chapter-marker 0개 — 분할 불가"}},
      {"validate: not a single clip", split, "validate", 4, {"[chexp] 단일클립 아님: lane0 요소 2개 tags=['asset-clip', 'gap']"}},
      {"chapters: not a single clip", split, "chapters", 4, {"[chexp] 단일클립 아님: lane0 요소 2개 tags=['asset-clip', 'gap']"}},
      {"validate: the project's one clip behind a compound", behind_one, "validate", 0, {"[chexp] validate: 단일클립 OK"}},
      {"chapters: the project's two items behind a compound", behind_two, "chapters", 4,
       {"[chexp] 단일클립 아님: lane0 요소 2개 tags=['asset-clip', 'ref-clip']"}},
      {"no products: a lone comma", marked, ",", 0, {lead}},
      {"an unknown word", marked, "videos", 0, {lead}},
      {"no chapter markers", unmarked, "srt,fcpxml", 3, {"[chexp] chapter-marker 0개 — 분할 불가"}},
      {"chapters without --chapters-json-out", marked, "chapters", 2, {lead, "[chexp] --chapters-json-out 필요"}},
      {"timelines without --output-dir", marked, "fcpxml", 2, {lead, "[chexp] --output-dir 필요"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No output options are passed, so a product that needs a path stops with exit 2 after the
    // lead line. Blank, repeated, empty and unknown words in --emit are tolerated.
    const auto r = chexp({"--fcpxml", c.source.string(), "--emit", c.emit});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(testkit::lines_of(r.err), c.lines);
    EXPECT_EQ(r.out, "");
  }
  const auto broken = chexp({"--fcpxml", file("broken.fcpxml").string(), "--emit", "validate"});
  EXPECT_EQ(broken.exit_code, 2);
  EXPECT_EQ(broken.err.rfind("[chexp] 파싱 실패: " + file("broken.fcpxml").string() + ":1: ", 0), 0u) << broken.err;

  // The chapters document is written before the folder is asked for, and stays.
  const auto half = chexp({"--fcpxml", marked.string(), "--emit", "chapters,srt", "--chapters-json-out",
                           file("deep/er/chapters.json").string()});
  EXPECT_EQ(half.exit_code, 2);
  EXPECT_EQ(testkit::lines_of(half.err).back(), "[chexp] --output-dir 필요");
  EXPECT_EQ(core::read_json_file(file("deep/er/chapters.json"))["chapter_count"], 1);

  // Without --fcpxml the run stops at usage with exit 2 and names the option.
  const auto usage = chexp({"--emit", "validate"});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("--fcpxml"), std::string::npos);
}

// Only the chapter timelines are cut on frames: a sequence format without
// a (positive) frame duration refuses them, before anything is written,
// and nothing else.
TEST_F(ChapterExportsCli, AFormatWithoutAFrameDurationRefusesOnlyTimelines) {
  TimelineSpec none;
  // An empty string leaves the format without any frameDuration attribute.
  none.frame_duration = "";
  none.clip_children = chapter_marker("0s", "a") + chapter_marker("10s", "b");
  TimelineSpec zero = none;
  zero.frame_duration = R"(frameDuration="0/25s")";
  const fs::path without = timeline(none, "without.fcpxml");
  const fs::path zeroed = timeline(zero, "zero.fcpxml");
  const fs::path transcript = file("transcript.json");
  testkit::write_text(transcript, R"({"segments": [{"start": 1.0, "end": 2.0, "text": "안녕"}]})");
  struct Case {
    fs::path source;
    std::string emit;
    int exit_code;
    std::string last_line;
    std::vector<std::string> written;  // in the output folder
    bool chapters_written;
  };
  const std::string out = file("out").string();
  // Chapters and subtitles need no frame and still succeed. A run asking for timelines stops with
  // exit 2 and writes neither chapters.json nor subtitles, even when those come first in --emit.
  const Case cases[] = {
      {without, "validate", 0, "[chexp] validate: 단일클립 OK", {}, false},
      {without, "chapters", 0, "[chexp] chapters.json 생성: 2개 (total=600.0s)", {}, true},
      {without, "srt", 0, "[chexp] 동봉 완료: srt=1 fcpxml=0 -> " + out, {"01_a.srt"}, false},
      {without, "fcpxml", 2, "[chexp] 파싱 실패: format r1의 frameDuration 없음", {}, false},
      {without, "chapters,srt,fcpxml", 2, "[chexp] 파싱 실패: format r1의 frameDuration 없음", {}, false},
      {zeroed, "validate", 0, "[chexp] validate: 단일클립 OK", {}, false},
      {zeroed, "chapters,srt", 0, "[chexp] 동봉 완료: srt=1 fcpxml=0 -> " + out, {"01_a.srt"}, true},
      {zeroed, "fcpxml", 2, "[chexp] 파싱 실패: frameDuration이 0 이하: '0/25s'", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.filename().string() + " " + c.emit);
    // Each case starts with no output folder and no chapters document, so what exists afterwards
    // came from that run.
    fs::remove_all(file("out"));
    fs::remove(file("chapters.json"));
    const auto r = chexp({"--fcpxml", c.source.string(), "--emit", c.emit, "--output-dir", out, "--chapters-json-out",
                          file("chapters.json").string(), "--transcript", transcript.string()});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    ASSERT_FALSE(testkit::lines_of(r.err).empty());
    EXPECT_EQ(testkit::lines_of(r.err).back(), c.last_line);
    EXPECT_EQ(names_in(file("out")), c.written);
    EXPECT_EQ(fs::exists(file("chapters.json")), c.chapters_written);
  }
}

TEST_F(ChapterExportsCli, TranscriptProblems) {
  TimelineSpec spec;
  spec.clip_children = chapter_marker("0s", "a") + chapter_marker("10s", "b");
  const fs::path source = timeline(spec);
  fs::create_directory(file("folder.json"));
  testkit::write_text(file("broken.json"), R"({"segments": [)");
  // \xe9 alone is not valid UTF-8.
  testkit::write_text(file("latin1.json"), "{\"segments\": [{\"start\": 0, \"end\": 1, \"text\": \"caf\xe9\"}]}");
  testkit::write_text(file("list.json"), R"([{"start": 0, "end": 1, "text": "x"}])");
  testkit::write_text(file("bad_segments.json"), R"({"segments": {"start": 0, "end": 1}})");
  testkit::write_text(file("bad_time.json"), R"({"segments": [{"start": 0, "end": "soon", "text": "x"}]})");
  testkit::write_text(file("null.json"), R"({"segments": null})");
  testkit::write_text(file("good.json"), R"({"segments": [{"start": 1, "end": 2, "text": "x"}]})");
  testkit::write_text(file("reversed.json"),
                      R"({"segments": [{"start": 2, "end": 1, "text": "x"}, {"start": 3, "end": 4, "text": "y"}]})");
  struct Case {
    const char* transcript;
    const char* emit;
    int exit_code;
    int srt_files;
    bool parse_line;
    // The default empty string is found in any output, so rows without a line check nothing more.
    const char* line = "";  // a line the run must say
  };
  // A missing, folder, malformed or null transcript only skips subtitles with exit 0, and only
  // malformed JSON prints the parse line. Invalid UTF-8, a top-level list, non-list segments and a
  // non-numeric time stop the run with exit 1.
  const Case cases[] = {
      {"good.json", "srt", 0, 1, false},
      {"missing.json", "srt", 0, 0, false},
      {"folder.json", "srt,fcpxml", 0, 0, false},
      {"broken.json", "srt", 0, 0, true},
      {"null.json", "srt", 0, 0, false},
      {"latin1.json", "fcpxml", 1, 0, false},  // read whenever per-chapter files are made
      {"list.json", "srt", 1, 0, false},
      {"bad_segments.json", "srt", 1, 0, false},
      {"bad_segments.json", "fcpxml", 0, 0, false},  // segments only matter for subtitles
      {"bad_time.json", "srt", 1, 0, false},
      {"reversed.json", "srt", 0, 1, false, "[chexp] 끝이 시작보다 앞선 transcript segment 1개 — SRT 에서 제외\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transcript) + " " + c.emit);
    fs::remove_all(file("out"));
    const auto r = chexp({"--fcpxml", source.string(), "--transcript", file(c.transcript).string(), "--output-dir",
                          file("out").string(), "--emit", c.emit});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.find("[chexp] transcript 파싱 실패 — SRT 생략") != std::string::npos, c.parse_line) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    const auto names = names_in(file("out"));
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".srt"); }),
              c.srt_files);
    // A refusal must leave the output folder empty and start its report with the tool prefix.
    if (c.exit_code == 1) {
      EXPECT_TRUE(names.empty());
      EXPECT_EQ(r.err.rfind("[chexp] ", 0), 0u) << r.err;
    }
  }
}

TEST_F(ChapterExportsCli, HostileInputsAndOutputs) {
  TimelineSpec spec;
  spec.clip_children = chapter_marker("0s", "a") + chapter_marker("10s", "b");
  const fs::path source = timeline(spec);
  testkit::write_text(file("transcript.json"), R"({"segments": [{"start": 1, "end": 2, "text": "x"}]})");
  testkit::make_fifo(file("fifo"));
  fs::create_directory(file("folder"));
  // Device cases are added only when a null device node could be made here.
  const bool device = testkit::make_null_device(file("null"));
  // The link must be refused as a FIFO too, so the type check follows the link.
  fs::create_symlink(file("fifo"), file("link-to-fifo"));
  fs::create_directory(file("out"));
  // A FIFO where 02_b.fcpxml goes. 01_a.fcpxml must keep "earlier run" after that case, so the
  // refusal comes before any timeline is written.
  testkit::make_fifo(file("out") / "02_b.fcpxml");
  testkit::write_text(file("out") / "01_a.fcpxml", "earlier run");
  TimelineSpec absurd = spec;
  // 1e400 is beyond the range of a double.
  absurd.clip_attrs = R"(offset="0s" start="0s" duration="1e400s")";
  TimelineSpec not_a_number = spec;
  not_a_number.clip_children = chapter_marker("nans", "a");
  const fs::path absurd_source = timeline(absurd, "absurd.fcpxml");
  const fs::path nan_source = timeline(not_a_number, "nan.fcpxml");
  // Entities nested so that a chapter title would be gigabytes once expanded.
  std::string laughs = R"(<!DOCTYPE fcpxml [<!ENTITY l0 "lol">)";
  // l0 is 3 bytes and each level holds ten references to the one below, so l9 expands to 3 × 10^9
  // bytes.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  TimelineSpec entity_title = spec;
  entity_title.clip_children = chapter_marker("0s", "&l9;") + chapter_marker("10s", "b");
  std::string entity_text = timeline_text(entity_title);
  // 17 is the length of "<!DOCTYPE fcpxml>", which is replaced by the DOCTYPE carrying the entity
  // declarations.
  entity_text.replace(entity_text.find("<!DOCTYPE fcpxml>"), 17, laughs + "]>");
  testkit::write_text(file("entities.fcpxml"), entity_text);
  // An element of 1,001 attributes, which libxml2 would check in quadratic time.
  TimelineSpec many_attributes = spec;
  for (int i = 0; i < 1001; ++i) many_attributes.clip_attrs += " x" + std::to_string(i) + "=\"1\"";
  const fs::path attributes_source = timeline(many_attributes, "attributes.fcpxml");
  const std::string attributes_line =
      "[chexp] 파싱 실패: " + attributes_source.string() + ":15: 한 요소에 속성이 1000개";
  // A file whose name would forge a line, where a folder is to be made.
  testkit::write_text(file("plain\n[DONE] x"), "a file");
  // Far over the size limit of a document, and taking no room.
  testkit::make_sparse_file(file("huge.fcpxml"), std::uintmax_t{100} << 30);
  testkit::make_sparse_file(file("huge.json"), std::uintmax_t{100} << 30);
  // Snapshots of inputs, special files and earlier outputs, checked after every case under the
  // case's name.
  const testkit::UnchangedFiles untouched({source, file("transcript.json"), file("fifo"), file("folder"), file("null"),
                                           file("link-to-fifo"), file("out") / "02_b.fcpxml", file("out") / "01_a.fcpxml"});

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* line_start;
  };
  // One case a row, as the table reads.
  // clang-format off
  std::vector<Case> cases = {
      {"a FIFO as the timeline", {"--fcpxml", file("fifo").string(), "--emit", "validate"}, 2,
       "[chexp] 파싱 실패: 일반 파일이 아님 (FIFO)"},
      {"a link to a FIFO as the timeline", {"--fcpxml", file("link-to-fifo").string(), "--emit", "validate"}, 2,
       "[chexp] 파싱 실패: 일반 파일이 아님 (FIFO)"},
      {"a folder as the timeline", {"--fcpxml", file("folder").string(), "--emit", "validate"}, 2,
       "[chexp] 파싱 실패: 일반 파일이 아님 (폴더)"},
      {"a missing timeline", {"--fcpxml", file("missing").string(), "--emit", "validate"}, 2, "[chexp] 파싱 실패: "},
      {"an absurd time", {"--fcpxml", absurd_source.string(), "--emit", "validate"}, 2,
       "[chexp] 파싱 실패: 시간 값을 읽을 수 없다: <asset-clip name='talk'> duration='1e400s' (값이 너무 크다)"},
      {"not a number", {"--fcpxml", nan_source.string(), "--emit", "validate"}, 2,
       "[chexp] 파싱 실패: 시간 값을 읽을 수 없다: <chapter-marker> start='nans' (FCPXML 시간 표기가 아니다)"},
      {"a timeline declaring entities", {"--fcpxml", file("entities.fcpxml").string(), "--emit", "chapters",
        "--chapters-json-out", file("chapters.json").string()}, 2,
       "[chexp] 파싱 실패: "},
      {"a timeline far over the size limit", {"--fcpxml", file("huge.fcpxml").string(), "--emit", "validate"}, 2,
       "[chexp] 파싱 실패: 문서가 너무 큼"},
      {"an element of 1,001 attributes", {"--fcpxml", attributes_source.string(), "--emit", "validate"}, 2,
       attributes_line.c_str()},
      {"a transcript far over the size limit is unreadable",
       {"--fcpxml", source.string(), "--transcript", file("huge.json").string(), "--emit", "srt", "--output-dir",
        file("empty").string()},
       0, "[chexp] 동봉 완료: srt=0 fcpxml=0"},
      {"a FIFO as the chapters document",
       {"--fcpxml", source.string(), "--emit", "chapters", "--chapters-json-out", file("fifo").string()}, 1,
       "[chexp] 출력 거부: 출력 경로가 일반 파일이 아님 (FIFO)"},
      {"a folder as the chapters document",
       {"--fcpxml", source.string(), "--emit", "chapters", "--chapters-json-out", file("folder").string()}, 1,
       "[chexp] 출력 거부: "},
      {"the timeline as the chapters document",
       {"--fcpxml", source.string(), "--emit", "chapters", "--chapters-json-out", source.string()}, 1,
       "[chexp] 출력 거부: 출력이 입력 파일과 같음"},
      {"the transcript as the chapters document",
       {"--fcpxml", source.string(), "--transcript", file("transcript.json").string(), "--emit", "chapters",
        "--chapters-json-out", file("transcript.json").string()},
       1, "[chexp] 출력 거부: 출력이 입력 파일과 같음"},
      {"a FIFO as the output folder", {"--fcpxml", source.string(), "--emit", "fcpxml", "--output-dir", file("fifo").string()},
       1, "[chexp] 출력 폴더가 폴더가 아님 (FIFO)"},
      {"a FIFO where a timeline goes", {"--fcpxml", source.string(), "--emit", "fcpxml", "--output-dir", file("out").string()},
       1, "[chexp] 출력 거부: 출력 경로가 일반 파일이 아님 (FIFO)"},
      {"an output folder under a file whose name holds a line break",
       {"--fcpxml", source.string(), "--emit", "fcpxml", "--output-dir", (file("plain\n[DONE] x") / "sub").string()},
       1, "[chexp] cannot create "},
      {"a FIFO as the transcript is passed over",
       {"--fcpxml", source.string(), "--transcript", file("fifo").string(), "--emit", "srt", "--output-dir",
        file("empty").string()},
       0, "[chexp] 동봉 완료: srt=0 fcpxml=0"},
  };
  // clang-format on
  if (device) {
    cases.push_back({"a device as the timeline", {"--fcpxml", file("null").string(), "--emit", "validate"}, 2,
                     "[chexp] 파싱 실패: 일반 파일이 아님 (장치)"});
    cases.push_back({"a device as the chapters document",
                     {"--fcpxml", source.string(), "--emit", "chapters", "--chapters-json-out", file("null").string()},
                     1, "[chexp] 출력 거부: 출력 경로가 일반 파일이 아님 (장치)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where it can apply, an address-space limit makes any attempt to read
    // a huge input whole fail the run instead of passing slowly.
    const auto r = testkit::address_space_limit_applies()
                       ? testkit::run_tool_limited(TOOL, c.args, std::uintmax_t{1} << 30)
                       : chexp(c.args);
    // A FIFO read or written without a check would block, so no case may hit the time limit.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const auto lines = testkit::lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // Only the start of the last line is compared, so messages that end in path or system text
    // still match.
    EXPECT_EQ(lines.back().rfind(c.line_start, 0), 0u) << lines.back();
    untouched.expect_unchanged(c.name);
  }
  // The refused timelines wrote nothing; the unreadable transcript is said.
  EXPECT_FALSE(fs::exists(file("chapters.json")));
  // The parse line is not the last line, so the huge transcript is run again to find it.
  const auto huge_transcript = chexp({"--fcpxml", source.string(), "--transcript", file("huge.json").string(), "--emit",
                                      "srt", "--output-dir", file("empty").string()});
  EXPECT_NE(huge_transcript.err.find("[chexp] transcript 파싱 실패 — SRT 생략"), std::string::npos)
      << huge_transcript.err;
  const auto entities = chexp({"--fcpxml", file("entities.fcpxml").string(), "--emit", "validate"});
  EXPECT_NE(entities.err.find(file("entities.fcpxml").string() + ":2: 문서에 내부 DTD 부분집합이 있음"),
            std::string::npos)
      << entities.err;
}

// Every document goes through a link to a file (the link stays a link)
// and keeps an existing file's permissions.
TEST_F(ChapterExportsCli, OutputsAreWrittenThroughLinksWithTheirPermissions) {
  TimelineSpec spec;
  spec.clip_children = chapter_marker("0s", "a") + chapter_marker("10s", "b");
  const fs::path source = timeline(spec);
  fs::create_directories(file("kept"));
  // 0600: read and write for the owner only.
  const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "links to 0600 files" : "existing 0600 files");
    fs::remove_all(file("out"));
    fs::create_directories(file("out"));
    for (const char* name : {"chapters.json", "01_a.fcpxml"}) {
      fs::remove(file(name));
      testkit::write_text(file("kept") / name, "old");
      fs::permissions(file("kept") / name, private_file);
    }
    // Without links the outputs overwrite the 0600 files in kept directly. With links,
    // chapters.json and out/01_a.fcpxml are symlinks into kept, and the writes must reach the
    // files behind them.
    const fs::path chapters_out = link ? file("chapters.json") : file("kept") / "chapters.json";
    const fs::path out_dir = link ? file("out") : file("kept");
    if (link) {
      fs::create_symlink(file("kept") / "chapters.json", file("chapters.json"));
      fs::create_symlink(file("kept") / "01_a.fcpxml", file("out") / "01_a.fcpxml");
    }
    const auto r = chexp({"--fcpxml", source.string(), "--output-dir", out_dir.string(), "--chapters-json-out",
                          chapters_out.string(), "--emit", "chapters,fcpxml"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(core::read_json_file(file("kept") / "chapters.json")["chapter_count"], 2);
    EXPECT_NE(testkit::read_text(file("kept") / "01_a.fcpxml").find("<fcpxml"), std::string::npos);
    for (const char* name : {"chapters.json", "01_a.fcpxml"})
      EXPECT_EQ(fs::status(file("kept") / name).permissions() & fs::perms::all, private_file) << name;
    EXPECT_EQ(fs::is_symlink(chapters_out), link);
    EXPECT_EQ(fs::is_symlink(out_dir / "01_a.fcpxml"), link);
    // kept is emptied between rounds so the second round starts from fresh 0600 files.
    fs::remove_all(file("kept"));
    fs::create_directories(file("kept"));
  }
}

}  // namespace
