/*
 * Tests how subtitle_splitter divides timed words by duration. split_word_chunk_by_duration breaks
 * a chunk into pieces that fit the policy's maximum duration, choosing a scored cut or falling
 * back to an equal-time cut. merge_short_char_pieces joins pieces that are short in characters
 * onto their neighbours. texts() joins each piece's words with spaces so results compare as
 * strings, and back_to_back builds words of equal length with no gap between them.
 */
#include "subtitle_splitter/duration_splitting.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ss = quillomark::subtitle_splitter;

namespace {

std::vector<std::string> texts(const std::vector<ss::WordPiece>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) {
    std::string s;
    for (const auto& w : p) s += (s.empty() ? "" : " ") + ss::detail::word_text(w);
    out.push_back(s);
  }
  return out;
}

// Only max_duration_sec differs from a default-constructed policy.
ss::SubtitlePolicy max_dur(double sec) {
  ss::SubtitlePolicy p;
  p.max_duration_sec = sec;
  return p;
}

// Word i spans each*i to each*(i+1): three words of 2.0 s run 0–2, 2–4 and 4–6.
std::vector<ss::Word> back_to_back(const std::vector<std::string>& words, double each) {
  std::vector<ss::Word> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    out.push_back({each * double(i), each * double(i + 1), words[i]});
  }
  return out;
}

TEST(SplitWordChunkByDuration, ShortOrUnsplittableChunksStayWhole) {
  // An empty chunk gives no pieces, and two 2 s words totalling exactly 4.0 s fit a 4.0 s maximum
  // as one piece.
  EXPECT_TRUE(ss::split_word_chunk_by_duration({}, max_dur(4.0)).empty());
  const std::vector<ss::Word> fits = back_to_back({"가나", "다라"}, 2.0);
  EXPECT_EQ(texts(ss::split_word_chunk_by_duration(fits, max_dur(4.0))),
            std::vector<std::string>{"가나 다라"});
  // 0.8 s gives two pieces of 0.4 s: below the minimum piece, so one piece.
  const std::vector<ss::Word> short_words = {{0.0, 0.2, "아"}, {0.3, 0.5, "네"}, {0.6, 0.8, "음"}};
  EXPECT_EQ(ss::split_word_chunk_by_duration(short_words, max_dur(0.5)).size(), 1u);
  // A zero maximum duration is refused with SplitterFailure.
  EXPECT_THROW(ss::split_word_chunk_by_duration(fits, max_dur(0.0)), ss::SplitterFailure);
}

TEST(SplitWordChunkByDuration, WorkedExamples) {
  const std::vector<ss::Word> eleven = {
      {0.0, 0.5, "오늘은"}, {0.6, 1.1, "날씨가"}, {1.2, 1.5, "정말"},      {1.6, 2.2, "좋아서"},
      {2.4, 2.9, "우리는"}, {3.0, 3.5, "공원에"}, {3.6, 4.1, "가기로"},    {4.2, 5.0, "했습니다."},
      {5.3, 5.8, "그리고"}, {5.9, 6.4, "점심도"}, {6.5, 7.4, "먹었습니다."}};
  // The words span 0.0–7.4 s against a 4.0 s maximum; the expected cut falls in the 0.3 s gap
  // after the sentence-ending 했습니다., leaving pieces of 0.0–5.0 s and 5.3–7.4 s.
  const auto scored = ss::split_word_chunk_by_duration(eleven, max_dur(4.0));
  EXPECT_EQ(texts(scored),
            (std::vector<std::string>{"오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다.",
                                      "그리고 점심도 먹었습니다."}));

  // The scored cut leaves a 0.5 s first piece: the equal-time cut is used.
  const auto ten = back_to_back({"맞습니다.", "저는", "학교에", "가서", "친구를", "만나고",
                                 "도서관에", "들러서", "책을", "빌렸어요"},
                                0.5);
  // Ten 0.5 s words span 5.0 s; the equal-time cut gives words 0–2 (0.0–1.5 s), words 3–5 (1.5–3.0
  // s) and the last four (3.0–5.0 s).
  const auto fallback = ss::split_word_chunk_by_duration(ten, max_dur(2.0));
  EXPECT_EQ(texts(fallback), (std::vector<std::string>{"맞습니다. 저는 학교에", "가서 친구를 만나고",
                                                       "도서관에 들러서 책을 빌렸어요"}));
  EXPECT_DOUBLE_EQ(fallback[1].front().start, 1.5);
  EXPECT_DOUBLE_EQ(fallback[2].back().end, 5.0);

  // Both gaps lie 1 s from the 3 s target with equal scores: the earlier wins.
  const auto tie = ss::split_word_chunk_by_duration(
      back_to_back({"가나다라마", "바사아자차", "카타파하가"}, 2.0), max_dur(4.0));
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_EQ(tie[0].size(), 1u);
  EXPECT_EQ(tie[1].size(), 2u);

  // A piece of exactly the 0.7 s minimum keeps the scored split.
  const std::vector<ss::Word> edge = {{0.0, 0.7, "했습니다."}, {0.7, 1.2, "가나다라마"},
                                      {1.2, 3.0, "바사아자차"}};
  EXPECT_EQ(texts(ss::split_word_chunk_by_duration(edge, max_dur(2.0))),
            (std::vector<std::string>{"했습니다.", "가나다라마 바사아자차"}));
}

