#pragma once
// UTF-8 text by code points; whitespace is the set Python's str.isspace knows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::core {

// Malformed sequences decode to U+FFFD, one per bad byte.
std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view cps);
std::string to_utf8(char32_t cp);

// Number of code points.
std::size_t cp_len(std::string_view utf8);

bool is_space(char32_t cp);

// Whether every character of `utf8` is one an XML 1.0 document may hold:
// well-formed UTF-8, no control character but tab, line feed and carriage
// return, no surrogate, no U+FFFE or U+FFFF. A text from outside that fails
// this would leave a written document unreadable.
bool is_xml_text(std::string_view utf8);

// Runs of non-whitespace characters (Python's str.split() without arguments).
std::vector<std::string> split_ws(std::string_view utf8);
// Removes leading and trailing whitespace (Python's str.strip()).
std::string strip(std::string_view utf8);
std::string lstrip(std::string_view utf8);
std::string rstrip(std::string_view utf8);
// Removes every whitespace character.
std::string remove_ws(std::string_view utf8);
// Joins with one separator between items.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// First `n` code points / code points from `n` on.
std::string cp_prefix(std::string_view utf8, std::size_t n);
std::string cp_substr(std::string_view utf8, std::size_t pos,
                      std::size_t n = std::string::npos);

// The longest start of `utf8` of at most `max_bytes` bytes that ends between
// characters, never inside one: for limits counted in bytes (file names).
std::string byte_prefix(std::string_view utf8, std::size_t max_bytes);

// Python's repr() of a text, as messages quote a value: single quotes unless
// the text holds a single quote and no double quote; the quote, backslash,
// tab, line feed and carriage return escaped; characters Python does not
// print (controls, format and private-use characters, separators other
// than the space, unassigned code points) as \xNN, \uNNNN or \UNNNNNNNN.
std::string python_repr(std::string_view utf8);

// Unicode Normalisation Form C (ICU).
std::string nfc(std::string_view utf8);
// Number of extended grapheme clusters (ICU).
std::size_t grapheme_count(std::string_view utf8);
// The code point offsets where the grapheme clusters of `cps` begin, with
// cps.size() last: a text may be broken there without splitting an emoji
// sequence or parting a letter from its combining marks.
std::vector<std::size_t> grapheme_boundaries(std::u32string_view cps);

}  // namespace quillomark::core
