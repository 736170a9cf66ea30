/*
 * Checks how a transcript JSON document becomes segments and a flat word list, and the helpers
 * that line words up with text. load_segments_and_words trims texts, drops blank segments and
 * words, and reports bad input through SplitterFailure kinds or core's TranscriptError.
 * normalize_word strips trailing ASCII punctuation. match_segment_to_words takes words from a
 * cursor, one per token, and match_parts_to_words groups words under parts by non-space character
 * counts.
 */
#include "subtitle_splitter/transcript_loading.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json.hpp"
#include "core/transcript.hpp"
#include "subtitle_splitter/failure.hpp"
#include "subtitle_splitter/parts_mapping.hpp"

namespace ss = quillomark::subtitle_splitter;
using quillomark::core::Json;
using quillomark::core::parse_json;

namespace {

// Collects each word's text as word_text_by_key reports it, so word lists compare as plain
// strings.
std::vector<std::string> texts_of(const std::vector<ss::Word>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(ss::word_text_by_key(w));
  return out;
}

TEST(LoadSegmentsAndWords, KeepsTrimmedTextsAndWordsInOrder) {
  // The input's second segment is blank and is dropped together with its word. In segment 0, the
  // blank " " word and the entry that has only "text" are not kept. "other" is ignored.
  const Json doc = parse_json(R"({"segments": [
    {"start": 0, "end": 2.5, "text": "  가나 다라  ",
     "words": [{"word": " 가나", "start": 0.0, "end": 1.0},
               {"word": " ", "start": 1.0, "end": 1.1},
               {"text": "무시", "start": 1.1, "end": 1.2},
               {"word": "다라", "start": "1.5", "end": " 2.5 "},
               {"word": "마", "start": 2.5, "end": 2.6}]},
    {"start": 3, "end": 4, "text": "   ", "words": [{"word": "버림", "start": 3, "end": 4}]},
    {"start": 5, "end": 6, "text": "바사", "ai_parts": ["바", "사"],
     "words": [{"word": "바사", "start": 5, "end": 5.5}, {"word": "아", "start": 5.5, "end": 6}]},
    {"start": 7, "end": 8, "text": "자차"}
  ], "other": 1})");
  const auto t = ss::load_segments_and_words(doc);
  ASSERT_EQ(t.segments.size(), 3u);
  EXPECT_EQ(t.segments[0].text, "가나 다라");
  EXPECT_EQ(t.segments[0].start, 0.0);
  EXPECT_EQ(t.segments[0].end, 2.5);
  // Word texts lose their leading space, like the segment texts.
  EXPECT_EQ(texts_of(t.segments[0].words), (std::vector<std::string>{"가나", "다라", "마"}));
  EXPECT_EQ(t.segments[0].words[1].start, 1.5);  // numeric texts are read as numbers
  EXPECT_EQ(t.segments[0].words[1].end, 2.5);
  EXPECT_FALSE(t.segments[0].ai_parts.given());
  // Index 1 is the input's third segment, because the blank one before it was dropped.
  EXPECT_EQ(t.segments[1].ai_parts.parts, (std::vector<std::string>{"바", "사"}));
  EXPECT_TRUE(t.segments[2].words.empty());
  ASSERT_EQ(t.words.size(), 5u);
  EXPECT_EQ(texts_of(t.words), (std::vector<std::string>{"가나", "다라", "마", "바사", "아"}));
  // t.words is the kept segments' words in order, so its fourth word is the first word of the
  // second kept segment.
  EXPECT_EQ(t.words[3].start, t.segments[1].words[0].start);
}

TEST(LoadSegmentsAndWords, RefusesBadDocuments) {
  // Every value_error except the "nan" case must carry this exact message.
  const std::string segments_msg = ss::SEGMENTS_REQUIRED_MESSAGE;
  struct Case {
    const char* doc;
    const char* kind;  // "value", "key", "type", "transcript"
  };
  const Case cases[] = {
      {R"({})", "value"},
      {R"({"segments": {"a": 1}})", "value"},
      {R"({"segments": null})", "value"},
      {R"([1, 2])", "type"},
      {R"({"segments": [{"text": "가", "end": 1}]})", "key"},
      {R"({"segments": [{"text": "가", "start": 0, "end": 1, "words": [{"word": "가", "start": 0}]}]})", "key"},
      {R"({"segments": [{"text": "가", "start": "abc", "end": 1}]})", "transcript"},
      {R"({"segments": [{"text": "가", "start": [1], "end": 1}]})", "transcript"},
      {R"({"segments": [{"text": "가", "start": "nan", "end": 1}]})", "value"},
      {R"({"segments": [{"text": null, "start": 0, "end": 1}]})", "type"},
      {R"({"segments": [{"text": "가", "start": 0, "end": 1, "words": null}]})", "type"},
      {R"({"segments": [{"text": "가", "start": 0, "end": 1, "words": 3}]})", "type"},
      {R"({"segments": [{"text": "가", "start": 0, "end": 1, "words": ["가"]}]})", "type"},
      {R"({"segments": [{"text": "가", "start": 0, "end": 1, "words": [{"word": 5}]}]})", "type"},
      {R"({"segments": ["가"]})", "type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Json doc = parse_json(c.doc);
    const std::string kind = c.kind;
    try {
      ss::load_segments_and_words(doc);
      ADD_FAILURE() << "accepted";
    } catch (const ss::SplitterFailure& e) {
      using K = ss::SplitterFailure::Kind;
      // Any kind other than value_error or missing_key counts as "type".
      const char* got = e.kind() == K::value_error ? "value" : e.kind() == K::missing_key ? "key" : "type";
      EXPECT_EQ(kind, got) << e.what();
      // A "nan" start is also a value_error, but with a message of its own, so only the other
      // value errors are held to the segments message.
      if (e.kind() == K::value_error && std::string(c.doc).find("nan") == std::string::npos) {
        EXPECT_EQ(e.what(), segments_msg);
      }
    } catch (const quillomark::core::TranscriptError& e) {
      EXPECT_EQ(kind, "transcript") << e.what();
    }
  }
  // Skipped segments and words are never converted.
  const Json skipped = parse_json(R"({"segments": [
      {"text": " ", "start": "bad"},
      {"text": "가", "start": 0, "end": 1, "words": [{"word": "", "start": "bad"}]}]})");
  const auto t = ss::load_segments_and_words(skipped);
  EXPECT_EQ(t.segments.size(), 1u);
  EXPECT_TRUE(t.words.empty());
  EXPECT_TRUE(ss::load_segments_and_words(parse_json(R"({"segments": []})")).segments.empty());
}

