// subtitle_injector run as a careless or hostile user would run it, and
// where its titles may end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "reference_checks.hpp"
#include "subtitle_injector/driver.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;

// Two transcript events, each with a start, an end in seconds and one line of text. The
// source-as-output test expects two titles, one for each event.
const char* EVENTS = R"({"events": [{"start": 0.5, "end": 2.0, "lines": ["가나"]}, {"start": 3.0, "end": 4.5, "lines": ["다"]}]})";

// Each test gets a home with the title template installed, a copied one-clip source, the
// transcript, a symlink to the transcript, and special files in scratch. Tests share these through
// file() and home().
class InjectorHostile : public testkit::ToolTest {
 protected:
  void SetUp() override {
    // The template must sit under home(), because the non-finite test rewrites the installed .moti
    // in place.
    tooltest::install_template(home());
    fs::copy_file(testkit::fixture("subtitle_injector_tool/single_clip_2997.fcpxml"), file("src.fcpxml"));
    testkit::write_text(file("events.json"), EVENTS);
    // The symlink lets a case check that an output named by a link to the transcript is judged by
    // its target, not by the path text.
    fs::create_symlink(file("events.json"), file("link-to-events"));
    // A device node may not be creatable here. Whether one exists is recorded so that the
    // device-output case is added only when the node is present.
    has_device_ = testkit::make_special_files(scratch()).device.has_value();
  }
  // Every run uses clip name "c" and a 30 s timeout. A tool that blocks reading or writing a FIFO
  // then ends as timed_out instead of hanging the suite.
  core::ProcessResult inject(const std::string& source, const std::string& transcript, const std::string& output) const {
    core::ProcessOptions opts;
    opts.timeout = std::chrono::seconds(30);
    return run("subtitle_injector",
               {"--source-xml", source, "--transcript", transcript, "--clip-name", "c", "--output", output}, opts);
  }
  bool has_device_ = false;
};

