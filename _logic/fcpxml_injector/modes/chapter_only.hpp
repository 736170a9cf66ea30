#pragma once
// The chapter-only mode: chapter markers from a chapters document on the
// editor's timeline, nothing else changed. The storyline clips' own
// markers (and those of the compound clips inside them) give way; each
// usable chapter becomes one chapter marker on the clip under its start.
#include <filesystem>
#include <string>
#include <vector>

#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

struct ChapterOnlyResult {
  std::string kind;                  // the entries' one kind, or "mixed"
  int chapters = 0;                  // chapter markers placed
  int skipped = 0;                   // chapters not placed
  int removed_existing_markers = 0;  // markers and chapter markers removed
};

// Places the chapters of the document at `chapters_json_path`: each start
// ("start_sec", seconds from the sequence's tcStart; a number or a text
// spelling one, absent 0) on the first entry whose range holds its frame,
// at that frame in the entry's own time, one second long, titled by its
// trimmed "title" ("Chapter" when blank), placed last among the clip's
// children. A start that is no finite number is skipped silently; one
// outside the timeline or on no clip is skipped with its
// "[chapter_only] skip ..." line. Throws the ConstraintViolation
// chaptersFileMissing, noChapters or noEntries before the tree changes; a
// document that cannot be read, or whose chapters are not a list of
// objects with text titles, throws its own failure.
ChapterOnlyResult apply_chapter_only(const RunState& st, const std::vector<ClipEntry>& clip_entries,
                                     const std::filesystem::path& chapters_json_path);

// The mode: --chapters required, the placement (its violations answer with
// the wire line), the result line and the renaming with the chapters
// suffix; returns the new project name.
std::string run_chapter_only(RunContext& run);

}  // namespace quillomark::fcpxml_injector
