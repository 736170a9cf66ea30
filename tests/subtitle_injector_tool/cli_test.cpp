// The subtitle_injector program, run as the helper application runs it:
// every timeline it writes validates, sits on the frame grid, has no
// overlapping subtitles and leaves the rest of the project as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "boundary_rules/boundary_rules.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Every run in this file starts the program under this name through testkit::run_tool, and only
// through Workspace::run.
const std::string TOOL = "subtitle_injector";

fs::path fx(const std::string& name) { return testkit::fixture("subtitle_injector_tool/" + name); }

// A scratch folder with a home that holds our title template.
struct Workspace {
  // dir must stay declared before home: members are built in declaration order, and home's
  // initialiser reads dir.
  TempDir dir;
  fs::path home = dir / "home";
  // The template goes into home once, when the workspace is built. Each test builds its own
  // workspace, so no run sees another's scratch files.
  Workspace() { tooltest::install_template(home); }
  core::ProcessResult run(const std::vector<std::string>& args, bool with_template = true) {
    core::ProcessOptions opts;
    // With with_template false, HOME points at dir/empty-home, a folder this code never creates.
    // That run then has no installed title template to find.
    opts.env.push_back({"HOME", (with_template ? home : dir / "empty-home").string()});
    return testkit::run_tool(TOOL, args, opts);
  }
  core::ProcessResult inject(const fs::path& source, const fs::path& transcript, const fs::path& output,
                             bool with_template = true) {
    // The clip name is always "any". The checks below look only at the source, transcript and
    // output, never at that value.
    return run({"--source-xml", source.string(), "--transcript", transcript.string(), "--clip-name", "any",
                "--output", output.string()},
               with_template);
  }
};

// A file without a version attribute gives "". Two such files would still compare equal in
// check_written_timeline.
std::string version_of(const fs::path& file) {
  core::XmlDocPtr doc = core::parse_xml_file(file);
  return core::get_attr(core::root_element(doc.get()), "version").value_or("");
}

// The ids come in document order from the first resources element only. They are used to count new
// effects and as the effect list handed to tooltest::without_subtitles.
std::vector<std::string> effect_ids(const fs::path& file) {
  core::XmlDocPtr doc = core::parse_xml_file(file);
  std::vector<std::string> ids;
  for (xmlNode* e : core::child_elements(core::first_child_element(core::root_element(doc.get()), "resources"), "effect"))
    ids.push_back(core::get_attr(e, "id").value_or(""));
  return ids;
}

// Where a title begins on the timeline, as the editor lays out a connected
// item (a conform-scaled host's source frames count one sequence frame each).
Rational timeline_start(const tooltest::TitleView& tv, const Rational& seq_fd, const Rational& src_fd, bool scaled) {
  // Worked case: a host at offset 10s with start 3600s, and a title at offset 3601s, give delta
  // 1s. Scaled with src_fd 1/25 and seq_fd 1001/24000, that is 25 source frames × 1001/24000 ≈
  // 1.0427s, so the title starts at about 11.0427s. Unscaled, it starts at 11s.
  const Rational delta = tv.offset - tv.host_start;
  return tv.host_offset + (scaled ? delta / src_fd * seq_fd : delta);
}

Rational host_frame(xmlNode* root, xmlNode* host, const Rational& seq_fd) {
  std::string fmt = core::get_attr(host, "format").value_or("");
  // A multicam clip has no format of its own here. Its format is read from the multicam inside the
  // media whose id equals its ref. The loop does not stop, so the last matching media wins.
  if (core::is_element(host, "mc-clip")) {
    const std::string ref = core::get_attr(host, "ref").value_or("");
    for (xmlNode* m : core::descendants(root, "media"))
      if (core::get_attr(m, "id") == std::optional<std::string>(ref))
        fmt = core::get_attr(core::first_child_element(m, "multicam"), "format").value_or("");
  }
  // An empty format, or one naming no format element, falls through to the sequence's frame.
  for (xmlNode* f : core::descendants(root, "format"))
    if (!fmt.empty() && core::get_attr(f, "id") == std::optional<std::string>(fmt))
      return tooltest::t(core::get_attr(f, "frameDuration").value_or(""));
  return seq_fd;
}

