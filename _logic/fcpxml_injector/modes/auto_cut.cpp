#include "fcpxml_injector/modes/auto_cut.hpp"

#include <algorithm>
#include <string>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/cut_rebuild.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/modes/xml_text.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/markers.hpp"
#include "fcpxml_injector/timeline/piece_runs.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// One segment's frames and the parts of it on each clip, worked out before
// the tree changes.
struct SegmentPlan {
  std::vector<MappingRow> parts;  // empty: the segment makes nothing
  double gap_sec = 0.0;           // the silence after it, in the analysis's seconds
};

std::vector<SegmentPlan> _plan(const RunState& st, const std::vector<ClipEntry>& entries,
                               const std::vector<Segment>& segs, double timeline_end_sec) {
  std::vector<SegmentPlan> plans(segs.size());
  const SegmentMapper mapper(entries);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    const SeqFrames seg_start_f = sec_to_seq_frames(st, seg.start);
    const SeqFrames seg_end_f = sec_to_seq_frames(st, seg.end);
    // The next segment counts even when it makes nothing itself.
    if (i + 1 < segs.size()) plans[i].gap_sec = segs[i + 1].start - seg.end;
    else plans[i].gap_sec = std::max(0.0, timeline_end_sec - seg.end);
    if (seg_end_f > seg_start_f) plans[i].parts = mapper.map_segment_to_entries(seg_start_f, seg_end_f);
  }
  return plans;
}

// One piece to cut: the part of a segment on one clip.
struct PlannedPiece {
  std::size_t segment = 0;
  std::size_t sub_idx = 0;
  const MappingRow* part = nullptr;
  AskedPiece in_clip;                                // in the clip's own time, as its run placed its splits
  SeqRange shown;                                    // the same on the exported timeline
  std::optional<Rational> run_start = std::nullopt;  // tile_runs', for a piece continuing another exactly
};

bool _continues(const PlannedPiece& before, const PlannedPiece& after) {
  return continues(before.in_clip, after.in_clip);
}

// Every part that makes a piece, in placement order. Kept ranges that
// meet on one clip make pieces that continue each other there: each run
// of them is tiled, so no frame of the clip plays twice or is skipped
// where they meet.
std::vector<PlannedPiece> _pieces(const RunState& st, const std::vector<SegmentPlan>& plans) {
  std::vector<PlannedPiece> pieces;
  std::vector<AskedPiece> asked;
  for (std::size_t i = 0; i < plans.size(); ++i)
    for (std::size_t sub_idx = 0; sub_idx < plans[i].parts.size(); ++sub_idx) {
      const MappingRow& part = plans[i].parts[sub_idx];
      if (part.range().length() <= SeqFrames()) continue;
      const SrcFrames start = timeline_to_source_frame(*part.entry, part.sub_start);
      asked.push_back({part.entry, {start, start + source_length(part.range().length())}});
      pieces.push_back({i, sub_idx, &part});
    }
  const std::vector<RunPiece> tiled = tile_runs(st, asked);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const ClipEntry& entry = *asked[k].entry;
    pieces[k].in_clip = {&entry, tiled[k].range};
    pieces[k].shown = {source_to_timeline_frame(entry, tiled[k].range.start),
                       source_to_timeline_frame(entry, tiled[k].range.end)};
    pieces[k].run_start = tiled[k].start;
  }
  return pieces;
}

// The piece that shows frame `f` of the exported timeline, looked for
// from piece `p` through the pieces its run continues with: where a split
// moved, a frame asked at one piece's edge can be its neighbour's.
std::size_t _showing(const std::vector<PlannedPiece>& pieces, std::size_t p, SeqFrames f) {
  while (p > 0 && f < pieces[p].shown.start && _continues(pieces[p - 1], pieces[p])) --p;
  while (p + 1 < pieces.size() && f >= pieces[p].shown.end && _continues(pieces[p], pieces[p + 1])) ++p;
  return p;
}

// A marker waiting for its piece.
struct PendingMarker {
  std::string_view type;
  SeqFrames at;  // the frame of the exported timeline it marks
  std::string value;
};

}  // namespace

