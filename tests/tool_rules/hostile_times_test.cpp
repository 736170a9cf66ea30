// A time the format cannot hold (no finite value, more than a frame count
// holds, a zero denominator, a text that is no time) is the input's fault:
// every tool and mode that reads it refuses it as bad input, with its own
// tag and exit code, naming the element and attribute, and writes nothing.
// One table: the hostile times down, the tools and modes across; and one
// of the sequence format's frameDuration, judged with the other times,
// before anything is counted in the frame it declares.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/escape_controls.hpp"
#include "testkit.hpp"

// A namespace of its own: the folder's files are compiled as one unit.
namespace quillomark::hostile_times {
namespace {

namespace fs = std::filesystem;

// How a reader takes a time.
enum class Reader {
  frames,     // the injector's modes that count the timeline in frames
  placement,  // the subtitle placement: exact "N/Ds" and "Ns" only
  exact,      // the chapter tools: exact times, up to about 31 years
  mix,        // audio_synth: exact times (a length the WAV cannot hold is its own refusal)
};

struct Hostile {
  const char* name;
  std::string text;   // as the attribute carries it
  std::string shown;  // as the refusal quotes it
  // Why each reader refuses it; nullopt: the reader holds it.
  std::optional<std::string> frames, placement, exact, mix;
};

const std::string TOO_LARGE = "값이 너무 크다";
const std::string ZERO = "분모가 0";
const std::string NO_TIME = "FCPXML 시간 표기가 아니다";
const std::string NOT_PLACED = "자막 배치는 'N/Ds' 또는 'Ns' 꼴의 시간만 읽는다";

const std::string HUNDRED_DIGITS = "1" + std::string(99, '0') + "s";

const std::vector<Hostile> TIMES = {
    {"1e308s", "1e308s", "'1e308s'", TOO_LARGE, NOT_PLACED, TOO_LARGE, std::nullopt},
    {"int64", "9223372036854775807/1s", "'9223372036854775807/1s'", TOO_LARGE, std::nullopt, TOO_LARGE, std::nullopt},
    {"a hundred digits", HUNDRED_DIGITS, "'" + HUNDRED_DIGITS + "'", TOO_LARGE, std::nullopt, TOO_LARGE, std::nullopt},
    {"1/0s", "1/0s", "'1/0s'", ZERO, ZERO, ZERO, ZERO},
    {"0/0s", "0/0s", "'0/0s'", ZERO, ZERO, ZERO, ZERO},
    // A text that would end the line and forge the next.
    {"text", "ten&#10;[ok] FORGED s", R"('ten\n[ok] FORGED s')", NO_TIME, NOT_PLACED, NO_TIME, NO_TIME},
};

// The sequence format's frameDuration. The frame counters read "N/Ds" and
// "Ns" of whole numbers, the placement "N/Ds" alone, the chapter tools any
// time up to about 31 years; a frame longer than a day, or so short that a
// frame count cannot hold a day of it, counts no timeline.
const std::string TOO_LONG = "프레임이 너무 길다";
const std::string NOT_N_D = "'N/Ds' 꼴이 아니다";
const std::string DIGITS = std::string(100000, '1') + "s";

const std::vector<Hostile> FRAMES = {
    {"1/0s", "1/0s", "'1/0s'", ZERO, ZERO, ZERO, std::nullopt},
    {"0/0s", "0/0s", "'0/0s'", ZERO, ZERO, ZERO, std::nullopt},
    {"nan s", "nan s", "'nan s'", NO_TIME, NOT_N_D, NO_TIME, std::nullopt},
    {"1e308s", "1e308s", "'1e308s'", TOO_LONG, NOT_N_D, TOO_LARGE, std::nullopt},
    {"int64", "9223372036854775807/1s", "'9223372036854775807/1s'", TOO_LONG, TOO_LONG, TOO_LARGE, std::nullopt},
    {"100 kB of digits", DIGITS, "'" + DIGITS + "'", TOO_LONG, NOT_N_D, TOO_LARGE, std::nullopt},
    {"a frame too short", "1/9223372036854775807s", "'1/9223372036854775807s'", "프레임이 너무 짧다", std::nullopt,
     std::nullopt, std::nullopt},
};

const std::string FORMAT_25 = R"(name="FFVideoFormat1080p25" frameDuration="100/2500s")";
const std::string FORMAT_2997 = R"(name="FFVideoFormat1080p2997" frameDuration="1001/30000s")";

// A tool, or a mode of one, with where the time goes in its timeline.
struct Reading {
  const char* name;
  const char* tool;
  Reader reader;
  std::string fixture;
  std::string from, to;  // the fixture's text, and what replaces it ("{}": the hostile time)
  std::string element;   // how the refusal names the element that holds it
  std::string attribute;
  std::string line_start;  // the line's tag and words before the refusal's
  int exit_code;
  std::vector<std::string> args;  // "@src": the timeline; "@out": the output; "@name": a file of the test
  // The sequence format's frameDuration as the fixture writes it, and the
  // format as the refusal names it; empty: the tool reads no frame.
  std::string format_from = FORMAT_25;
  std::string format_element = "<format name='FFVideoFormat1080p25'>";
  // A tool that ends on a zero denominator as on any failure no other exit
  // code covers: that code and its line's start; 0: as any other time.
  int zero_exit_code = 0;
  std::string zero_line_start = {};
};

const std::string EXPORT = "fcpxml_injector/export_25.fcpxml";

Reading injector(const char* name, Reader reader, std::vector<std::string> mode) {
  std::vector<std::string> args = {"--source-xml", "@src", "--output-xml", "@out"};
  args.insert(args.end(), mode.begin(), mode.end());
  return {name,
          "fcpxml_injector",
          reader,
          EXPORT,
          R"(offset="0s" name="intro")",
          R"(offset="{}" name="intro")",
          "<asset-clip name='intro'>",
          "offset",
          "[error] ",
          1,
          args};
}

const std::vector<Reading> READINGS = {
    injector("validate", Reader::frames, {"--validate-only"}),
    injector("marker_only", Reader::frames, {"--mode", "marker_only", "--analysis-json", "@analysis.json"}),
    injector("auto_cut", Reader::frames, {"--mode", "auto_cut", "--analysis-json", "@analysis.json"}),
    injector("smart_cut", Reader::frames, {"--mode", "smart_cut", "--analysis-json", "@smart.json"}),
    injector("confirmed_cut", Reader::frames, {"--mode", "confirmed_cut"}),
    injector("chapter_only", Reader::frames, {"--mode", "chapter_only", "--chapters", "@chapters.json"}),
    injector("unified", Reader::frames,
             {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", "@smart.json",
              "--subtitles-json", "@subtitles.json"}),
    // The review's subtitles with a stretch deleted: rerouted to a cut.
    injector("review reroute", Reader::frames, {"--mode", "subtitle", "--subtitles-json", "@reviewed.json"}),
    injector("subtitle", Reader::placement, {"--mode", "subtitle", "--subtitles-json", "@subtitles.json"}),
    {"subtitle_injector",
     "subtitle_injector",
     Reader::placement,
     "subtitle_injector_tool/multi_clip_25.fcpxml",
     R"(name="part 2" start="3600s")",
     R"(name="part 2" start="{}")",
     "<asset-clip name='part 2'>",
     "start",
     "[ERROR] ",
     1,
     {"--source-xml", "@src", "--transcript", "@subtitles.json", "--clip-name", "c", "--output", "@out"}},
    {"extract_chapter_markers",
     "extract_chapter_markers",
     Reader::exact,
     "chapters/lecture.fcpxml",
     R"(name="강의 01" start="0s")",
     R"(name="강의 01" start="{}")",
     "<asset-clip name='강의 01'>",
     "start",
     "[error] fcpxml 파싱 실패: ",
     2,
     {"--fcpxml", "@src", "--chapters-json", "@chapters.json"},
     "",
     "",
     1,
     "[error] "},
    {"chapter_exports",
     "chapter_exports",
     Reader::exact,
     "chapters/lecture.fcpxml",
     R"(name="강의 01" start="0s")",
     R"(name="강의 01" start="{}")",
     "<asset-clip name='강의 01'>",
     "start",
     "[chexp] 파싱 실패: ",
     2,
     {"--fcpxml", "@src", "--emit", "chapters,srt,fcpxml", "--transcript", "@subtitles.json", "--output-dir", "@out",
      "--chapters-json-out", "@out/chapters.json"},
     FORMAT_2997,
     "<format name='FFVideoFormat1080p2997'>"},
    {"audio_synth",
     "audio_synth",
     Reader::mix,
     "audio_synth/mixed_timeline.fcpxml",
     R"(name="A" offset="1s")",
     R"(name="A" offset="{}")",
     "<asset-clip name='A'>",
     "offset",
     "[ERROR] ",
     1,
     {"@src", "@out"},
     ""},
};

class HostileTimes : public testkit::ToolTest {
 protected:
  void SetUp() override {
    // What the modes read beside the timeline.
    testkit::write_text(
        file("analysis.json"),
        R"({"analysis_type": "silence", "segments": [{"start": 1, "end": 8}, {"start": 13, "end": 19}]})");
    testkit::write_text(file("smart.json"), R"({"analysis_type": "smart_cut", "chunks": [
        {"start": 1, "end": 8, "text": "말", "whisper_segment_idx": 0},
        {"start": 13, "end": 19, "text": "말", "whisper_segment_idx": 1}]})");
    testkit::write_text(file("subtitles.json"), R"({"segments": [{"start": 1.5, "end": 4, "text": "안녕하세요"},
        {"start": 13.5, "end": 16, "text": "반갑습니다"}]})");
    testkit::write_text(file("reviewed.json"), R"({"segments": [{"start": 1.5, "end": 4, "text": "안녕하세요"},
        {"start": 13.5, "end": 16, "text": "반갑습니다"}], "removed_ranges": [[8.5, 12.5]]})");
    const fs::path templates =
        home() / "Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white";
    fs::create_directories(templates);
    fs::copy_file(testkit::fixture("subtitle_injector_tool/Quillomark_white.moti"),
                  templates / "Quillomark_white.moti");
  }

  // The run's timeline: its fixture with `from` replaced by `to`.
  fs::path timeline(const Reading& reading, const std::string& from, const std::string& to) const {
    std::string text = testkit::read_text(testkit::fixture(reading.fixture));
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << reading.fixture << " holds no " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const fs::path path = file("timeline.fcpxml");
    testkit::write_text(path, text);
    return path;
  }
  // With the hostile time where the reading puts it.
  fs::path timeline(const Reading& reading, const Hostile& time) const {
    std::string to = reading.to;
    to.replace(to.find("{}"), 2, time.text);
    return timeline(reading, reading.from, to);
  }
  // With the hostile frame as the sequence format's frameDuration.
  fs::path timeline_framed(const Reading& reading, const Hostile& frame) const {
    std::string to = reading.format_from;
    const std::string attribute = "frameDuration=\"";
    const std::size_t value = to.find(attribute) + attribute.size();
    to.replace(value, to.find('"', value) - value, frame.text);
    return timeline(reading, reading.format_from, to);
  }

  // Runs `reading` on `source` and checks that its last line refuses
  // `attribute` of `element`, quoted `shown`, for `reason`, with the
  // reading's exit code, and that nothing was written.
  void expect_refused(Reading reading, const fs::path& source, const std::string& element, const std::string& attribute,
                      const std::string& shown, const std::string& reason) {
    if (reason == ZERO && reading.zero_exit_code != 0) {
      reading.exit_code = reading.zero_exit_code;
      reading.line_start = reading.zero_line_start;
    }
    const std::string chapters =
        R"({"chapters": [{"start_sec": 0, "title": "처음"}, {"start_sec": 13, "title": "둘째"}]})";
    testkit::write_text(file("chapters.json"), chapters);
    fs::remove_all(file("out"));
    const core::ProcessResult r = this->run(reading.tool, args(reading, source));
    EXPECT_EQ(r.exit_code, reading.exit_code) << r.err.substr(0, 2000);
    const std::vector<std::string> lines = testkit::lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), reading.line_start + "시간 값을 읽을 수 없다: " + element + " " + attribute + "=" + shown +
                                " (" + reason + ")")
        << lines.back().substr(0, 2000);
    // One line each, whatever the time holds.
    for (const std::string& line : lines) {
      EXPECT_EQ(core::escape_controls(line), line);
      EXPECT_NE(line.rfind("[ok] FORGED", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(file("out")));
    EXPECT_EQ(testkit::read_text(file("chapters.json")), chapters);
  }

  std::vector<std::string> args(const Reading& reading, const fs::path& source) const {
    std::vector<std::string> out;
    for (const std::string& word : reading.args) {
      if (word == "@src") {
        out.push_back(source.string());
      } else if (word.rfind('@', 0) == 0) {
        out.push_back(file(word.substr(1)).string());
      } else {
        out.push_back(word);
      }
    }
    return out;
  }
};