// The checks every written timeline must pass; returns the number of titles.
std::size_t check_written_timeline(const fs::path& source, const std::string& source_before, const fs::path& out,
                                   const std::string& lane) {
  // The source must be byte-for-byte what it was before the run. The program may read it but never
  // write it.
  EXPECT_EQ(testkit::read_text(source), source_before) << "the source changed";
  const std::string version = version_of(out);
  EXPECT_EQ(version, version_of(source));
  EXPECT_EQ(testkit::fcpxml_dtd_errors(out, version), "");
  // rfind at position 0 is a prefix test: the output must open with exactly this declaration and
  // DOCTYPE, newline included.
  EXPECT_EQ(testkit::read_text(out).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n", 0), 0u);
  // Nothing but the subtitles (and at most one new effect) differs.
  EXPECT_EQ(tooltest::without_subtitles(out, effect_ids(source)), tooltest::without_subtitles(source, effect_ids(source)));
  EXPECT_LE(effect_ids(out).size(), effect_ids(source).size() + 1);

  core::XmlDocPtr doc = core::parse_xml_file(out);
  xmlNode* root = core::root_element(doc.get());
  const Rational seq_fd = tooltest::sequence_frame(root);
  const auto titles = tooltest::lane_titles(root, lane);
  std::vector<std::pair<Rational, Rational>> spans;
  std::set<std::string> ids;
  // Every id attribute anywhere in the output, not only on titles, must be unique.
  for (xmlNode* n : core::descendants(root)) {
    if (auto id = core::get_attr(n, "id")) {
      EXPECT_TRUE(ids.insert(*id).second) << "duplicate id " << *id;
    }
  }
  for (const auto& tv : titles) {
    const Rational src_fd = host_frame(root, tv.host, seq_fd);
    const xmlNode* conform = core::first_child_element(tv.host, "conform-rate");
    // Scaling counts as on when a conform-rate exists and scaleEnabled is anything but "0". A
    // missing attribute counts as on.
    const bool active = conform && core::get_attr(conform, "scaleEnabled") != std::optional<std::string>("0");
    const bool scaled = active;  // none of the fixtures hits the 23.976-in-60 exception
    // Each title lasts whole sequence frames and at least a tenth of a second.
    EXPECT_TRUE(core::is_multiple_of(tv.duration, seq_fd)) << tv.duration.to_string();
    EXPECT_GE(tv.duration, Rational(1, 10));
    // When boundary_rules gives a verdict, that verdict decides. Otherwise a scaled host needs the
    // offset on its source grid, and any other host needs the title's timeline position on the
    // sequence grid.
    const auto measured = boundary_rules::valid_offset(tv.offset, tv.host_start, tv.host_offset, seq_fd, src_fd, active);
    if (measured) {
      EXPECT_TRUE(*measured) << "offset " << tv.offset.to_string();
    } else if (scaled) {
      EXPECT_TRUE(core::is_multiple_of(tv.offset, src_fd)) << tv.offset.to_string();
    } else {
      EXPECT_TRUE(core::is_multiple_of(tv.host_offset + tv.offset - tv.host_start, seq_fd)) << tv.offset.to_string();
    }
    const Rational start = timeline_start(tv, seq_fd, src_fd, scaled);
    spans.push_back({start, start + tv.duration});
  }
  // Spans sort by start, then by end. Checking neighbours is enough: if span i overlapped any
  // later span, it would also overlap span i+1, whose start is no later. Touching spans, where an
  // end equals the next start, pass.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 0; i + 1 < spans.size(); ++i)
    EXPECT_LE(spans[i].second, spans[i + 1].first) << "titles overlap at " << spans[i + 1].first.to_double();
  return titles.size();
}

// Every fixture with both document shapes, at 23.976, 25, 29.97 (drop and
// non-drop, one hour timecode) and across multicam, compound, conformed and
// gap-separated hosts, and a gap carrying b-roll that hosts subtitles of
// its own between two clips.
TEST(SubtitleInjectorTool, WritesValidFrameExactTimelines) {
  // lane is the lane the titles are expected on. titles_on_a_gap asks for at least one title
  // hosted by a gap. hosts is the text the summary line must name.
  struct Case {
    const char* source;
    const char* lane;
    bool titles_on_a_gap = false;
    // The kinds of clip the last line names.
    const char* hosts = "asset-clip";
  } cases[] = {
      {"single_clip_2997.fcpxml", "1"},   {"multi_clip_25.fcpxml", "2"},
      {"multi_clip_25_tc1h.fcpxml", "2"}, {"multicam_compound_2398.fcpxml", "1", false, "asset-clip / mc-clip / clip"},
      {"tc1h_df_2997.fcpxml", "1"},       {"gap_broll_25.fcpxml", "2", true, "asset-clip / gap"},
  };
  for (const auto& c : cases) {
    // Each fixture runs once per transcript shape, each time in a fresh workspace, so neither run
    // sees the other's output.
    for (const char* transcript : {"events.json", "segments.json"}) {
      SCOPED_TRACE(std::string(c.source) + " + " + transcript);
      Workspace ws;
      const fs::path source = fx(c.source);
      const std::string before = testkit::read_text(source);
      // The "out" folder does not exist beforehand. The run must create it.
      const fs::path out = ws.dir / "out" / "new.fcpxml";
      const auto r = ws.inject(source, fx(transcript), out);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      // Nothing goes to stdout; every report line is on stderr.
      EXPECT_TRUE(r.out.empty());
      const auto lines = testkit::lines_of(r.err);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "[OK] 저장: " + out.string());
      const std::size_t n = check_written_timeline(source, before, out, c.lane);
      // More than two titles rules out a run that wrote almost nothing but still validated.
      EXPECT_GT(n, 2u);
      if (c.titles_on_a_gap) {
        core::XmlDocPtr doc = core::parse_xml_file(out);
        bool on_gap = false;
        // The check passes if at least one title on the lane has a gap as its host.
        for (const auto& tv : tooltest::lane_titles(core::root_element(doc.get()), c.lane))
          on_gap = on_gap || core::is_element(tv.host, "gap");
        EXPECT_TRUE(on_gap);
      }
      // The count in the next-to-last line must match the titles actually found on the lane.
      EXPECT_EQ(lines[lines.size() - 2], "[INFO] 자막 title 주입 완료: 총 " + std::to_string(n) + "개 (" + c.hosts +
                                             " 자식, lane=" + c.lane + ")");
    }
  }
}

