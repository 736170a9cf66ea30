#pragma once
// Cuts a run of words that would stay on screen too long into pieces by
// time, preferring natural break points near evenly spaced time targets.
#include <string>
#include <vector>

#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

inline constexpr double MIN_PIECE_SEC = 0.7;

using WordPiece = std::vector<Word>;

// Pieces in time order that together hold every word of the chunk once.
std::vector<WordPiece> split_word_chunk_by_duration(const std::vector<Word>& chunk_words,
                                                    const SubtitlePolicy& policy);

// Equal-time greedy cut into at most `n_splits` pieces; grammar ignored.
namespace detail {
std::vector<WordPiece> split_word_chunk_by_equal_durations(const std::vector<Word>& chunk_words, long long n_splits);
}  // namespace detail

// Joins every piece of fewer than five characters to the piece before it
// (a short first piece takes the second), cascading.
namespace detail {
std::vector<WordPiece> merge_short_char_pieces(const std::vector<WordPiece>& pieces);
}  // namespace detail

// A word's text for scoring and counting: non-empty "text", else non-empty
// "word", else ""; trimmed.
namespace detail {
std::string word_text(const Word& w);
}  // namespace detail

}  // namespace quillomark::subtitle_splitter