std::optional<std::string> why(const Hostile& time, Reader reader) {
  switch (reader) {
    case Reader::frames: return time.frames;
    case Reader::placement: return time.placement;
    case Reader::exact: return time.exact;
    case Reader::mix: return time.mix;
  }
  return std::nullopt;
}

TEST_F(HostileTimes, EveryReaderRefusesTheTimeByElementAndAttributeAndWritesNothing) {
  for (const Hostile& time : TIMES) {
    SCOPED_TRACE(time.name);
    for (const Reading& reading : READINGS) {
      const std::optional<std::string> reason = why(time, reading.reader);
      if (!reason) continue;
      SCOPED_TRACE(reading.name);
      expect_refused(reading, timeline(reading, time), reading.element, reading.attribute, time.shown, *reason);
    }
  }
}

// A frame the sequence declares and no timeline can be counted in is
// named as the times are, before any rule of the storyline: never a
// refusal of something the timeline does not hold (an overlap of clips
// counted in the wrong frame, media not found, an unexpected failure).
TEST_F(HostileTimes, EveryReaderOfTheFrameRefusesItByItsFormat) {
  for (const Hostile& frame : FRAMES) {
    SCOPED_TRACE(frame.name);
    for (const Reading& reading : READINGS) {
      const std::optional<std::string> reason = why(frame, reading.reader);
      if (!reason || reading.format_from.empty()) continue;
      SCOPED_TRACE(reading.name);
      expect_refused(reading, timeline_framed(reading, frame), reading.format_element, "frameDuration", frame.shown,
                     *reason);
    }
  }
}

}  // namespace
}  // namespace quillomark::hostile_times
