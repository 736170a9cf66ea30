#include "chapter_exports/file_names.hpp"

#include <cstdio>

#include "core/text.hpp"

namespace quillomark::chapter_exports {

namespace {

constexpr std::u32string_view UNSAFE = U"/\\:*?\"<>|";

// The longer of the two extensions a chapter's files take.
constexpr std::string_view LONGEST_EXTENSION = ".fcpxml";

// Leading and trailing full stops, once.
std::u32string _strip_full_stops(const std::u32string& s) {
  const std::size_t b = s.find_first_not_of(U'.');
  if (b == std::u32string::npos) return {};
  return s.substr(b, s.find_last_not_of(U'.') - b + 1);
}

void _replace_all(std::u32string& s, std::u32string_view from, std::u32string_view to) {
  for (std::size_t at = s.find(from); at != std::u32string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string sanitize_filename(std::string_view raw, std::size_t maxlen) {
  std::u32string s;
  for (char32_t cp : core::to_u32(raw)) {
    if (cp < 32) continue;  // control characters are dropped, not replaced
    s.push_back(UNSAFE.find(cp) != std::u32string_view::npos ? U'_' : cp);
  }
  s = _strip_full_stops(core::to_u32(core::strip(core::to_utf8(s))));
  // Each pass halves runs of blanks; repeat until none is left doubled.
  while (s.find(U"  ") != std::u32string::npos) _replace_all(s, U"  ", U" ");
  _replace_all(s, U" ", U"_");
  if (s.size() > maxlen) s.resize(maxlen);
  if (s.empty()) return "chapter";
  return core::to_utf8(s);
}

std::string chapter_stem(std::size_t number, std::string_view title) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%02zu", number);
  // The number before the title is never reached by the cut.
  return core::byte_prefix(std::string(digits) + "_" + sanitize_filename(title),
                           NAME_MAX_BYTES - LONGEST_EXTENSION.size());
}

}  // namespace quillomark::chapter_exports