// Each case must fail with exit code 1 and print its message, leave every input and special file
// unchanged, and write no out.fcpxml.
TEST_F(InjectorHostile, SpecialFilesAndTheTranscriptAsOutputAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string source, transcript, output;
    std::string line;
  };
  // Expected messages end at ": " because the scratch path that follows varies. The /dev/zero case
  // can spell out its whole path.
  const std::string src = file("src.fcpxml").string(), ev = file("events.json").string(), out = file("out.fcpxml").string();
  std::vector<Case> cases = {
      {"source is a FIFO", file("fifo").string(), ev, out, "[ERROR] source XML 이 일반 파일이 아님 (FIFO): "},
      {"source is a device", "/dev/zero", ev, out, "[ERROR] source XML 이 일반 파일이 아님 (장치): /dev/zero"},
      {"source is a folder", file("folder").string(), ev, out, "[ERROR] source XML 이 일반 파일이 아님 (폴더): "},
      {"transcript is a FIFO", src, file("fifo").string(), out, "[ERROR] transcript 가 일반 파일이 아님 (FIFO): "},
      {"transcript is a link to a FIFO", src, file("link-to-fifo").string(), out,
       "[ERROR] transcript 가 일반 파일이 아님 (FIFO): "},
      {"output is a FIFO", src, ev, file("fifo").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a link to a FIFO", src, ev, file("link-to-fifo").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a folder", src, ev, file("folder").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (폴더): "},
      {"output is the transcript", src, ev, ev, "[ERROR] 출력이 입력 파일과 같음: "},
      {"output is a link to the transcript", src, ev, file("link-to-events").string(), "[ERROR] 출력이 입력 파일과 같음: "},
  };
  // Only added when the device node could be made, so that an environment without one does not
  // fail the test.
  if (has_device_)
    cases.push_back({"output is a device node", src, ev, file("null").string(), "[ERROR] 출력 경로가 일반 파일이 아님 (장치): "});
  for (const Case& c : cases) {
    // Taken fresh per case, so each run is compared against the state just before it.
    const testkit::UnchangedFiles untouched({file("src.fcpxml"), file("events.json"), file("fifo"), file("folder"),
                                             file("null"), file("link-to-fifo")});
    const auto r = inject(c.source, c.transcript, c.output);
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << "\n" << r.err;
    untouched.expect_unchanged(c.what);
    // Checked in every case, even where the output named another path: refusal must come before
    // anything is written.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

// A template value that reads as NaN or infinity would be written into every
// title's text style: the template is refused, its path named.
TEST_F(InjectorHostile, ATemplateWithNonFiniteValuesIsRefused) {
  // The template copy that install_template placed under the test home.
  const fs::path moti =
      home() / "Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti";
  const std::string fixture = testkit::read_text(moti);
  struct Case {
    const char* what;
    std::string from, to;
    std::string line;
  };
  // Each case swaps one attribute of the fixture. "1e400" is not spelled as infinity, but it
  // overflows a double to infinity, so it must be caught as non-finite after parsing. The expected
  // message is the shown prefix followed by the template path.
  const Case cases[] = {
      {"a colour component is nan", R"(name="Blue" value="0.2")", R"(name="Blue" value="nan")",
       "[ERROR] .moti 값이 유한한 수가 아님 (Face Color Blue=nan): "},
      {"an outline colour component is infinite", R"(name="Red" value="0")", R"(name="Red" value="-inf")",
       "[ERROR] .moti 값이 유한한 수가 아님 (Outline Color Red=-inf): "},
      {"the size is infinite", R"(name="Size" value="60")", R"(name="Size" value="1e400")",
       "[ERROR] .moti 값이 유한한 수가 아님 (Size=1e400): "},
      {"the line spacing is nan", R"(name="Line Spacing" value="-2")", R"(name="Line Spacing" value="NaN")",
       "[ERROR] .moti 값이 유한한 수가 아님 (Line Spacing=NaN): "},
  };
  for (const Case& c : cases) {
    std::string text = fixture;
    // Asserting that the original text is present makes a changed fixture fail loudly, instead of
    // silently running on an unmodified template.
    ASSERT_NE(text.find(c.from), std::string::npos) << c.what;
    // Only the first occurrence is replaced. Each case starts again from the fixture, so exactly
    // one bad value is present per run.
    text.replace(text.find(c.from), c.from.size(), c.to);
    testkit::write_text(moti, text);
    // The snapshot is taken after the hostile template is written, so that content is the baseline
    // the tool must leave alone.
    const testkit::UnchangedFiles untouched({file("src.fcpxml"), file("events.json"), moti});
    const auto r = inject(file("src.fcpxml").string(), file("events.json").string(), file("out.fcpxml").string());
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.line + moti.string()), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(file("out.fcpxml"))) << c.what;
    untouched.expect_unchanged(c.what);
  }
}