TEST(NormalizeWord, StripsOnlyTrailingAsciiPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {" 학교. ", "학교"},    {"?!", ""},         {"3.5", "3.5"},        {"끝。", "끝。"},
      {"말. .", "말."},       {"\"인용\"", "\"인용\""}, {"…", "…"},     {",,가,,;:", ",,가"},
      {"\u3000다\u3000", "다"}, {"Hello!", "Hello"},
  };
  // Only a trailing run goes: ",,가,,;:" keeps its leading commas. Quotes, the ideographic full
  // stop and the ellipsis stay, and U+3000 counts as space. "말. ." keeps one period.
  for (auto [in, out] : cases) EXPECT_EQ(ss::normalize_word(in), out) << in;
}

TEST(MatchSegmentToWords, TakesWordsByPositionFromTheCursor) {
  std::vector<ss::Word> words;
  // Words "0" to "9" start at their own index, so positions can be read straight from the texts.
  for (int i = 0; i < 10; ++i) words.push_back({double(i), i + 0.5, std::to_string(i)});
  struct Case {
    const char* text;
    std::size_t cursor;
    std::vector<std::string> want;
    std::size_t next;
  };
  // One word is taken per token that survives punctuation stripping. A cursor at or past the end
  // takes nothing and is returned unchanged; 12 stays 12. Punctuation-only text also leaves the
  // cursor where it was.
  const Case cases[] = {
      {"하나 둘 셋", 5, {"5", "6", "7"}, 8},
      {"하나 둘 셋", 9, {"9"}, 10},
      {"하나 둘 셋", 10, {}, 10},
      {"하나 둘 셋", 12, {}, 12},
      {"? ! , 하나.", 0, {"0"}, 1},
      {"?! ...", 3, {}, 3},
  };
  for (const auto& c : cases) {
    auto [got, next] = ss::match_segment_to_words(c.text, words, c.cursor);
    EXPECT_EQ(texts_of(got), c.want) << c.text << " @" << c.cursor;
    EXPECT_EQ(next, c.next) << c.text << " @" << c.cursor;
  }
}

// A word of n copies of one syllable, starting at t and lasting 0.1 s.
ss::Word w_of_len(int n, double t) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "가";
  return ss::Word{t, t + 0.1, s};
}

TEST(MatchPartsToWords, MapsByNonSpaceCharacters) {
  // Character counts are 3, 2, 4 and 1, 10 in all.
  const std::vector<ss::Word> w3241 = {w_of_len(3, 0), w_of_len(2, 1), w_of_len(4, 2),
                                       w_of_len(1, 3)};
  struct Case {
    std::vector<std::string> parts;
    std::vector<ss::Word> words;
    std::vector<std::size_t> bucket_sizes;  // empty: mapping fails
  };
  // Each part must end on a word boundary and the sums must match. "가가가 가가" is 5 = 3 + 2, so it
  // takes two words. A whitespace-only part gets an empty bucket. In the last case the empty word
  // joins the 7-character word's part, and the trailing " " word goes to the last part, making 1
  // and 3.
  const std::vector<Case> cases = {
      {{}, w3241, {}},
      {{"가"}, {}, {}},
      {{"가가가 가가", "가가가가 가"}, w3241, {2, 2}},
      {{"가가가가", "가가가가가가"}, w3241, {}},      // part ends inside a word
      {{"가가가가가"}, {w_of_len(3, 0), w_of_len(2, 1)}, {2}},  // spacing never matters
      {{"가가가가가", "가가가가"}, w3241, {}},        // sums differ by one
      {{"가가가가가", "   ", "가 가가가가"}, w3241, {2, 0, 2}},
      {{"가가가가가가가가가가"}, w3241, {4}},
      {{"가가가", "가가가가가가가"}, {w_of_len(3, 0), ss::Word{1, 2, ""}, w_of_len(7, 2), ss::Word{3, 4, " "}},
       {1, 3}},  // zero-count words go to the next part, leftovers to the last
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto got = ss::match_parts_to_words(cases[i].parts, cases[i].words);
    std::vector<std::size_t> sizes;
    for (const auto& b : got) sizes.push_back(b.size());
    EXPECT_EQ(sizes, cases[i].bucket_sizes) << "case " << i;
  }
  // Counted by "text" when present, else by "word".
  ss::Word word_only{0, 1, std::nullopt, std::string("가가")};
  ss::Word both{1, 2, std::string("가"), std::string("가가가가")};
  // word_only counts 2 through its "word". both counts 1 through its "text", not the 4 of its
  // "word". That matches parts of 2 and 1, giving two buckets.
  EXPECT_EQ(ss::match_parts_to_words({"가가", "가"}, {word_only, both}).size(), 2u);
}

}  // namespace
