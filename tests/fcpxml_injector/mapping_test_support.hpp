#pragma once
// Shared pieces of the cut mapping and carry-over suites: a storyline cut
// to kept ranges the way the automatic cut lays its pieces (so the records
// it hands over can be fed to the carry-over), and log lines by tag.
#include <string>
#include <utility>
#include <vector>

#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector::test_support {

struct Rebuilt {
  std::vector<PieceMappingRow> mapping;
  std::vector<NewClipInfo> clips;
};

// Replaces the entries' clips by pieces of the kept ranges (timeline
// frames, in order), laid end to end from 0: one piece per clip a range
// overlaps, cut with split_clip from `originals` (one per entry, as a
// harvest left them) and appended to the spine; the sequence duration
// becomes their total. Returns one row and one clip info per piece.
Rebuilt rebuild_spine(Doc& doc, const std::vector<ClipEntry>& entries, const std::vector<ClipOriginal>& originals,
                      const std::vector<std::pair<Frames, Frames>>& kept);

// Every entry's original (attributes and all its element children).
std::vector<ClipOriginal> originals_of(const std::vector<ClipEntry>& entries);

// A decimal text read exactly ("3.4" is 17/5).
core::Rational exact(const char* decimal);
// Hand-made cut rows from decimal texts: original start and end, new start.
CutMappingRow subtitle_row(const char* orig_start, const char* orig_end, const char* new_start);
CutMappingRow voice_row(const char* orig_start, const char* orig_end, const char* new_start);

// The lines of `log` that begin with `tag`, joined with "\n".
std::string lines_with(const std::string& log, const std::string& tag);

}  // namespace quillomark::fcpxml_injector::test_support