// The documented exception: the output may be the source, which is read
// whole before the result replaces it.
TEST_F(InjectorHostile, TheSourceMayBeItsOwnOutput) {
  // Source and output name the same file.
  const auto r = inject(file("src.fcpxml").string(), file("events.json").string(), file("src.fcpxml").string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  core::XmlDocPtr doc = core::parse_xml_file(file("src.fcpxml"));
  xmlNode* root = core::root_element(doc.get());
  // Two titles, one for each event in EVENTS.
  EXPECT_EQ(core::descendants(root, "title").size(), 2u);
  // Validated against the version the written document declares. A missing version attribute
  // yields "".
  EXPECT_EQ(testkit::fcpxml_dtd_errors(file("src.fcpxml"), core::get_attr(root, "version").value_or("")), "");
}

TEST_F(InjectorHostile, NothingToPlaceTitlesOnIsAFailure) {
  // Builds a minimal project with one format. Only its frameDuration and the spine contents vary
  // between cases.
  const auto timeline = [](const std::string& frame, const std::string& spine) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.11"><resources><format id="r1" frameDuration=")" +
           frame + R"("/></resources>
<library><event><project name="p"><sequence format="r1" duration="10s"><spine>)" +
           spine + "</spine></sequence></project></event></library></fcpxml>";
  };
  struct Case {
    const char* name;
    std::string xml;
    std::string line;
  };
  // The first case has only a gap in the spine, so there is no clip at all. The second has a clip,
  // but each frame is 3600 s long.
  const std::vector<Case> cases = {
      {"empty.fcpxml", timeline("1/25s", R"(<gap name="g" offset="0s" duration="10s"/>)"),
       "[ERROR] 자막을 넣을 클립 없음 - spine 에 asset-clip / mc-clip / clip 이 없음"},
      // Every title a grid violation: a frame longer than any subtitle (an
      // hour; one longer than a day is refused as a frame).
      {"huge_frame.fcpxml", timeline("3600/1s", R"(<asset-clip name="c" offset="0s" duration="10s" format="r1"/>)"),
       "[ERROR] 자막을 하나도 배치하지 못함 - 클립 위의 자막 2개 중 프레임 격자에서 0.1s 이상 남은 것이 없음 "
       "(sequence frameDuration=3600s)"},
  };
  for (const Case& c : cases) {
    // Each case writes its own file, and that file becomes the source that must stay unchanged.
    testkit::write_text(file(c.name), c.xml);
    const testkit::UnchangedFiles untouched({file(c.name), file("events.json")});
    const auto r = inject(file(c.name).string(), file("events.json").string(), file("out.fcpxml").string());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("out.fcpxml")));
    untouched.expect_unchanged(c.name);
  }
}

// Events that run past the last clip end with the storyline: a title never
// runs past the end of the sequence, whatever the events.
TEST(TitlesWithinTheSequence, MergedTitlesEndWithTheStoryline) {
  // No template is installed here. inject_into_tree is called in-process on a parsed tree instead
  // of through the tool.
  tooltest::HomeWithoutTemplate home;
  // A fixed seed keeps failures reproducible. Across 40 rounds of 12 events, starts fall in [0,
  // 30) and lengths in [0.05, 20), so an event can end as late as 50 s.
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> at(0, 30), len(0.05, 20);
  for (int round = 0; round < 40; ++round) {
    tooltest::CapturedState cap;
    core::XmlDocPtr doc = core::parse_xml_file(testkit::fixture("subtitle_injector_tool/multi_clip_25.fcpxml"));
    xmlNode* root = core::root_element(doc.get());
    std::vector<EventRecord> events;
    for (int i = 0; i < 12; ++i) {
      const double s = at(rng);
      events.push_back({s, s + len(rng), {"t" + std::to_string(i)}});
    }
    // cap.st holds the state the injection uses, including SUBTITLE_LANE, which is read back
    // below.
    inject_into_tree(cap.st, root, SubtitleInput::records(events));
    // The storyline's end on the timeline.
    Rational storyline_end = 0;
    xmlNode* spine = core::first_descendant(root, "spine");
    for (xmlNode* clip : core::child_elements(spine)) {
      const Rational end = tooltest::t(core::get_attr(clip, "offset").value_or("0s")) +
                           tooltest::t(core::get_attr(clip, "duration").value_or("0s"));
      if (end > storyline_end) storyline_end = end;
    }
    const Rational frame = tooltest::sequence_frame(root);
    for (const auto& tv : tooltest::lane_titles(root, cap.st.SUBTITLE_LANE)) {
      // A title's place on the timeline is its host's offset plus the title's offset measured from
      // the host's start. For example, a host at offset 10s with start 3600s and a title at 3602s
      // begins at 12s.
      const Rational start = tv.host_offset + (tv.offset - tv.host_start);
      ASSERT_LE(start + tv.duration, storyline_end) << "round " << round;
      // Clipping a title at the storyline end must still leave its duration a whole number of
      // sequence frames.
      ASSERT_TRUE(core::is_multiple_of(tv.duration, frame)) << "round " << round;
    }
  }
}

