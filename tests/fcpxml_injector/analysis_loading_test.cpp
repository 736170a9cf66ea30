// Analysis and reviewed-subtitles documents, the cut-out of deleted ranges
// and the subtitle-marker rule.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"
#include "testkit.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using testkit::TempDir;
using testkit::write_text;

// Writes the JSON to a temporary file and runs load_analysis on it. It returns the message of an
// invalid_argument, or of a JsonReadError prefixed with "read error: ". It returns an empty string
// when the load succeeds. Any other exception escapes and fails the test.
std::string load_error(const std::string& json) {
  TempDir dir;
  write_text(dir / "a.json", json);
  try {
    load_analysis(dir / "a.json");
  } catch (const std::invalid_argument& e) {
    return e.what();
  } catch (const core::JsonReadError& e) {
    return std::string("read error: ") + e.what();
  }
  // An empty result means the document loaded; a table case with a null message then fails,
  // because it expects a non-empty message.
  return "";
}

// Unlike load_error, this lets every exception escape, so an unexpected rejection fails the
// calling test outright.
Analysis load(const std::string& json) {
  TempDir dir;
  write_text(dir / "a.json", json);
  return load_analysis(dir / "a.json");
}

// The contrasts here pin the loader's rules. "Silence" is refused, so matching of analysis_type is
// case-sensitive. A null segments value counts as a missing key. smart_cut needs chunks even when
// segments is present. The strings "nan" and "-1e999" get the finite-number message, while a bare
// 1e999 literal is a read error. whisper_segment_idx refuses the string "2.9" but takes the number
// 2.9.
TEST(AnalysisLoading, DocumentErrors) {
  // A null message accepts any non-empty message; the top-level array case uses it because its
  // wording is not pinned.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"segments": [{"start": 0, "end": 1}]})", "analysis_type 누락/잘못됨: None"},
      {R"({"analysis_type": null, "segments": []})", "analysis_type 누락/잘못됨: None"},
      {R"({"analysis_type": "cut", "segments": []})", "analysis_type 누락/잘못됨: 'cut'"},
      {R"({"analysis_type": "Silence", "segments": []})", "analysis_type 누락/잘못됨: 'Silence'"},
      {R"({"analysis_type": 3, "segments": []})", "analysis_type 누락/잘못됨: 3"},
      {R"({"analysis_type": "smart_cut", "segments": [{"start": 0, "end": 1}]})",
       "'chunks' 키가 없다 (analysis_type=smart_cut)"},
      {R"({"analysis_type": "silence", "segments": null})", "'segments' 키가 없다 (analysis_type=silence)"},
      {R"({"analysis_type": "silence", "segments": []})", "segments/chunks가 비어있다"},
      {R"({"analysis_type": "silence", "segments": {"start": 0}})", "'segments' 값이 목록이 아니다 (analysis_type=silence)"},
      {R"([1, 2])", nullptr},
      {R"({"analysis_type": "silence", "segments": [3]})", "segments[0]: 항목이 객체가 아니다"},
      {R"({"analysis_type": "silence", "segments": [{"end": 1}]})", "segments[0]: 'start' 키가 없다"},
      {R"({"analysis_type": "silence", "segments": [{"start": 0, "end": true}]})",
       "segments[0]: 'end' 가 숫자가 아니다: True"},
      {R"({"analysis_type": "silence", "segments": [{"start": "soon", "end": 1}]})",
       "segments[0]: 'start' 가 숫자가 아니다: 'soon'"},
      // A time that is not finite never reaches the frame arithmetic.
      {R"({"analysis_type": "silence", "segments": [{"start": 0, "end": 1}, {"start": "nan", "end": 2}]})",
       "segments[1].start must be a finite number (got nan)"},
      {R"({"analysis_type": "silence", "segments": [{"start": 0, "end": "-1e999"}]})",
       "segments[0].end must be a finite number (got -inf)"},
      {R"({"analysis_type": "smart_cut", "chunks": [{"start": 0, "end": 1, "whisper_segment_idx": "2.9"}]})",
       "chunks[0]: 'whisper_segment_idx' 가 정수가 아니다: '2.9'"},
      {R"({"analysis_type": "smart_cut", "chunks": [{"start": 0, "end": 1, "whisper_segment_idx": 1e30}]})",
       "chunks[0]: 'whisper_segment_idx' 가 정수가 아니다: 1e+30"},
  };
  for (const Case& c : cases) {
    // All cases share one assertion site, so the trace prints the document behind any failure.
    SCOPED_TRACE(c.json);
    const std::string message = load_error(c.json);
    if (c.message) EXPECT_EQ(message, c.message);
    else EXPECT_FALSE(message.empty());
  }
}

