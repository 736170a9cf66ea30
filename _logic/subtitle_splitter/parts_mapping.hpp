#pragma once
// Maps the display parts an outside AI stage chose for a segment onto the
// recognised words by counting non-whitespace characters, so differences in
// spacing between the two never matter.
#include <string>
#include <vector>

#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

// One bucket of words per part, in order, together every word once; or an
// empty result when the characters do not line up (empty input, different
// totals, a part ending inside a word).
std::vector<std::vector<Word>> match_parts_to_words(const std::vector<std::string>& parts,
                                                    const std::vector<Word>& seg_words);

// Number of non-whitespace code points of a text.
std::size_t non_space_count(const std::string& text);

// The text's code points with every whitespace character removed.
std::u32string non_space_text(const std::string& text);

}  // namespace quillomark::subtitle_splitter