TEST(SplitWordChunkByDuration, EqualTimeCutKeepsAtMostTheWantedPieces) {
  const auto words = back_to_back({"가나다라", "마바사아", "자차카타", "파하가나", "다라마바",
                                   "사아자차", "카타파하"},
                                  1.0);
  // n runs past the seven words, so the check also covers asking for more pieces than there are
  // words: no word is lost or duplicated, and the count never exceeds n.
  for (long long n = 1; n <= 9; ++n) {
    const auto pieces = ss::detail::split_word_chunk_by_equal_durations(words, n);
    EXPECT_LE(pieces.size(), std::size_t(n));
    std::size_t count = 0;
    for (const auto& p : pieces) count += p.size();
    EXPECT_EQ(count, words.size());
  }
  // A piece that reaches the target exactly is closed.
  const auto exact = ss::detail::split_word_chunk_by_equal_durations(
      back_to_back({"가나다라", "마바사아", "자차카타", "파하가나"}, 1.0), 2);
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[0].size(), 1u);
  EXPECT_EQ(texts(ss::detail::split_word_chunk_by_equal_durations(words, 3)),
            (std::vector<std::string>{"가나다라 마바사아", "자차카타 파하가나",
                                      "다라마바 사아자차 카타파하"}));
}

TEST(MergeShortCharPieces, CascadesBackward) {
  auto piece = [](std::initializer_list<const char*> ws) {
    ss::WordPiece p;
    for (const char* w : ws) p.push_back({0, 0, std::string(w)});
    return p;
  };
  struct Case {
    std::vector<ss::WordPiece> in;
    std::vector<std::string> want;
  };
  // The first case cascades: the short last piece joins the one before it, and the short first
  // piece then joins the result. Empty pieces disappear, and a one-character middle piece joins
  // its left neighbour.
  const std::vector<Case> cases = {
      {{piece({"줍니다."}), piece({"메모리나", "레지스터"}), piece({"레지터"})},
       {"줍니다. 메모리나 레지스터 레지터"}},
      {{piece({"가나다라"}), piece({"마바사아"}), piece({"자차카타파하"})},
       {"가나다라 마바사아", "자차카타파하"}},
      {{piece({}), piece({"가"}), piece({})}, {"가"}},
      {{piece({"가나다라마"}), piece({"바"}), piece({"사아자차카"})}, {"가나다라마 바", "사아자차카"}},
      // text under "word" counts when "text" is empty
      {{ss::WordPiece{{0, 0, std::string(""), std::string("가나다라마")}}, piece({"바사아자차"})},
       {"가나다라마", "바사아자차"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(ss::detail::merge_short_char_pieces(c.in)), c.want);
}

}  // namespace