CutSummary apply_auto_cut(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& clip_entries,
                          const Analysis& analysis, const CutOptions& options) {
  const std::vector<Segment>& segs = analysis.segments;
  const std::string_view cut_type = cut_marker_type_for(analysis.analysis_type);
  const std::string_view cut_prefix = cut_label_prefix_for(analysis.analysis_type);
  CutSummary summary;
  summary.kind = detail::kind_label(clip_entries);
  if (clip_entries.empty()) return summary;

  const double timeline_end_sec = frames_to_sec(st, timeline_end_frames(clip_entries).count());
  const std::vector<SegmentPlan> plans = _plan(st, clip_entries, segs, timeline_end_sec);
  if (std::none_of(plans.begin(), plans.end(), [](const SegmentPlan& p) { return !p.parts.empty(); }))
    throw EmptyCutError("컷 후 spine 에 clip 없음");
  // The texts that become markers, checked before anything changes.
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (!plans[i].parts.empty() && should_emit_subtitle(analysis, i, segs[i], options.include_subtitles))
      require_xml_text(segs[i].text);
  std::vector<SeqFrames> review_frames;
  if (options.review_markers)
    for (const ReviewMarker& m : *options.review_markers) {
      require_xml_text(m.label);
      review_frames.push_back(sec_to_seq_frames(st, m.t));
    }

  // The pieces, and the markers each gets, before the tree changes: a
  // marker goes to the piece that shows its frame.
  const std::vector<PlannedPiece> pieces = _pieces(st, plans);
  std::vector<std::vector<PendingMarker>> markers(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const PlannedPiece& piece = pieces[p];
    const std::size_t i = piece.segment;
    const MappingRow& part = *piece.part;
    if (piece.sub_idx == 0 && should_emit_subtitle(analysis, i, segs[i], options.include_subtitles)) {
      markers[_showing(pieces, p, part.sub_start)].push_back(
          {MARKER_SUBTITLE, part.sub_start, core::strip(segs[i].text)});
      ++summary.subtitle;
    }
    for (std::size_t r = 0; r < review_frames.size(); ++r) {
      const SeqFrames f = review_frames[r];
      if (!piece.shown.holds(f)) continue;
      markers[p].push_back({MARKER_SILENCE_CUT, f, (*options.review_markers)[r].label});
      summary.review_markers = summary.review_markers.value_or(0) + 1;
    }
    if (options.emit_cut_markers && piece.sub_idx + 1 == plans[i].parts.size() &&
        plans[i].gap_sec >= GAP_THRESHOLD_SEC) {
      const std::string label = std::string(cut_prefix) + " " + core::format_fixed(plans[i].gap_sec, 1) + "s";
      const SeqFrames last = part.sub_end - SeqFrames(1);
      markers[_showing(pieces, p, last)].push_back({cut_type, last, label});
      ++summary.cut;
    }
  }

  detail::CutRebuild rebuild(st, spine, clip_entries, true);
  std::vector<xmlNode*> made;
  made.reserve(pieces.size());
  for (const PlannedPiece& piece : pieces) {
    // Two splits that landed on one join leave the piece between them
    // nothing to show (tile_runs said so); its markers went to the
    // pieces that show their frames.
    if (piece.shown.empty()) {
      made.push_back(nullptr);
      continue;
    }
    const std::size_t i = piece.segment;
    const std::size_t n_sub = plans[i].parts.size();
    std::string name_suffix = "_" + detail::padded2(i + 1);
    if (n_sub > 1) name_suffix += "_" + std::to_string(piece.sub_idx + 1);
    std::string id_suffix = "c" + detail::padded2(i + 1) + "_" + std::to_string(piece.sub_idx + 1);
    made.push_back(rebuild.add_piece(static_cast<std::size_t>(piece.part->entry - clip_entries.data()),
                                     piece.in_clip.range.start, piece.shown.length(), std::move(name_suffix),
                                     std::move(id_suffix), piece.run_start));
  }
  // In the piece's own time as the piece was written (its start can lie
  // off the asked frame).
  for (std::size_t p = 0; p < pieces.size(); ++p)
    for (const PendingMarker& m : markers[p])  // none on a piece not made
      core::append_child(made[p],
                         make_marker(st, m.type, piece_time_text(st, made[p], m.at - pieces[p].shown.start), m.value));

  const detail::CarriedOver carried = rebuild.finish("관통 컷");
  summary.overlays = carried.overlays;
  summary.captions = carried.captions;
  summary.user_markers = carried.user_markers;
  summary.clips = carried.clips;
  return summary;
}

}  // namespace quillomark::fcpxml_injector
