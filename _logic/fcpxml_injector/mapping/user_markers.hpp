#pragma once
// The editor's own markers through a cut: the markers and chapter markers
// on the original spine clips are lifted off before the rebuild and put
// back on the new clips after it, on the same frame of picture, or moved
// forward to the next surviving frame when their media was removed.
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// One marker lifted off the original timeline.
struct HarvestedMarker {
  core::XmlNodePtr elem;  // a deep copy of the marker or chapter-marker, owned
  SeqFrames tl_f;         // its frame on the original timeline (clip entry frames)
  std::string value;      // the first 20 characters of its value ("" when none), for log lengths
};

namespace detail {

// The direct marker and chapter-marker children of every entry (asset-clip,
// mc-clip, clip container and gap entries), in entry and document order,
// each at seq_start_frames + (frame of its start - source_start_frames).
// Call while the entries' elements are still in the tree; nothing changes.
// Writes "[mkr.harvest]" lines once the scan is complete; a start that is
// not a time throws the conversion's error, before any line.
std::vector<HarvestedMarker> harvest_user_markers(const RunState& st, const std::vector<ClipEntry>& clip_entries);

// Puts a copy of each harvested marker on the new clip under its new frame:
// a frame kept by a row stays on its picture; a frame in removed media
// moves to the start of the next kept row, or, after the last row, to the
// last frame of the last new clip ("(스냅)"). Its start is written in the
// host's own time, counted from the start the host was given
// (host_time_text). The copy becomes the host's
// last child; its other attributes and children stay as harvested. A
// marker with no host is dropped with "[mkr.WARN] host 없음 — 폐기"; with
// no new clips at all one after the last row is dropped silently. `mapping`
// and `newclip_info` are the cut's lists, item i of both the same piece.
// Returns the number attached; writes a "[mkr.attach]" line for each.
int reattach_user_markers(const RunState& st, const std::vector<HarvestedMarker>& markers,
                          const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