TEST(SubtitleInjectorTool, RerunOnItsOwnOutputReplacesTheSubtitles) {
  Workspace ws;
  const fs::path first = ws.dir / "first.fcpxml";
  const fs::path second = ws.dir / "second.fcpxml";
  // The first run uses events.json and the second uses segments.json. A replaced title would then
  // differ from the first run's title if it were not removed.
  ASSERT_EQ(ws.inject(fx("single_clip_2997.fcpxml"), fx("events.json"), first).exit_code, 0);
  const std::string first_text = testkit::read_text(first);
  const auto r = ws.inject(first, fx("segments.json"), second);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // All 8 titles of the first run are reported removed before the new ones are written.
  EXPECT_NE(r.err.find("[INFO] 기존 자막 8개 제거"), std::string::npos) << r.err;
  // The earlier subtitles' effect is reused, not registered again.
  EXPECT_EQ(effect_ids(second), effect_ids(first));
  // The first output acts as the source here. Everything in the second output except its subtitles
  // must match the first output, and the first output must stay unchanged.
  check_written_timeline(first, first_text, second, "1");
}

// A title card over its own sound (an opening over black with the music
// under it, a chapter card on a gap carrying a voice-over) is the user's:
// it stays, untouched, through a run and a second run over that run's
// output, while the subtitles over the voice-over are replaced, none
// doubled.
TEST(SubtitleInjectorTool, TitleCardsOverSoundStayAndSubtitlesOverAVoiceOverAreReplaced) {
  Workspace ws;
  const fs::path source = testkit::fixture("fcpxml_injector/opening_card_25.fcpxml");
  const fs::path transcript = ws.dir / "transcript.json";
  // Over "talk", over the voice-over after the card "Part two", over "talk 2".
  testkit::write_text(transcript, R"({"segments": [{"start": 4.0, "end": 6.4, "text": "첫 자막"},)"
                                  R"( {"start": 12.2, "end": 13.8, "text": "목소리 자막"},)"
                                  R"( {"start": 15.2, "end": 18.8, "text": "셋째 자막"}]})");
  // Each title on lane 1 as written: its host's name, its attributes and its
  // text.
  auto written = [](const fs::path& file) {
    // Each line is the host's name, then the title's attributes in attr_names order, then its
    // stripped text. Any change to a card's attributes or text therefore changes its line.
    core::XmlDocPtr doc = core::parse_xml_file(file);
    std::vector<std::string> out;
    for (const auto& tv : tooltest::lane_titles(core::root_element(doc.get()), "1")) {
      std::string line = core::get_attr(tv.host, "name").value_or("?") + ":";
      for (const std::string& name : core::attr_names(tv.title))
        line += " " + name + "=" + core::get_attr(tv.title, name).value_or("");
      xmlChar* text = xmlNodeGetContent(tv.title);
      line += " [" + core::strip(reinterpret_cast<const char*>(text)) + "]";
      xmlFree(text);
      out.push_back(line);
    }
    return out;
  };
  const fs::path first = ws.dir / "first.fcpxml";
  const fs::path second = ws.dir / "second.fcpxml";
  const auto r1 = ws.inject(source, transcript, first);
  ASSERT_EQ(r1.exit_code, 0) << r1.err;
  const auto r2 = ws.inject(first, transcript, second);
  ASSERT_EQ(r2.exit_code, 0) << r2.err;
  // Only the three subtitles are removed. The two cards on lane 1 are not counted among them.
  EXPECT_NE(r2.err.find("[INFO] 기존 자막 3개 제거"), std::string::npos) << r2.err;
  // A second run over its own output writes the same lane 1 as the first run.
  EXPECT_EQ(written(second), written(first));
  const std::vector<std::string> got = written(second);
  const std::vector<std::string> cards = {
      "Gap: ref=r3 lane=1 offset=3600s name=Opening start=3600s duration=7500/2500s [여는 말]",
      "Gap: ref=r3 lane=1 offset=3600s name=Part two start=3600s duration=2500/2500s [둘째 부분]"};
  // Each card appears exactly once, unchanged: not dropped and not doubled.
  for (const std::string& card : cards) EXPECT_EQ(std::count(got.begin(), got.end(), card), 1) << card;
  // Two cards plus the three subtitles of the transcript.
  EXPECT_EQ(got.size(), cards.size() + 3);
  // Exactly one title on a gap host carries the voice-over subtitle's text, so the replaced one
  // was not left beside the new one.
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& l) {
                            return l.rfind("Gap:", 0) == 0 && l.find("[목소리 자막]") != std::string::npos;
                          }),
            1);
}

