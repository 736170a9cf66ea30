// The stages of a chapter export, one at a time: time text, the single-clip
// gate, the chapter list, subtitle files and file names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chapter_exports/chapter_list.hpp"
#include "chapter_exports/chapter_srt.hpp"
#include "chapter_exports/failure.hpp"
#include "chapter_exports/file_names.hpp"
#include "chapter_exports/single_clip.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/xml.hpp"
#include "testkit.hpp"
#include "timeline_text.hpp"

namespace {

namespace ce = quillomark::chapter_exports;
namespace core = quillomark::core;
namespace testkit = quillomark::testkit;
using core::Rational;
using ce::test::chapter_marker;
using ce::test::TimelineSpec;

// Each case pairs a time text with the value frac must give, and the table shows its rules: an
// absent text reads as zero, a decimal number is accepted, a ratio compares equal to its reduced
// form, and blanks and trailing s's are allowed, while the empty text, a second slash, a decimal
// ratio, a zero denominator and "nan" all throw std::invalid_argument.
TEST(ChapterTime, FracReadsTimelineTimes) {
  struct Case {
    // nullopt stands for an absent attribute, which frac reads as 0; this is a different case from
    // the present but empty text "", which throws.
    std::optional<const char*> text;
    std::optional<Rational> want;  // nullopt: a value error
  };
  const Case cases[] = {
      {"1001/30000s", Rational(1001, 30000)},
      {"2002/60000s", Rational(1001, 30000)},
      {"3600s", Rational(3600)},
      {"0s", Rational(0)},
      {"5s", Rational(5)},
      {"5/1s", Rational(5)},
      {std::nullopt, Rational(0)},
      {"1.5s", Rational(3, 2)},
      {" 2 / 4 ss", Rational(1, 2)},  // blanks and every trailing s
      {"-1001/30000s", Rational(-1001, 30000)},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1/2/3s", std::nullopt},
      {"1.5/2s", std::nullopt},
      {"1/0s", std::nullopt},  // a zero denominator is a malformed time, not a crash
      {"nans", std::nullopt},
  };
  for (const Case& c : cases) {
    // The absent case has no text of its own, so it is labelled "(absent)" in the failure trace.
    SCOPED_TRACE(c.text.value_or("(absent)"));
    // The nullopt must carry through as a nullopt and not become an empty view, or the absent case
    // would meet the empty-text error instead of yielding 0.
    const std::optional<std::string_view> text =
        c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    if (c.want) {
      EXPECT_EQ(ce::frac(text), *c.want);
    } else {
      EXPECT_THROW(ce::frac(text), std::invalid_argument);
    }
  }
}

// Zero is written bare as "0s", but any other whole number keeps its "/1" (60 gives "60/1s"). A
// fraction is written in reduced form, so 2002/60000 comes out as 1001/30000, and a minus sign
// goes on the numerator.
TEST(ChapterTime, TstrKeepsTheDenominatorOfWholeSeconds) {
  EXPECT_EQ(ce::tstr(0), "0s");
  EXPECT_EQ(ce::tstr(Rational(3, 2)), "3/2s");
  EXPECT_EQ(ce::tstr(60), "60/1s");
  EXPECT_EQ(ce::tstr(Rational(2002, 60000)), "1001/30000s");
  EXPECT_EQ(ce::tstr(Rational(-1001, 30000)), "-1001/30000s");
}

// Each row shows one rule. Reserved characters and blanks become '_' (": " gives "__"), and an
// inner run of spaces gives a single '_'. Dots and white space are stripped from both edges. A tab
// is dropped, nothing left falls back to "chapter", and the default cut comes last, at 60
// characters.
TEST(ChapterFileNames, SanitizeFilename) {
  struct Case {
    std::string title;
    std::string want;
  };
  const Case cases[] = {
      {"Intro: Part 1/2", "Intro__Part_1_2"},
      {"  ...Hello   World...  ", "Hello_World"},
      {". abc .", "_abc_"},  // blanks reach the edges only after the full stops go
      {"", "chapter"},
      {"   ", "chapter"},
      {"...", "chapter"},
      {"1장 소개\t및 목표", "1장_소개및_목표"},  // the tab is dropped, not replaced
      {"Q&A?", "Q&A_"},
      {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {"\u3000제목\u3000", "제목"},  // an ideographic space is white space at the edges
      {"a\u3000\u3000b", "a\u3000\u3000b"},  // ...and left alone inside
      {"a\x7f" "b", "a\x7f" "b"},
      {std::string(70, 'a'), std::string(60, 'a')},
      {std::string(59, 'a') + " .", std::string(59, 'a') + "_"},  // cut after the replacements
  };
  // The title is streamed into the failure message so that a failing row names its input.
  for (const Case& c : cases) EXPECT_EQ(ce::sanitize_filename(c.title), c.want) << c.title;

  // Sixty-one Hangul syllables of three bytes each are cut to sixty, so the default limit counts
  // characters, not bytes.
  std::string hangul;
  for (int i = 0; i < 61; ++i) hangul += "가";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "가";
  EXPECT_EQ(ce::sanitize_filename(hangul), sixty);
  // A second argument overrides the default limit of 60.
  EXPECT_EQ(ce::sanitize_filename("abcdef", 3), "abc");

  // The number is padded to at least two digits, and a wider number is written as it is. An empty
  // title takes the same "chapter" fallback as sanitize_filename.
  EXPECT_EQ(ce::chapter_stem(1, "Intro"), "01_Intro");
  EXPECT_EQ(ce::chapter_stem(10, ""), "10_chapter");
  EXPECT_EQ(ce::chapter_stem(100, "x"), "100_x");
}

// Sixty characters of four bytes each fit a file name whole; only a stem
// that with ".fcpxml" would pass 255 bytes is cut, and never inside a
// character.
TEST(ChapterFileNames, StemsFitAFileName) {
  // Builds n copies of s, so multi-byte titles can be written by count.
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // This character takes four bytes in UTF-8, so each copy adds 4 to the byte length.
  const std::string emoji = "\U0001F600";
  struct Case {
    const char* what;
    std::size_t number;
    std::string title, stem;
  };
  // Byte arithmetic for the cases. "01_" plus 60 emoji plus ".fcpxml" is 3+240+7=250, which fits
  // in 255. The 20-digit number plus "_" is 21 bytes, so 60 emoji would reach 268, and only 56 fit
  // (21+224+7=252, while 57 would give 256). With a leading "a" the stem may hold 248 bytes and 22
  // are used; 226 lands two bytes into the 57th emoji, and that emoji is dropped whole.
  const Case cases[] = {
      {"sixty four-byte characters", 1, repeat(emoji, 60), "01_" + repeat(emoji, 60)},
      {"eighty, cut to sixty", 1, repeat(emoji, 80), "01_" + repeat(emoji, 60)},
      {"the largest number, sixty four-byte characters", 18446744073709551615u, repeat(emoji, 60),
       "18446744073709551615_" + repeat(emoji, 56)},
      {"the limit two bytes into a character", 18446744073709551615u, "a" + repeat(emoji, 59),
       "18446744073709551615_a" + repeat(emoji, 56)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stem = ce::chapter_stem(c.number, c.title);
    EXPECT_EQ(stem, c.stem);
    // Whatever the cut, the stem plus the longest extension used here must stay within
    // NAME_MAX_BYTES.
    EXPECT_LE(stem.size() + std::string(".fcpxml").size(), ce::NAME_MAX_BYTES);
  }
}

// The milliseconds are rounded: 0.0015 and 0.0025 both give 2 ms. 59.9995 carries all the way into
// the minute, giving 00:01:00,000. Hours are not capped at two digits, so 360000 s prints as 100
// hours.
TEST(ChapterSrt, FmtSrtTime) {
  struct Case {
    double sec;
    const char* want;
  };
  const Case cases[] = {
      {0.0, "00:00:00,000"},      {0.0025, "00:00:00,002"},    {0.0015, "00:00:00,002"},
      {59.9995, "00:01:00,000"},  {3723.5, "01:02:03,500"},    {1.2345, "00:00:01,234"},
      {359999.999, "99:59:59,999"}, {360000.0, "100:00:00,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(ce::fmt_srt_time(c.sec), c.want) << c.sec;
  // Negative, NaN and infinite seconds throw, and so does 1e300, which is too large to format.
  EXPECT_THROW(ce::fmt_srt_time(-0.5), std::invalid_argument);
  EXPECT_THROW(ce::fmt_srt_time(std::nan("")), std::invalid_argument);
  EXPECT_THROW(ce::fmt_srt_time(std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_THROW(ce::fmt_srt_time(1e300), std::invalid_argument);
}

// The chapter runs from 60 to 120 s. {10,20} lies outside it and is skipped. " b " is clipped to
// 60–61.5, shifted to 0–1.5 and trimmed to "b". The zero-length empty segment is dropped. "c" is
// clipped to 119–120, which is 59–60 in chapter time. "d" starts at the chapter's end and is left
// out. Cues are numbered 1 and 2 with no gaps, separated by a blank line, and the last cue ends
// with a single newline.
TEST(ChapterSrt, CuesAreClippedToTheChapterAndNumberedWithoutGaps) {
  const std::vector<ce::TranscriptSegment> segments = {
      {10.0, 20.0, "a"}, {59.0, 61.5, " b "}, {70.0, 70.0, ""}, {119.0, 125.0, "c"}, {120.0, 130.0, "d"},
  };
  EXPECT_EQ(ce::build_srt(segments, 60.0, 120.0),
            "1\n00:00:00,000 --> 00:00:01,500\nb\n\n2\n00:00:59,000 --> 00:01:00,000\nc\n");
  // A segment that ends exactly at the chapter's start is not in it.
  EXPECT_EQ(ce::build_srt({{50.0, 60.0, "x"}}, 60.0, 120.0), "");
  // A text that is only blanks gives no cue.
  EXPECT_EQ(ce::build_srt({{61.0, 62.0, "  "}}, 60.0, 120.0), "");
  EXPECT_EQ(ce::build_srt({}, 60.0, 120.0), "");
  // An inner newline of a text is kept as a second line of the cue.
  EXPECT_EQ(ce::build_srt({{0.0, 1.0, "첫 줄\n둘째 줄"}}, 0.0, 10.0), "1\n00:00:00,000 --> 00:00:01,000\n첫 줄\n둘째 줄\n");
  // Times past 99 hours are written in full here as well.
  EXPECT_EQ(ce::build_srt({{360000.0, 360001.0, "late"}}, 0.0, 400000.0),
            "1\n100:00:00,000 --> 100:00:01,000\nlate\n");
  // A segment that ends before it starts gives no cue and takes no number.
  EXPECT_EQ(ce::build_srt({{5.0, 2.0, "reversed"}, {3.0, 4.0, "ok"}}, 0.0, 10.0),
            "1\n00:00:03,000 --> 00:00:04,000\nok\n");
  // Only segments whose end is before their start are counted: {5,2} and {7,6.9}, so 2. {3,4} is
  // in order.
  EXPECT_EQ(ce::count_reversed({{5.0, 2.0, "a"}, {3.0, 4.0, "b"}, {7.0, 6.9, ""}}), 2u);
}

// No cue text can end its cue or start one of its own, as the file's
// readers see it: not by an empty line, a line that reads as a timing line
// (its arrow is written as "→", scanf's white space around it included),
// nor a NUL, at which ffmpeg stops reading the file.
TEST(ChapterSrt, CueTextsForgeNoCue) {
  using namespace std::string_literals;
  // Each text is first checked alone as a cue from 0 to 1 s. Then all the texts are laid out every
  // 2 s in one file, so a forged cue in any of them would add an extra entry.
  struct Case {
    const char* what;
    std::string text, srt;
  };
  const Case cases[] = {
      {"an empty line and a timing line", "첫 줄\n\n2\n00:00:05,000 --> 00:00:06,000\n가짜",
       "1\n00:00:00,000 --> 00:00:01,000\n첫 줄\n2\n00:00:05,000 \u2192 00:00:06,000\n가짜\n"},
      {"blank lines of carriage returns", "a\r\n \t\r\nb", "1\n00:00:00,000 --> 00:00:01,000\na\nb\n"},
      {"a 99-hour timing line", "첫 줄\n00:00:01,000 --> 99:00:00,000\n가짜",
       "1\n00:00:00,000 --> 00:00:01,000\n첫 줄\n00:00:01,000 \u2192 99:00:00,000\n가짜\n"},
      {"a vertical tab and a form feed around the arrow", "첫 줄\n00:00:01,000\v-->\f99:00:00,000\n가짜",
       "1\n00:00:00,000 --> 00:00:01,000\n첫 줄\n00:00:01,000\v\u2192\f99:00:00,000\n가짜\n"},
      {"a NUL", "첫\0줄"s, "1\n00:00:00,000 --> 00:00:01,000\n첫줄\n"},
  };
  // Collects every case as a one-second segment for the combined file.
  std::vector<ce::TranscriptSegment> all;
  std::vector<std::string> cues;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ce::build_srt({{0.0, 1.0, c.text}}, 0.0, 10.0), c.srt);
    // Case i starts at 2·i seconds, which leaves a second of space between neighbouring cues.
    const double start = 2.0 * static_cast<double>(all.size());
    all.push_back({start, start + 1.0, c.text});
    // The expected entry for case i starts with 2000·i, the cue's start in milliseconds, followed
    // by ",1000".
    cues.push_back(std::to_string(2000 * cues.size()) + ",1000");
  }
  // All of them in one file, read once by ffmpeg: one cue each, and no more.
  EXPECT_EQ(testkit::srt_cues_ffmpeg_reads(ce::build_srt(all, 0.0, 100.0)), cues);
}

// Start and end may be numbers or numeric strings, and a missing or null text reads as "". A JSON
// null document gives no segments. The refused inputs are a non-array document, non-object items,
// a missing start, a non-numeric string, the string "nan" and a non-string text.
TEST(ChapterSrt, SegmentsOfATranscript) {
  const auto segs = ce::read_segments(core::parse_json(
      R"([{"start": 1, "end": 2.5, "text": "a"}, {"start": "3", "end": 4}, {"start": 5, "end": 6, "text": null}])"));
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].end, 2.5);
  EXPECT_EQ(segs[1].start, 3.0);
  EXPECT_EQ(segs[1].text, "");
  EXPECT_EQ(segs[2].text, "");
  EXPECT_TRUE(ce::read_segments(core::Json(nullptr)).empty());
  const char* refused[] = {
      R"({"start": 1, "end": 2})", R"([1, 2])", R"([{"end": 2}])", R"([{"start": "x", "end": 2}])",
      R"([{"start": 1, "end": "nan"}])", R"([{"start": 1, "end": 2, "text": 5}])",
  };
  for (const char* doc : refused) EXPECT_THROW(ce::read_segments(core::parse_json(doc)), std::invalid_argument) << doc;
}

// Seconds become Rationals with a denominator of at most 1000000, so 1.51 is held as 151/100.
std::vector<ce::ChapterMarkerEntry> markers(const std::vector<std::pair<double, std::string>>& at) {
  std::vector<ce::ChapterMarkerEntry> out;
  for (const auto& [sec, title] : at) out.push_back({core::limit_denominator(sec, 1000000), title});
  return out;
}

// Writes each chapter as "(start,end,title)", so a whole list compares as one string.
std::string chapters_text(const ce::ChapterList& list) {
  std::string out;
  for (const ce::Chapter& c : list.chapters)
    out += "(" + core::format_float(c.start_sec) + "," + core::format_float(c.end_sec) + "," + c.title + ")";
  return out;
}

// The first chapter is dropped when it lasts at most 1.5 s, and dropped_lead then holds its
// length. Markers before the clip are clamped to 0: -5 and -3 both land on 0, "a" is left with
// zero length and is dropped as the lead. Markers at or beyond the end, or sharing a place with a
// later one, have no length and are counted in without_length. Of two markers at 50, "c" keeps the
// chapter.
TEST(ChapterList, LeadChapterRuleAndClampingIntoTheClip) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::string>> at;
    double clip_dur;
    const char* chapters;
    std::optional<double> lead;
    std::size_t without_length;
  };
  const Case cases[] = {
      {"lead of exactly 1.5 s is dropped", {{0, "a"}, {1.5, "b"}}, 100, "(1.5,100.0,b)", 1.5, 0},
      {"lead of 1.51 s stays", {{0, "a"}, {1.51, "b"}}, 100, "(0.0,1.51,a)(1.51,100.0,b)", std::nullopt, 0},
      {"only the first short chapter goes", {{0, "a"}, {1, "b"}, {2, "c"}}, 100, "(1.0,2.0,b)(2.0,100.0,c)", 1.0, 0},
      {"a single marker is one chapter", {{5, "a"}}, 600.25, "(5.0,600.25,a)", std::nullopt, 0},
      {"markers before the clip start at its in-point", {{-5, "a"}, {-3, "b"}, {10, "c"}}, 100,
       "(0.0,10.0,b)(10.0,100.0,c)", 0.0, 0},
      {"a marker before the clip, then a long chapter", {{-30, "a"}, {40, "b"}}, 100,
       "(0.0,40.0,a)(40.0,100.0,b)", std::nullopt, 0},
      {"markers beyond the clip's end have no length", {{10, "a"}, {150, "b"}, {200, "c"}}, 100, "(10.0,100.0,a)",
       std::nullopt, 2},
      {"two markers on one place give one chapter", {{10, "a"}, {50, "b"}, {50, "c"}}, 100,
       "(10.0,50.0,a)(50.0,100.0,c)", std::nullopt, 1},
      {"everything beyond the end leaves nothing", {{150, "a"}}, 100, "", std::nullopt, 1},
      {"a clip without duration leaves nothing", {{0, "a"}, {30, "b"}}, 0, "", 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clip duration is limited to a denominator of 1000, so 600.25 becomes 2401/4.
    const ce::ChapterList list = ce::build_chapter_list(markers(c.at), core::limit_denominator(c.clip_dur, 1000));
    EXPECT_EQ(chapters_text(list), c.chapters);
    EXPECT_EQ(list.dropped_lead, c.lead);
    EXPECT_EQ(list.without_length, c.without_length);
  }
}

// Keys keep this order, "model" is fixed, whole seconds print with ".0", non-ASCII titles stay as
// they are and quotes are escaped.
TEST(ChapterList, ChaptersDocumentForm) {
  // 2401/4 s is the 600.25 s clip, so the last chapter ends at 600.25.
  ce::ChapterList list = ce::build_chapter_list(markers({{0, "인트로"}, {300, "본론 \"1\""}}), Rational(2401, 4));
  const std::string text = core::dump_json(ce::chapters_document("/m/강의.mov", 600.25, list.chapters));
  EXPECT_EQ(text, R"({
  "source_video_path": "/m/강의.mov",
  "total_duration_sec": 600.25,
  "chapter_count": 2,
  "model": "marker-cold-start",
  "chapters": [
    {
      "start_sec": 0.0,
      "end_sec": 300.0,
      "title": "인트로"
    },
    {
      "start_sec": 300.0,
      "end_sec": 600.25,
      "title": "본론 \"1\""
    }
  ]
})");
  // Floats are written in their shortest round-trip form: 1001/12 gives 83.41666666666667, and
  // 1/30000 switches to exponent form. Start and end are written as given, even when the end comes
  // before the start.
  EXPECT_EQ(core::dump_json(ce::chapters_document("", 1.0, {{1001.0 / 12, 1.0 / 30000, ""}})["chapters"][0],
                            {core::JsonStyle::one_line}),
            R"({"start_sec": 83.41666666666667, "end_sec": 3.3333333333333335e-05, "title": ""})");
}

// What validate_and_extract makes of a document: the chapter list
// ("start|title" items), or the failure and its message.
std::string gate(const std::string& xml) {
  // Reduces every outcome of validate_and_extract to one string: "start|title" items joined by
  // spaces, or the failure with its message.
  const core::XmlDocPtr doc = core::parse_xml_memory(xml);
  try {
    const ce::SingleClipExtract ex = ce::validate_and_extract(core::root_element(doc.get()));
    std::string out;
    // Rational::to_string prints a whole number bare ("5") and any other value as a ratio ("7/2").
    for (const ce::ChapterMarkerEntry& m : ex.chapters) out += (out.empty() ? "" : " ") + m.start.to_string() + "|" + m.title;
    return out;
  } catch (const ce::NotSingleClip& e) {
    return std::string("NotSingleClip: ") + e.what();
  } catch (const ce::NoMarkers&) {
    return "NoMarkers";
  } catch (const std::invalid_argument& e) {
    return std::string("value error: ") + e.what();
  }
}

// Checks come in a fixed order: the spine first, then the count of storyline items, then the
// asset, then the markers. Times are traced from the clip's in-point: with the clip starting at
// 100, a connected clip at offset 130 and start 20 puts its marker at 25 s at 130+(25−20)−100=35.
TEST(SingleClipGate, DecidesInItsOrder) {
  const std::string two = chapter_marker("5s", "a");
  auto spec = [](std::string clip_attrs, std::string children, std::string spine_extra = "") {
    TimelineSpec s;
    if (!clip_attrs.empty()) s.clip_attrs = std::move(clip_attrs);
    s.clip_children = std::move(children);
    s.spine_extra = std::move(spine_extra);
    return ce::test::timeline_text(s);
  };
  // The 8 characters `ref="r2"` are swapped for ref="r9", so the clip points at an asset that does
  // not exist.
  std::string no_asset = spec("", two);
  no_asset.replace(no_asset.find(R"(ref="r2" name)"), 8, R"(ref="r9")");
  std::string no_asset_no_marker = spec("", "");
  no_asset_no_marker.replace(no_asset_no_marker.find(R"(ref="r2" name)"), 8, R"(ref="r9")");
  // An empty frame_duration leaves the attribute out of the format element.
  TimelineSpec no_fd;
  no_fd.frame_duration = "";
  no_fd.clip_children = two;
  TimelineSpec zero_fd;
  // A zero frame duration still reads, and the gate lets it through.
  zero_fd.frame_duration = R"(frameDuration="0/25s")";
  TimelineSpec broken_fd;
  // A zero denominator cannot be read, and the gate fails on it with a value error.
  broken_fd.frame_duration = R"(frameDuration="1001/0s")";
  broken_fd.clip_children = two;
  zero_fd.clip_children = two;

  struct Case {
    const char* name;
    std::string xml;
    std::string want;
  };
  // One case a row, as the table reads.
  // clang-format off
  const Case cases[] = {
      {"no spine", "<fcpxml><resources/></fcpxml>", "value error: spine 없음"},
      {"an empty spine", "<fcpxml><spine/></fcpxml>", "NotSingleClip: lane0 요소 0개 tags=[]"},
      {"a clip and a gap", spec("", two, R"(<gap offset="600s" duration="10s"/>)"),
       "NotSingleClip: lane0 요소 2개 tags=['asset-clip', 'gap']"},
      {"a multicam clip",
       R"(<fcpxml><sequence><spine><mc-clip ref="r1" offset="0s" duration="5s"/></spine></sequence></fcpxml>)",
       "NotSingleClip: lane0 요소 1개 tags=['mc-clip']"},
      // Connected items beside the clip carry a lane, even lane 0.
      {"lanes are not the storyline", spec("", two, R"(<title lane="0" offset="0s" duration="1s"/>)"), "5|a"},
      {"the clip's asset is missing", no_asset, "value error: asset r9 없음"},
      {"a missing asset wins over missing markers", no_asset_no_marker, "value error: asset r9 없음"},
      {"no chapter marker", spec("", R"(<marker start="1s" duration="1s" value="m"/>)"), "NoMarkers"},
      // Only the chapter timelines need frames; the gate passes.
      {"no frame duration", ce::test::timeline_text(no_fd), "5|a"},
      {"a zero frame duration", ce::test::timeline_text(zero_fd), "5|a"},
      {"a frame duration with a zero denominator", ce::test::timeline_text(broken_fd),
       "value error: 시간 값을 읽을 수 없다: <format name='FFVideoFormat1080p2997'> frameDuration='1001/0s' (분모가 0)"},
      {"a clip start with a zero denominator", spec(R"(offset="0s" start="1/0s" duration="600s")", two),
       "value error: 시간 값을 읽을 수 없다: <asset-clip name='talk'> start='1/0s' (분모가 0)"},
      {"an unreadable marker start", spec("", chapter_marker("abc", "a")),
       "value error: 시간 값을 읽을 수 없다: <chapter-marker> start='abc' (FCPXML 시간 표기가 아니다)"},
      {"an absurd duration", spec(R"(offset="0s" start="0s" duration="1e12s")", two),
       "value error: 시간 값을 읽을 수 없다: <asset-clip name='talk'> duration='1e12s' (값이 너무 크다)"},
      {"markers come back sorted, equal starts in document order",
       spec("", chapter_marker("10s", "b") + chapter_marker("5s", "a") + chapter_marker("10s", "c")), "5|a 10|b 10|c"},
      {"a marker without value", spec("", R"(<chapter-marker start="1s" duration="1s"/>)"), "1|"},
      {"a clip on media timecode counts from its in-point",
       spec(R"(offset="0s" start="3600s" duration="600s")", chapter_marker("3660s", "a")), "60|a"},
      {"a clip without start counts from 0", spec(R"(offset="0s" duration="600s")", chapter_marker("7/2s", "a")),
       "7/2|a"},
      // A marker on a connected clip stands in that clip's own time; it is
      // placed where it plays in the single clip.
      {"a marker on a connected clip",
       spec(R"(offset="0s" start="100s" duration="600s")",
            R"(<asset-clip ref="r2" lane="1" offset="130s" start="20s" duration="30s">)" +
                chapter_marker("25s", "on top") + "</asset-clip>" + chapter_marker("110s", "own")),
       "10|own 35|on top"},
      {"a marker on a clip nested in a connected compound clip",
       spec("", R"(<clip lane="1" offset="200s" duration="50s" start="1000s"><spine><asset-clip ref="r2" offset="1010s" start="50s" duration="20s">)" +
                    chapter_marker("55s", "deep") + "</asset-clip></spine></clip>"),
       "215|deep"},
      {"a marker on a connected title", spec("", R"(<title lane="2" offset="7s" start="3600s" duration="5s">)" +
                                                     chapter_marker("3601s", "card") + "</title>"),
       "8|card"},
      // A compound clip's own storyline (one clip, a chapter marker of its
      // own) stands in the resources ahead of the project.
      {"a compound clip ahead of a one-clip project",
       testkit::read_text(testkit::fixture("chapters/compound_one_clip.fcpxml")), "300|Second half"},
      {"a compound clip ahead of a two-item project",
       testkit::read_text(testkit::fixture("chapters/compound_two_items.fcpxml")),
       "NotSingleClip: lane0 요소 2개 tags=['asset-clip', 'ref-clip']"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A compound clip nested in a connected clip maps twice. The marker at 55 in an inner clip
    // with offset 1010 and start 50 lands at 1015 in the compound. The compound starts at 1000 and
    // sits at offset 200, so the marker plays at 215.
    EXPECT_EQ(gate(c.xml), c.want);
  }
}

// A clip duration of 1200/2s reads as 600. The asset, the format, the clip element, the sequence
// frame duration and the decoded media path are all taken from the default timeline.
TEST(SingleClipGate, WhatItFinds) {
  TimelineSpec spec;
  spec.clip_attrs = R"(offset="0s" start="0s" duration="1200/2s")";
  spec.clip_children = chapter_marker("0s", "a");
  const core::XmlDocPtr doc = core::parse_xml_memory(ce::test::timeline_text(spec));
  const ce::SingleClipExtract ex = ce::validate_and_extract(core::root_element(doc.get()));
  EXPECT_EQ(core::get_attr(ex.asset, "id"), "r2");
  EXPECT_EQ(core::get_attr(ex.fmt, "id"), "r1");
  EXPECT_EQ(core::node_name(ex.clip), "asset-clip");
  EXPECT_EQ(ex.seq_fd, Rational(1001, 30000));
  EXPECT_EQ(ex.clip_dur, Rational(600));
  EXPECT_EQ(ex.src_path, "/media/talk.mov");

  // Behind a compound clip in the resources: the project's clip, asset and
  // sequence format (1/25 s), not the compound's (1001/30000 s).
  const core::XmlDocPtr behind = core::parse_xml_file(testkit::fixture("chapters/compound_one_clip.fcpxml"));
  // With a compound clip defined in the resources ahead of the project, the extract still names
  // the project's own clip, asset and 1/25 s format.
  const ce::SingleClipExtract project = ce::validate_and_extract(core::root_element(behind.get()));
  EXPECT_EQ(core::get_attr(project.clip, "name"), "talk");
  EXPECT_EQ(core::get_attr(project.fmt, "id"), "r1");
  EXPECT_EQ(project.seq_fd, Rational(1, 25));
  EXPECT_EQ(project.clip_dur, Rational(600));
  EXPECT_EQ(project.src_path, "/media/talk.mov");
}

TEST(SingleClipGate, MediaUrlToPath) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"file:///Users/me/My%20Talk.mov", "/Users/me/My Talk.mov"},
      {"file://server/share/a.mov", "server/share/a.mov"},  // only the scheme text goes
      {"file:/a/b.mov", "/a/b.mov"},
      {"/x/%EA%B0%95%EC%9D%98.mov", "/x/강의.mov"},
      {"/x/a+b%2Bc.mov", "/x/a+b+c.mov"},
      {"/x/100%.mov", "/x/100%.mov"},
      {"/x/%zz%4", "/x/%zz%4"},
      {"/x/%FF.mov", "/x/\xEF\xBF\xBD.mov"},  // no UTF-8: the replacement character
      {"", ""},
  };
  // The URL is streamed with each failure so that the failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(ce::detail::media_url_to_path(c.url), c.path) << c.url;
}

}  // namespace
