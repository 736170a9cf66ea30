#pragma once
// Chapter markers of an edited timeline as chapter entries: each marker's
// place on the timeline, counted from the sequence's start timecode.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_refusal.hpp"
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

// A time with a zero denominator, named as core::UnreadableTime names it:
// readable text that names no number, which the tool ends its run on as
// it ends on any failure no other exit code covers, not as a timeline it
// cannot read.
class ZeroDenominatorTime : public core::UnreadableTime {
 public:
  using core::UnreadableTime::UnreadableTime;
};

// Every chapter marker with a title on the project's storyline (clips
// nested in it included, a compound clip's own storyline in the resources
// not), in document order, placed on its timeline, sorted by start_sec
// (stable) and with later markers whose start_sec repeats an earlier one to
// two decimals dropped. Only the times that place a marker are read (its
// start, the offset and start of each item that holds it, the sequence's
// tcStart). One of them that cannot be read is core::UnreadableTime,
// naming its element and attribute; ZeroDenominatorTime for a zero
// denominator.
std::vector<ChapterEntry> extract_chapters(const xmlNode* root);

// Reads and parses the file first (core's reader, with its size limit and
// its refusal of entities): core::XmlParseError when it cannot be read or
// is no XML, core::InputRefused when it is no regular file.
std::vector<ChapterEntry> extract_chapters(const std::filesystem::path& path);

}  // namespace quillomark::extract_chapter_markers