// An output equal to the source: read whole, then replaced by a rename; a
// failing run leaves the editor's export as it was.
TEST(SubtitleInjectorTool, OutputMayBeTheSource) {
  Workspace ws;
  const fs::path file = ws.dir / "project.fcpxml";
  // A copy in the scratch folder keeps the shared fixture out of reach when the run overwrites its
  // input.
  fs::copy_file(fx("multi_clip_25.fcpxml"), file);
  const std::string original = testkit::read_text(file);
  const fs::path bad = ws.dir / "bad.json";
  testkit::write_text(bad, R"({"transcription": []})");
  // A transcript with no known key fails, and the file that is both source and output keeps its
  // bytes.
  EXPECT_EQ(ws.inject(file, bad, file).exit_code, 1);
  EXPECT_EQ(testkit::read_text(file), original);
  const auto r = ws.inject(file, fx("events.json"), file);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // After a successful run, the overwritten file is the fixture plus subtitles and nothing else.
  EXPECT_EQ(tooltest::without_subtitles(file, effect_ids(fx("multi_clip_25.fcpxml"))),
            tooltest::without_subtitles(fx("multi_clip_25.fcpxml"), effect_ids(fx("multi_clip_25.fcpxml"))));
  std::size_t leftovers = 0;
  // Only regular files are counted. The home folder holding the template is a directory, so it
  // does not count.
  for (const auto& e : fs::directory_iterator(ws.dir.path())) leftovers += e.is_regular_file();
  EXPECT_EQ(leftovers, 2u);  // project.fcpxml and bad.json: no temporary file left behind
}