// A missing file, truncated JSON, a number literal too large for a double and a non-UTF-8 byte all
// surface as JsonReadError. A directory or a FIFO is refused as InputRefused.
TEST(AnalysisLoading, FilesThatCannotBeRead) {
  TempDir dir;
  EXPECT_THROW(load_analysis(dir / "missing.json"), core::JsonReadError);
  write_text(dir / "broken.json", "{\"analysis_type\": ");
  EXPECT_THROW(load_analysis(dir / "broken.json"), core::JsonReadError);
  write_text(dir / "overflow.json", R"({"analysis_type": "silence", "segments": [{"start": 0, "end": 1e999}]})");
  EXPECT_THROW(load_analysis(dir / "overflow.json"), core::JsonReadError);
  write_text(dir / "latin1.json", "{\"analysis_type\": \"silence\", \"segments\": [{\"start\": 0, \"end\": 1, \"text\": \"\xe9\"}]}");
  EXPECT_THROW(load_analysis(dir / "latin1.json"), core::JsonReadError);
  EXPECT_THROW(load_analysis(dir.path()), core::InputRefused);
  testkit::make_fifo(dir / "fifo.json");
  EXPECT_THROW(load_analysis(dir / "fifo.json"), core::InputRefused);
}

// For smart_cut only chunks are read: the segments entry (9, 9) never appears, so there are 7
// results, not 8. Null and 0 both give empty text, while 5, 1.5, true and a list are rendered as
// the expected strings show. Surrounding spaces stay. whisper_segment_idx truncates toward zero
// (2.9 to 2, -2.7 to -2), takes the string "-1", and turns null into nullopt. Extra keys are
// ignored.
TEST(AnalysisLoading, ItemsBecomeSegmentsAsTheyStand) {
  const Analysis a = load(R"({"analysis_type": "smart_cut", "segments": [{"start": 9, "end": 9}],
    "chunks": [
      {"start": 2, "end": 1, "text": null, "whisper_segment_idx": 2.9},
      {"start": "1.5", "end": 3, "text": 0, "whisper_segment_idx": null},
      {"start": -1, "end": 4, "text": 5, "whisper_segment_idx": "-1"},
      {"start": 0, "end": 1, "text": 1.5, "whisper_segment_idx": -2.7},
      {"start": 0, "end": 1, "text": true},
      {"start": 0, "end": 1, "text": ["a", 1, null], "extra": 1},
      {"start": 0, "end": 1, "text": "  안녕  "}]})");
  EXPECT_EQ(a.analysis_type, "smart_cut");
  ASSERT_EQ(a.segments.size(), 7u);
  EXPECT_EQ(a.segments[0].start, 2.0);
  EXPECT_EQ(a.segments[0].end, 1.0);  // inverted ranges are kept
  EXPECT_EQ(a.segments[0].text, "");
  EXPECT_EQ(a.segments[0].whisper_segment_idx, 2);
  EXPECT_EQ(a.segments[1].start, 1.5);
  EXPECT_EQ(a.segments[1].text, "");
  EXPECT_EQ(a.segments[1].whisper_segment_idx, std::nullopt);
  EXPECT_EQ(a.segments[2].text, "5");
  EXPECT_EQ(a.segments[2].whisper_segment_idx, -1);
  EXPECT_EQ(a.segments[3].text, "1.5");
  EXPECT_EQ(a.segments[3].whisper_segment_idx, -2);
  EXPECT_EQ(a.segments[4].text, "True");
  EXPECT_EQ(a.segments[5].text, "['a', 1, None]");
  EXPECT_EQ(a.segments[6].text, "  안녕  ");
}

// Same temporary-file pattern as load, for the review document.
ReviewExtras extras_of(const std::string& json) {
  TempDir dir;
  write_text(dir / "r.json", json);
  return load_review_extras(dir / "r.json");
}

