/*
 * Helpers shared by the mapping tests. rebuild_spine takes a document's spine clips off the spine
 * and cuts each kept sequence-frame range into pieces through SegmentMapper and split_clip. It
 * lays those pieces back end to end and returns the cut mapping and the placed clips. originals_of
 * supplies the per-entry originals that rebuild_spine takes as a separate argument. subtitle_row
 * and voice_row build CutMappingRow values from decimal strings, and lines_with filters a captured
 * log by prefix.
 */
#include "mapping_test_support.hpp"

#include <cstdio>
#include <sstream>

#include "core/numbers.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"
#include "fcpxml_injector/timeline/validation.hpp"

namespace quillomark::fcpxml_injector::test_support {

namespace {

// Zero-pads to at least two digits, so 3 gives "03", 12 gives "12" and 123 stays "123"; 24 bytes
// hold any 64-bit value.
std::string _two_digits(std::size_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

}  // namespace

// Produces one ClipOriginal per entry, in entry order, so originals[i] and the ClipSource built
// from it line up with entries[i].
std::vector<ClipOriginal> originals_of(const std::vector<ClipEntry>& entries) {
  std::vector<ClipOriginal> out;
  for (const ClipEntry& e : entries) out.push_back(original_of(e.elem));
  return out;
}

// Each kept pair gives a start and an end in sequence frames of the old timeline; each mapping row
// records the old span of a piece and where it now starts.
Rebuilt rebuild_spine(Doc& doc, const std::vector<ClipEntry>& entries, const std::vector<ClipOriginal>& originals,
                      const std::vector<std::pair<Frames, Frames>>& kept) {
  xmlNode* spine = primary_spine(doc.st);
  std::vector<ClipSource> sources;
  for (const ClipOriginal& o : originals) sources.emplace_back(o);
  // The old clips leave the spine but stay alive while pieces are cut from them.
  std::vector<core::XmlNodePtr> old_clips;
  for (const ClipEntry& e : entries) old_clips.push_back(core::detach(e.elem));

  Rebuilt out;
  ProcessedTitles processed;
  SeqFrames laid;
  const SegmentMapper mapper(entries);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto parts = mapper.map_segment_to_entries(SeqFrames(kept[i].first), SeqFrames(kept[i].second));
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const MappingRow& part = parts[k];
      // The entry's index is recovered by pointer arithmetic, so part.entry must point into the
      // storage of entries, the same vector the mapper was built from.
      const std::size_t idx = static_cast<std::size_t>(part.entry - entries.data());
      const SrcFrames src = timeline_to_source_frame(*part.entry, part.sub_start);
      const SeqFrames dur = part.sub_end - part.sub_start;
      // For the second kept range split into three parts, the names get "_02_1", "_02_2" and
      // "_02_3"; a range that maps to a single part gets just "_02".
      std::string suffix = "_" + _two_digits(i + 1);
      if (parts.size() > 1) suffix += "_" + std::to_string(k + 1);
      // One ProcessedTitles object is passed to every split_clip call across all ranges and parts.
      core::XmlNodePtr piece = split_clip(doc.st, sources[idx],
                                          {.kind = part.entry->kind,
                                           .new_offset_frames = laid,
                                           .new_start_frames = src,
                                           .new_duration_frames = dur,
                                           .name_suffix = suffix,
                                           .id_suffix = "c" + _two_digits(i + 1) + "_" + std::to_string(k + 1),
                                           .processed_titles = &processed});
      xmlNode* placed = core::append_child(spine, std::move(piece));
      out.mapping.push_back({part.sub_start, part.sub_end, laid});
      out.clips.push_back({placed, laid, dur, src, part.entry->kind});
      // Each piece starts where the previous one ended: pieces of 30 and 45 frames go at 0 and 30,
      // and laid ends at 75.
      laid += dur;
    }
  }
  // The spine's parent gets the total laid length as its duration.
  core::set_attr(spine->parent, "duration", frames_to_fcp_time(doc.st, laid));
  return out;
}

core::Rational exact(const char* decimal) { return core::parse_exact_decimal(decimal).value(); }

// The arguments are the start and end on the original timeline and the start on the cut timeline;
// only the row kind differs from voice_row.
CutMappingRow subtitle_row(const char* orig_start, const char* orig_end, const char* new_start) {
  return {exact(orig_start), exact(orig_end), exact(new_start), CutRowKind::subtitle};
}

CutMappingRow voice_row(const char* orig_start, const char* orig_end, const char* new_start) {
  return {exact(orig_start), exact(orig_end), exact(new_start), CutRowKind::inter_voice};
}

// rfind(tag, 0) == 0 is a prefix test. Matching lines are joined by newlines with no trailing
// newline, and the result is empty when nothing matches.
std::string lines_with(const std::string& log, const std::string& tag) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(tag, 0) != 0) continue;
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

}  // namespace quillomark::fcpxml_injector::test_support
