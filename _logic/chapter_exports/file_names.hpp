#pragma once
// Per-chapter file names. The helper application names its per-chapter
// videos by the same rule, so a chapter's video, subtitles and timeline pair
// up by name: the rule is followed to the character.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillomark::chapter_exports {

// A chapter title made safe as a file-name stem, at most `maxlen`
// characters (code points), never empty ("chapter").
std::string sanitize_filename(std::string_view raw, std::size_t maxlen = 60);

// "NN_<title>": the chapter number from 1 with at least two digits.
std::string chapter_stem(std::size_t number, std::string_view title);

}  // namespace quillomark::chapter_exports