// Only two numbers that are finite and in increasing order survive; numeric strings such as "6.5"
// count. Traced: [3, 1] and [2, 2] go, and so does [4]. [1, 2, 9] gives 1 to 2 from its first two
// values. Booleans, words, a bare string and the nan/inf forms are all dropped. A segments key
// does not produce markers.
TEST(ReviewExtras, RemovedRangesSkipWhatCannotBeRead) {
  const ReviewExtras r = extras_of(
      R"({"removed_ranges": [[3, 1], [2, 2], [4], [1, 2, 9], ["word", 3], "12", [true, 5],
          ["nan", 5], [1, "inf"], [1, "1e999"], ["-Infinity", 0], ["6.5", 7]],
          "segments": [{"start": 0}]})");
  ASSERT_EQ(r.removed.size(), 2u);
  EXPECT_EQ(r.removed[0].start, 1.0);
  EXPECT_EQ(r.removed[0].end, 2.0);
  EXPECT_EQ(r.removed[1].start, 6.5);
  EXPECT_EQ(r.removed[1].end, 7.0);
  EXPECT_TRUE(r.markers.empty());
}

// Each marker needs a finite t, given as a number or a numeric string. Entries that are not
// objects are skipped. A missing, blank or 0 label becomes "Marker", while 7 becomes "7". Labels
// are trimmed, including U+3000, and an extra kind key is ignored.
TEST(ReviewExtras, UserMarkersGetALabel) {
  const ReviewExtras r = extras_of(
      R"({"user_markers": [{"t": 5}, {"t": 6, "label": "  hi \u3000"}, {"t": 7, "label": "   "},
          {"label": "no time"}, {"t": 8, "label": "k", "kind": "chapter"}, {"t": "nan", "label": "x"},
          {"t": "Infinity"}, [9, "x"], {"t": 10, "label": 0}, {"t": "11.5", "label": 7}]})");
  // Traced from the input: no t, nan t, Infinity t and the array entry are dropped; 11.5 comes
  // from the string "11.5".
  const std::vector<std::pair<double, std::string>> expected = {
      {5, "Marker"}, {6, "hi"}, {7, "Marker"}, {8, "k"}, {10, "Marker"}, {11.5, "7"}};
  ASSERT_EQ(r.markers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.markers[i].t, expected[i].first);
    EXPECT_EQ(r.markers[i].label, expected[i].second);
  }
}

// Without a usable document the run behaves as without review.
TEST(ReviewExtras, NoUsableDocumentGivesNothing) {
  TempDir dir;
  write_text(dir / "text.json", "not json");
  write_text(dir / "list.json", "[1, 2]");
  write_text(dir / "odd.json", R"({"removed_ranges": "1,2", "user_markers": {"t": 5}})");
  write_text(dir / "empty.json", R"({"removed_ranges": 0, "user_markers": ""})");
  testkit::make_fifo(dir / "fifo.json");
  // A missing path, a directory, a missing file, non-JSON, a top-level array, wrongly typed keys
  // and a FIFO all yield empty extras instead of throwing, unlike load_analysis.
  for (const std::optional<std::filesystem::path>& p :
       {std::optional<std::filesystem::path>(), std::optional(dir.path()), std::optional(dir / "missing.json"),
        std::optional(dir / "text.json"), std::optional(dir / "list.json"), std::optional(dir / "odd.json"),
        std::optional(dir / "empty.json"), std::optional(dir / "fifo.json")}) {
    const ReviewExtras r = load_review_extras(p);
    EXPECT_TRUE(r.removed.empty() && r.markers.empty()) << (p ? p->string() : "none");
  }
}

// Gives segment i the text "t<i>" and the index i, so each cut piece can be traced back to its
// source.
Analysis silence(std::vector<std::pair<double, double>> ranges) {
  Analysis a{"silence"};
  for (std::size_t i = 0; i < ranges.size(); ++i)
    a.segments.push_back({ranges[i].first, ranges[i].second, "t" + std::to_string(i), static_cast<std::int64_t>(i)});
  return a;
}

