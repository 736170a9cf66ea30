/*
 * Scores a break after a word. The word lists are compiled into suffix matchers keyed by last code
 * point. score_split_after starts at 10, adds for a sentence end, final or connecting ending,
 * comma, or a connecting word next, and subtracts for modifier, coordinating, adverb and particle
 * endings.
 */
#include "subtitle_splitter/split_scoring.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"

namespace quillomark::subtitle_splitter {

const std::vector<std::string> ENDING_FINAL = {
    "습니다", "ㅂ니다", "입니다", "있습니다", "없습니다", "였습니다", "겠습니다",
    "셨습니다", "거든요", "데요", "지요", "구요", "네요", "어요", "아요",
    "예요", "에요", "거예요", "까요", "을까요", "ㄹ까요", "구나", "는구나",
    "겠다", "었다", "았다", "였다", "한다", "된다", "이다", "있다", "없다",
    "는다", "ㄴ다"};
const std::vector<std::string> ENDING_CONNECT_WORD = {
    "그리고", "그래서", "하지만", "그러나", "그런데", "그렇지만", "또한",
    "그러면", "그러므로", "따라서", "근데", "그러니까", "그래도"};
const std::vector<std::string> JOSA_AVOID = {
    "은", "는", "이", "가", "을", "를", "의", "에", "에서", "에게", "에서는", "에서도",
    "와", "과", "랑", "도", "만", "조차", "로", "으로", "보다", "처럼", "같이"};
const std::vector<std::string> ENDING_CONNECT_TAIL = {
    "하고", "되고", "이고", "리고", "지고", "시고", "보고", "넣고", "고", "며",
    "면서", "으면", "하면", "되면", "이면", "보면", "다면", "려면", "시면", "라서",
    "이라서", "아서", "어서", "여서", "해서", "니까", "으니까", "는데", "은데",
    "인데", "지만", "다가", "때문에", "위해서", "통해서", "위해", "통해", "따라서"};
const std::vector<std::string> MODIFIER_TAIL = {
    "하는", "되는", "있는", "없는", "이라는", "라는", "다는", "시는", "된", "될", "할"};
const std::vector<std::string> COORD_TAIL = {"나", "이나", "와", "과", "및", "랑", "이랑"};
const std::vector<std::string> ADVERB_WORDS = {
    "그대로", "바로", "항상", "모두", "매우", "아주", "다시", "이렇게", "그렇게",
    "좀", "잘", "더", "또", "꼭", "즉", "약간", "전부", "먼저"};

namespace {

// A literal-alternation pattern over code points, anchored at the end of the
// tested text (or at both ends), allowing at most one trailing character
// from a small set after the entry.
class WordPattern {
 public:
  WordPattern(const std::vector<std::string>& entries, std::u32string trailing, bool whole)
      : trailing_(std::move(trailing)), whole_(whole) {
    for (const auto& e : entries) {
      std::u32string cps = core::to_u32(e);
      // Each entry must be non-empty, since its last code point is the key it is filed under.
      by_last_[cps.back()].push_back(std::move(cps));
    }
  }

  bool matches(std::u32string_view w) const {
    // Only one trailing character is tried. For TERMINATOR_RE, `end."` matches because the quote
    // is dropped and "." remains, but `end.")` fails.
    if (_ends_with_entry(w)) return true;
    if (!trailing_.empty() && !w.empty() &&
        trailing_.find(w.back()) != std::u32string::npos) {
      return _ends_with_entry(w.substr(0, w.size() - 1));
    }
    return false;
  }

 private:
  // Entries are filed under their last character: a word can only end with
  // the entries filed under its own last character.
  bool _ends_with_entry(std::u32string_view w) const {
    if (w.empty()) return false;
    auto bucket = by_last_.find(w.back());
    if (bucket == by_last_.end()) return false;
    for (const auto& e : bucket->second) {
      // With whole_, the word must equal an entry. Otherwise a one-character entry, such as those
      // in JOSA_AVOID, matches any word ending in that character.
      if (whole_ ? w == e : (w.size() >= e.size() && w.substr(w.size() - e.size()) == e)) {
        return true;
      }
    }
    return false;
  }

  std::unordered_map<char32_t, std::vector<std::u32string>> by_last_;
  std::u32string trailing_;
  bool whole_;
};

const std::u32string CLOSERS = U"\"')]";

const WordPattern TERMINATOR_RE({".", "!", "?"}, CLOSERS, false);
const WordPattern ENDING_FINAL_RE(ENDING_FINAL, U".!?", false);
const WordPattern ENDING_CONNECT_TAIL_RE(ENDING_CONNECT_TAIL, U",", false);
const WordPattern COMMA_RE({","}, CLOSERS, false);
// Matched whole and with no trailing set, so "그리고," does not count as a connecting word.
const WordPattern ENDING_CONNECT_WORD_RE(ENDING_CONNECT_WORD, U"", true);
const WordPattern MODIFIER_TAIL_RE(MODIFIER_TAIL, U"", false);
const WordPattern COORD_TAIL_RE(COORD_TAIL, U"", false);
const WordPattern JOSA_AVOID_RE(JOSA_AVOID, U"", false);

std::unordered_set<std::u32string> _u32_set(const std::vector<std::string>& words) {
  std::unordered_set<std::u32string> out;
  for (const auto& w : words) out.insert(core::to_u32(w));
  return out;
}

const std::unordered_set<std::u32string> ADVERB_SET = _u32_set(ADVERB_WORDS);

// The word with surrounding whitespace removed, as a view into `w`.
std::u32string_view _stripped(std::u32string_view w) {
  while (!w.empty() && core::is_space(w.front())) w.remove_prefix(1);
  while (!w.empty() && core::is_space(w.back())) w.remove_suffix(1);
  return w;
}

}  // namespace

int detail::score_split_after(const std::string& prev_word, const std::string& next_word) {
  const std::u32string prev = core::to_u32(prev_word);
  int score = 10;
  // Only one of the first three bonuses applies. "먹고" scores 10 + 50 = 60, and 100 when "그래서"
  // follows. "있는" scores 10 - 60 - 30 = -80, since both the modifier and the particle test match.
  if (TERMINATOR_RE.matches(prev)) {
    score += 100;
  } else if (ENDING_FINAL_RE.matches(prev)) {
    score += 80;
  } else if (ENDING_CONNECT_TAIL_RE.matches(prev)) {
    score += 50;
  }
  if (COMMA_RE.matches(prev)) score += 30;
  if (ENDING_CONNECT_WORD_RE.matches(core::to_u32(next_word))) score += 40;
  if (MODIFIER_TAIL_RE.matches(prev)) score -= 60;
  if (COORD_TAIL_RE.matches(prev)) score -= 60;
  // Adverbs must match the whole stripped word, with no trailing punctuation allowed, so "바로,"
  // gets no penalty.
  if (ADVERB_SET.count(std::u32string(_stripped(prev))) > 0) score -= 40;
  if (JOSA_AVOID_RE.matches(prev)) score -= 30;
  return score;
}

}  // namespace quillomark::subtitle_splitter