// A line break in the output path forges no status line.
TEST_F(InjectorHostile, ALineBreakInTheOutputPathForgesNoLine) {
  // The file name holds a newline followed by text shaped like the tool's success line.
  const fs::path out = file("out\n[OK] 저장: FAKE");
  const auto r = inject(file("src.fcpxml").string(), file("events.json").string(), out.string());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(out));
  const std::vector<std::string> lines = testkit::lines_of(r.err);
  ASSERT_FALSE(lines.empty());
  // The last stderr line is the real success line, with the newline shown as the two characters
  // backslash and n. The fake text therefore stays on the same line.
  EXPECT_EQ(lines.back(), "[OK] 저장: " + file("out").string() + "\\n[OK] 저장: FAKE");
}

// The effect of the project's own title is reused, and its id is printed:
// a line break in it, or a character some readers take for one, forges no
// line. Standard error is that of the same project with a plain id, the id
// escaped; the titles reference the id as the document writes it.
TEST_F(InjectorHostile, AnEffectIdForgesNoLine) {
  struct Case {
    std::string markup, text, shown;
  };
  // markup is written into the XML, text is what the parser yields from it, and shown is how
  // stderr must print it. The three cases are LF, U+0085 and U+2028.
  const Case cases[] = {
      {"r4&#10;[OK] 저장: FORGED", "r4\n[OK] 저장: FORGED", "r4\\n[OK] 저장: FORGED"},
      {"r4&#x85;[OK] 저장: FORGED", "r4\xC2\x85[OK] 저장: FORGED", "r4\\u0085[OK] 저장: FORGED"},
      {"r4&#x2028;[OK] 저장: FORGED", "r4\xE2\x80\xA8[OK] 저장: FORGED", "r4\\u2028[OK] 저장: FORGED"},
  };
  const std::string plain = testkit::read_text(testkit::fixture("subtitle_injector_tool/multi_clip_25.fcpxml"));
  const fs::path source = file("titled.fcpxml"), out = file("out.fcpxml");
  testkit::write_text(source, plain);
  // A baseline run on the unmodified project gives the stderr that each hostile run must match,
  // except for the printed id.
  const auto before = inject(source.string(), file("events.json").string(), out.string());
  ASSERT_EQ(before.exit_code, 0) << before.err;
  const std::string reused = "상속 effect 재사용 (NFC match): id=";
  // The reused id is followed by a comma on its line. That anchors the match to the whole id r4.
  ASSERT_NE(before.err.find(reused + "r4,"), std::string::npos) << before.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string hostile = plain;
    // The effect's id and the title's ref to it are both rewritten, so the reference still
    // resolves. attr.substr keeps id=" or ref=" and appends the markup and a closing quote.
    for (const std::string attr : {"id=\"r4\"", "ref=\"r4\""}) {
      ASSERT_NE(hostile.find(attr), std::string::npos) << attr;
      hostile.replace(hostile.find(attr), attr.size(), attr.substr(0, attr.find('"') + 1) + c.markup + "\"");
    }
    testkit::write_text(source, hostile);
    const auto r = inject(source.string(), file("events.json").string(), out.string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string expected = before.err;
    // Only "r4" is replaced, not the comma after it, so the rest of the baseline line must match
    // exactly.
    expected.replace(expected.find(reused + "r4,"), (reused + "r4").size(), reused + c.shown);
    EXPECT_EQ(r.err, expected);
    const std::vector<std::string> lines = testkit::lines_of(r.err);
    // Exactly one line may start with [OK]; an escaped id cannot add another.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("[OK]", 0) == 0; }),
              1);
    core::XmlDocPtr doc = core::parse_xml_file(out);
    const auto titles = tooltest::lane_titles(core::root_element(doc.get()), "2");
    ASSERT_EQ(titles.size(), 2u);
    // Titles keep the reference as the parser decoded it. Escaping applies only to what is
    // printed.
    for (const auto& tv : titles) EXPECT_EQ(core::get_attr(tv.title, "ref"), c.text);
    // The output may have no DTD faults for version 1.11 beyond those the hostile source already
    // has.
    EXPECT_EQ(reftest::dtd_faults_beyond(source, out, "1.11"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quillomark::subtitle_injector