// Each hole splits the segment; overlapping or touching ranges merge first. Boundaries are open:
// [10, 12] leaves 0 to 10 whole. Any piece or untouched segment of 0.03 s is dropped, while one of
// 9.97 s stays. Inverted ranges are ignored.
TEST(RemovedRanges, SegmentsLoseTheDeletedStretches) {
  using Ranges = std::vector<std::pair<double, double>>;
  struct Case {
    const char* name;
    Ranges segments;
    std::vector<RemovedRange> removed;
    Ranges kept;
    // Counts source segments that leave no piece at all, whether they were covered or were too
    // short.
    int dropped;
  } cases[] = {
      {"two holes", {{0, 10}}, {{2, 3}, {5, 6}}, {{0, 2}, {3, 5}, {6, 10}}, 0},
      {"touching ranges merge", {{0, 10}}, {{2, 3}, {1, 2}}, {{0, 1}, {3, 10}}, 0},
      {"nested ranges merge", {{0, 10}}, {{2, 3}, {1, 4}}, {{0, 1}, {4, 10}}, 0},
      {"whole segment", {{0, 10}}, {{0, 10}}, {}, 1},
      {"beyond both ends", {{0, 10}}, {{-5, 20}}, {}, 1},
      {"short tail kept", {{0, 10}}, {{9.97, 10}}, {{0, 9.97}}, 0},
      {"short rest dropped", {{0, 10}}, {{0, 9.97}}, {}, 1},
      {"touching leaves it whole", {{0, 10}}, {{10, 12}}, {{0, 10}}, 0},
      {"short untouched segment dropped", {{0, 0.03}, {1, 2}}, {{5, 6}}, {{1, 2}}, 1},
      {"inverted ranges ignored", {{0, 10}}, {{6, 5}}, {{0, 10}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Analysis a = silence(c.segments);
    const Subtraction s = subtract_removed_ranges(a, c.removed);
    EXPECT_EQ(s.dropped, c.dropped);
    EXPECT_EQ(s.analysis.analysis_type, "silence");
    // ASSERT leaves the whole test on a size mismatch, skipping the later cases.
    ASSERT_EQ(s.analysis.segments.size(), c.kept.size());
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(s.analysis.segments[i].start, c.kept[i].first);
      EXPECT_EQ(s.analysis.segments[i].end, c.kept[i].second);
    }
  }
  // Pieces keep their segment's text and index.
  const Subtraction s = subtract_removed_ranges(silence({{0, 10}}), {{2, 3}});
  for (const Segment& piece : s.analysis.segments) {
    EXPECT_EQ(piece.text, "t0");
    EXPECT_EQ(piece.whisper_segment_idx, 0);
  }
  // No ranges: the analysis as it was, short segments included.
  EXPECT_EQ(subtract_removed_ranges(silence({{0, 0.03}}), {}).analysis.segments.size(), 1u);
}

// For smart_cut a chunk is skipped when its trimmed text is blank, or when it matches the chunk
// right before it in both index and trimmed text. Row 4 repeats row 2, yet it is emitted because
// the voice chunk sits between them. Rows 6 and 7 share a nullopt index and the same text, so 7 is
// a repeat.
TEST(SubtitleRule, WhichSegmentsGetASubtitleMarker) {
  Analysis smart{"smart_cut",
                 {{0, 1, "안녕하세요", 0},
                  {1, 2, "안녕하세요 ", 0},  // same index, same trimmed text: a repeat
                  {2, 3, "반갑습니다", 0},    // same index, other text
                  {3, 4, "", -1},             // voice between subtitles
                  {4, 5, "반갑습니다", 0},    // after the voice chunk: emitted again
                  {5, 6, "\u3000 ", 1},       // blank
                  {6, 7, "끝", std::nullopt},
                  {7, 8, "끝", std::nullopt}}};
  const bool expected[] = {true, false, true, false, true, false, true, false};
  for (std::size_t i = 0; i < smart.segments.size(); ++i)
    EXPECT_EQ(should_emit_subtitle(smart, i, smart.segments[i], true), expected[i]) << i;
  // With the last argument false, even the first chunk gets no marker.
  EXPECT_FALSE(should_emit_subtitle(smart, 0, smart.segments[0], false));

  // transcript keeps same-index repeats and drops only blank text.
  const Analysis transcript{"transcript", {{0, 1, "a", 0}, {1, 2, "a", 0}, {2, 3, " ", 1}}};
  EXPECT_TRUE(should_emit_subtitle(transcript, 0, transcript.segments[0], true));
  EXPECT_TRUE(should_emit_subtitle(transcript, 1, transcript.segments[1], true));
  EXPECT_FALSE(should_emit_subtitle(transcript, 2, transcript.segments[2], true));
  // A silence segment gets no marker even though it has text.
  const Analysis quiet{"silence", {{0, 1, "음성 1.0초", std::nullopt}}};
  EXPECT_FALSE(should_emit_subtitle(quiet, 0, quiet.segments[0], true));
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
