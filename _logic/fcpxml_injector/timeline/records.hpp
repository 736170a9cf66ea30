#pragma once
// The records the timeline core hands between its steps and to the cut
// mapping and the modes: the ranges of an analysis and the clips of the
// primary storyline. Plain values; building one checks nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/clip_kind.hpp"
#include "fcpxml_injector/timeline/frames.hpp"
#include "fcpxml_injector/timeline/ranges.hpp"

namespace quillomark::fcpxml_injector {

// One kept or spoken range of an analysis, in seconds of the exported
// timeline (before any cut).
struct Segment : SecondsRange {
  std::string text = {};
  // The transcription segment the range comes from; -1 in Smart Cut
  // documents for voice between subtitles.
  std::optional<std::int64_t> whisper_segment_idx = std::nullopt;
};

// An analysis document as loaded: "silence", "transcript" or "smart_cut",
// and its ranges in document order.
struct Analysis {
  std::string analysis_type;
  std::vector<Segment> segments = {};
};

// One clip of the primary storyline. Frames count from the sequence's
// tcStart, so an export that starts at one hour gives the same entries as
// the same export starting at zero; analysis, review and chapter times
// count from there too.
struct ClipEntry {
  // The spine child itself (not a copy): an asset-clip, mc-clip or clip,
  // or a gap that carries connected video or audio.
  xmlNode* elem = nullptr;
  SeqFrames seq_start_frames;
  SeqFrames seq_end_frames;  // first frame after the clip
  // Where the clip starts in its own time: its `start` (for a clip
  // container the container's own start, which is its local time at its
  // first frame).
  SrcFrames source_start_frames;
  ClipKind kind = ClipKind::asset_clip;
  // Length of the media the clip plays (a gap: its own duration).
  SrcFrames media_duration_frames;

  // [seq_start_frames, seq_end_frames): where the clip lies on the sequence.
  SeqRange seq_range() const { return {seq_start_frames, seq_end_frames}; }
};

}  // namespace quillomark::fcpxml_injector
