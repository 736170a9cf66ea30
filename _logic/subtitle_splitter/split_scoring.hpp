#pragma once
// How natural a break between two Korean words (eojeol) reads: a whole
// number, higher meaning a better place to cut a line or a subtitle.
#include <string>
#include <vector>

namespace quillomark::subtitle_splitter {

// The word classes, in their defined order (entries compared code point by
// code point, never normalised).
extern const std::vector<std::string> ENDING_FINAL;
extern const std::vector<std::string> ENDING_CONNECT_WORD;
extern const std::vector<std::string> JOSA_AVOID;
extern const std::vector<std::string> ENDING_CONNECT_TAIL;
extern const std::vector<std::string> MODIFIER_TAIL;
extern const std::vector<std::string> COORD_TAIL;
extern const std::vector<std::string> ADVERB_WORDS;

namespace detail {
int score_split_after(const std::string& prev_word, const std::string& next_word);
}  // namespace detail

}  // namespace quillomark::subtitle_splitter
