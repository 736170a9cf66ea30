#pragma once
// How natural a break between two Korean words (eojeol) reads: a whole
// number, higher meaning a better place to cut a line or a subtitle.
#include <string>
#include <vector>

namespace quillomark::subtitle_splitter {

// The word classes, in their defined order (entries compared code point by
// code point, never normalised).
extern const std::vector<std::string> _ENDING_FINAL;
extern const std::vector<std::string> _ENDING_CONNECT_WORD;
extern const std::vector<std::string> _JOSA_AVOID;
extern const std::vector<std::string> _ENDING_CONNECT_TAIL;
extern const std::vector<std::string> _MODIFIER_TAIL;
extern const std::vector<std::string> _COORD_TAIL;
extern const std::vector<std::string> _ADVERB_WORDS;

int _score_split_after(const std::string& prev_word, const std::string& next_word);

}  // namespace quillomark::subtitle_splitter
