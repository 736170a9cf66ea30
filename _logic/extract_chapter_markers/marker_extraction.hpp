#pragma once
// Chapter markers of an edited timeline as chapter entries: each marker's
// place on the timeline, counted from the sequence's start timecode.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml.hpp"

namespace quillomark::extract_chapter_markers {

struct ChapterEntry {
  double start_sec = 0.0;  // seconds on the timeline, >= 0, three decimals
  std::string title;       // trimmed, never empty
};

// No timeline of ours comes anywhere near this (about 31 years); a time
// beyond it is refused as unreadable rather than written into the document.
inline constexpr double MAX_TIME_SEC = 1e9;

// Time text as seconds: blanks around ignored, one trailing s optional,
// "N/D" of two whole numbers (exact, then rounded once) or a decimal
// number. core::TimeTextError for text that is no time or an absurd one;
// core::DivisionByZero for a zero denominator.
double fcp_time_to_sec(std::string_view text);

// Every chapter marker with a title on the project's storyline (clips
// nested in it included, a compound clip's own storyline in the resources
// not), in document order, placed on its timeline, sorted by start_sec
// (stable) and with later markers whose start_sec repeats an earlier one to
// two decimals dropped. A time it reads that cannot be read (a zero
// denominator included) is core::UnreadableTime, naming its element and
// attribute.
std::vector<ChapterEntry> extract_chapters(const xmlNode* root);

// Reads and parses the file first (core's reader, with its size limit and
// its refusal of entities): core::XmlParseError when it cannot be read or
// is no XML, core::InputRefused when it is no regular file.
std::vector<ChapterEntry> extract_chapters(const std::filesystem::path& path);

}  // namespace quillomark::extract_chapter_markers