TEST(SubtitleInjectorTool, CommandLineAndFailures) {
  Workspace ws;
  const fs::path out = ws.dir / "out.fcpxml";
  const fs::path folder = ws.dir / "a-folder";
  fs::create_directories(folder);
  auto doc = [&](const std::string& name, const std::string& text) {
    const fs::path p = ws.dir / name;
    testkit::write_text(p, text);
    return p.string();
  };
  const std::string src = fx("multi_clip_25.fcpxml").string();
  const std::string events = fx("events.json").string();
  // This document parses as XML but holds no spine.
  const std::string nospine = doc("nospine.fcpxml", "<fcpxml version=\"1.10\"><resources/></fcpxml>");
  const std::string broken_xml = doc("broken.fcpxml", "<fcpxml version=\"1.10\"><spine>");
  const std::string unknown = doc("unknown.json", R"({"transcription": [{"text": "a"}]})");
  const std::string null_doc = doc("null.json", "null");
  const std::string list_doc = doc("list.json", "[1, 2]");
  const std::string bad_json = doc("bad.json", "{\"events\": [");
  // The offset's denominator is zero. The expected error names the element, the attribute and its
  // raw value.
  const std::string zero_den = doc("zero.fcpxml", R"(<fcpxml version="1.10"><resources><format id="r1" frameDuration="1/25s"/></resources><library><event><project name="p"><sequence format="r1"><spine><asset-clip offset="1/0s" duration="10s"/></spine></sequence></project></event></library></fcpxml>)");
  const std::string zero_frame = doc("zeroframe.fcpxml", R"(<fcpxml version="1.10"><resources><format id="r1" frameDuration="0/25s"/><effect id="r2" name="Quillomark_white" uid="~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti"/></resources><library><event><project name="p"><sequence format="r1"><spine><asset-clip offset="0s" duration="10s"/></spine></sequence></project></event></library></fcpxml>)");
  // Entities of the source's own DTD cannot be written under <!DOCTYPE fcpxml>.
  const std::string entity = doc("entity.fcpxml", R"(<?xml version="1.0"?>
<!DOCTYPE fcpxml [<!ENTITY co "Lecture &amp; Co">]>
<fcpxml version="1.10"><resources><format id="r1" frameDuration="1/25s"/></resources><library><event name="&co;"><project name="p"><sequence format="r1"><spine><asset-clip offset="0s" duration="10s"/></spine></sequence></project></event></library></fcpxml>)");
  // A control character in a subtitle text.
  const std::string control = doc("control.json", R"({"events": [{"start": 1.0, "end": 3.0, "lines": ["a\u0001b"]}]})");
  // Output paths in the table all point at the one out.fcpxml, so a single existence check covers
  // every case.
  const std::string o = out.string();
  // One case a line, as the table has always been laid out.
  // clang-format off
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool with_template;
    int exit_code;
    // The field stays empty when the case expects a failure with no "[ERROR] " line at all.
    std::string first_error;  // the one "[ERROR] " line expected; empty: none may appear
  } cases[] = {
      {"missing option", {"--source-xml", src, "--transcript", events, "--output", o}, true, 2, ""},
      {"unknown option", {"--source-xml", src, "--transcript", events, "--clip-name", "c", "--output", o, "--x", "1"}, true, 2, ""},
      {"transcript missing", {"--source-xml", src, "--transcript", ws.dir.path().string() + "//none.json", "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] transcript 없음: " + ws.dir.path().string() + "/none.json"},
      {"transcript is a folder", {"--source-xml", src, "--transcript", folder.string() + "/", "--clip-name", "c", "--output", o}, true, 1,
       // Something that exists but is no file is not "missing".
       "[ERROR] transcript 가 일반 파일이 아님 (폴더): " + folder.string()},
      {"both missing reports the transcript", {"--source-xml", "nowhere.fcpxml", "--transcript", "none.json", "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] transcript 없음: none.json"},
      {"source missing", {"--source-xml", ws.dir.path().string() + "/./gone.fcpxml", "--transcript", events, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] source XML 없음: " + ws.dir.path().string() + "/gone.fcpxml"},
      {"no spine", {"--source-xml", nospine, "--transcript", events, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] spine 못 찾음 - 유효한 FCPXML 인지 확인"},
      {"unknown document", {"--source-xml", src, "--transcript", unknown, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] 알 수 없는 입력 형식 - 'events' 또는 'segments' 키 필요"},
      {"null document", {"--source-xml", src, "--transcript", null_doc, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] events 또는 transcript_data 중 하나는 필수"},
      {"no template", {"--source-xml", fx("single_clip_2997.fcpxml").string(), "--transcript", events, "--clip-name", "c", "--output", o}, false, 1,
       "[ERROR] Quillomark effect 합성 실패 - .moti 파일 못 찾음."},
      {"zero frame duration", {"--source-xml", zero_frame, "--transcript", events, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] frameDuration 이 0 이하 - 프레임 격자 계산 불가"},
      {"text XML cannot hold", {"--source-xml", src, "--transcript", control, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters"},
      {"entity of the source's DTD", {"--source-xml", entity, "--transcript", events, "--clip-name", "c", "--output", o}, true, 1, ""},
      {"list document", {"--source-xml", src, "--transcript", list_doc, "--clip-name", "c", "--output", o}, true, 1, ""},
      {"invalid JSON", {"--source-xml", src, "--transcript", bad_json, "--clip-name", "c", "--output", o}, true, 1, ""},
      {"malformed XML", {"--source-xml", broken_xml, "--transcript", events, "--clip-name", "c", "--output", o}, true, 1, ""},
      {"zero denominator", {"--source-xml", zero_den, "--transcript", events, "--clip-name", "c", "--output", o}, true, 1,
       "[ERROR] 시간 값을 읽을 수 없다: <asset-clip> offset='1/0s' (분모가 0)"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = ws.run(c.args, c.with_template);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // No case may leave an output file behind, whatever its exit code.
    EXPECT_FALSE(fs::exists(out));
    std::vector<std::string> errors;
    for (const auto& l : testkit::lines_of(r.err))
      if (l.rfind("[ERROR] ", 0) == 0) errors.push_back(l);
    // An empty expectation forbids any "[ERROR] " line. Otherwise the error lines must be exactly
    // the one expected.
    if (c.first_error.empty())
      EXPECT_TRUE(errors.empty()) << r.err;
    else
      EXPECT_EQ(errors, std::vector<std::string>{c.first_error});
    // Exit code 2 means a command-line fault, and the text on stderr must include the word usage.
    if (c.exit_code == 2) {
      EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    }
    // A failure without an "[ERROR] " line must still explain itself somewhere on stderr.
    if (c.exit_code == 1 && c.first_error.empty()) {
      EXPECT_FALSE(r.err.empty());
    }
  }
  // The null document still went through the lane step first.
  const auto r = ws.run({"--source-xml", src, "--transcript", null_doc, "--clip-name", "c", "--output", o});
  // The lane line comes first, so lane selection runs before the transcript is examined.
  EXPECT_EQ(testkit::lines_of(r.err).front(), "[lane] 자막 lane=2 (connected 최고 lane=1)");

  // Help succeeds and writes to stdout, not stderr.
  const auto help = ws.run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("FCPXML 자막 주입 (FCP 정규화 패턴)"), std::string::npos);
  EXPECT_NE(help.out.find("(현재 사용 안 함, fps 는 sequence 기준)"), std::string::npos);
}

TEST(SubtitleInjectorTool, CreatesMissingOutputFoldersAndPrintsTheNormalPath) {
  Workspace ws;
  // The output path mixes "//" and "./" and names three folders that do not exist yet.
  const auto r = ws.run({"--source-xml", fx("single_clip_2997.fcpxml").string(), "--transcript", fx("events.json").string(),
                         "--clip-name", "ignored", "--output", ws.dir.path().string() + "/a//b/./c/out.fcpxml"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(ws.dir / "a/b/c/out.fcpxml"));
  // The success line reports the normalised path, with no doubled slashes or "." segments.
  EXPECT_EQ(testkit::lines_of(r.err).back(), "[OK] 저장: " + ws.dir.path().string() + "/a/b/c/out.fcpxml");
}

}  // namespace
}  // namespace quillomark::subtitle_injector
