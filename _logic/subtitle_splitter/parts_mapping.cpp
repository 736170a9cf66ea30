/*
 * Strips or counts the whitespace code points of UTF-8 text, and uses those counts to hand a
 * segment's recognised words out to display parts in order. Each part takes whole words until
 * their non-space total reaches its own, so spacing differences between parts and words never
 * matter.
 */
#include "subtitle_splitter/parts_mapping.hpp"

#include "core/text.hpp"

namespace quillomark::subtitle_splitter {

std::size_t non_space_count(const std::string& text) {
  std::size_t n = 0;
  for (char32_t c : core::to_u32(text)) {
    if (!core::is_space(c)) ++n;
  }
  return n;
}

std::u32string non_space_text(const std::string& text) {
  std::u32string out;
  for (char32_t c : core::to_u32(text)) {
    if (!core::is_space(c)) out.push_back(c);
  }
  return out;
}

std::vector<std::vector<Word>> match_parts_to_words(const std::vector<std::string>& parts,
                                                    const std::vector<Word>& seg_words) {
  // An empty result is the only failure signal callers get.
  if (parts.empty() || seg_words.empty()) return {};
  std::vector<std::size_t> word_chars;
  word_chars.reserve(seg_words.size());
  std::size_t words_total = 0;
  for (const auto& w : seg_words) {
    word_chars.push_back(non_space_count(word_text_by_key(w)));
    words_total += word_chars.back();
  }
  std::size_t parts_total = 0;
  for (const auto& p : parts) parts_total += non_space_count(p);
  // If the totals differ, some part cannot line up with whole words.
  if (words_total != parts_total) return {};

  std::vector<std::vector<Word>> result;
  result.reserve(parts.size());
  std::size_t cursor = 0;
  for (const auto& p : parts) {
    const std::size_t need = non_space_count(p);
    std::vector<Word> bucket;
    std::size_t got = 0;
    // The loop stops as soon as the part is filled. A zero-count word that follows therefore goes
    // to the next part.
    while (cursor < seg_words.size() && got < need) {
      bucket.push_back(seg_words[cursor]);
      got += word_chars[cursor];
      ++cursor;
    }
    // Overshoot means the part ends inside a word. For example, parts "ab","c" against words
    // "a","bc" take "a" (1) then "bc" (3), and 3 ≠ 2.
    if (got != need) return {};
    result.push_back(std::move(bucket));
  }
  // The totals matched, so any words left here have no non-space characters. They join the last
  // bucket so that every word is placed once.
  for (; cursor < seg_words.size(); ++cursor) result.back().push_back(seg_words[cursor]);
  return result;
}

}  // namespace quillomark::subtitle_splitter
