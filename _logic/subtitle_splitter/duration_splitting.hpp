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
std::vector<WordPiece> _split_word_chunk_by_duration_v9(const std::vector<Word>& chunk_words,
                                                        const SubtitlePolicy& policy,
                                                        long long n_splits);

// Joins every piece of fewer than five characters to the piece before it
// (a short first piece takes the second), cascading.
std::vector<WordPiece> _merge_short_char_pieces(const std::vector<WordPiece>& pieces);

// A word's text for scoring and counting: non-empty "text", else non-empty
// "word", else ""; trimmed.
std::string _wtext(const Word& w);

}  // namespace quillomark::subtitle_splitter
