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

// The longest file name, in bytes with its extension, that the file systems
// the files go to can hold.
inline constexpr std::size_t NAME_MAX_BYTES = 255;

// "NN_<title>": the chapter number from 1 with at least two digits. Sixty
// characters of title fit in any case but the most absurd chapter numbers;
// a stem that with the longer extension (".fcpxml" beside ".srt") would
// pass NAME_MAX_BYTES is cut at a character boundary, so both files of a
// chapter keep one stem.
std::string chapter_stem(std::size_t number, std::string_view title);

}  // namespace quillomark::chapter_exports
