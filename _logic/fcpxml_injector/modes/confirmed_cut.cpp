#include "fcpxml_injector/modes/confirmed_cut.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/cut_rebuild.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/own_time.hpp"
#include "fcpxml_injector/timeline/piece_runs.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// What one clip entry brings to the rebuild, read before the tree changes.
struct EntryCutPlan {
  const ClipEntry* entry = nullptr;
  std::vector<SrcFrames> accepted_cut_frames;                   // sorted, duplicates kept
  std::vector<std::pair<xmlNode*, SrcFrames>> chapter_markers;  // the element and its frame, document order
};

// The pieces of one clip in its own time: a split between each accepted
// frame inside the clip and the next frame.
std::vector<SrcRange> _segments(const EntryCutPlan& plan) {
  const ClipEntry& e = *plan.entry;
  const SrcFrames one(1);
  const SrcFrames media_start_f = e.source_start_frames;
  const SrcFrames media_end_f = e.source_start_frames + source_length(e.seq_end_frames - e.seq_start_frames);
  std::vector<SrcRange> segments;
  SrcFrames prev = media_start_f;
  for (const SrcFrames c : plan.accepted_cut_frames) {
    if (c < media_start_f || c >= media_end_f) continue;
    if (c + one > prev) segments.push_back({prev, std::min(c + one, media_end_f)});
    prev = c + one;
  }
  if (prev < media_end_f) segments.push_back({prev, media_end_f});
  if (segments.empty()) segments.push_back({media_start_f, media_end_f});
  return segments;
}

}  // namespace

ConfirmedCutResult apply_confirmed_cut(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& clip_entries) {
  if (clip_entries.empty()) throw ConstraintViolation(ViolationCode::noEntries, "entries 가 비어있다");
  ConfirmedCutResult result;
  result.kind = detail::kind_label(clip_entries);

  std::vector<EntryCutPlan> plans;
  plans.reserve(clip_entries.size());
  for (const ClipEntry& e : clip_entries) {
    EntryCutPlan plan;
    plan.entry = &e;
    // The frames the markers name, counted as they were placed: from the
    // item's own start where it lies between the sequence's frames.
    const detail::OwnTime own_time = detail::own_time_of(st, e);
    for (xmlNode* child : core::child_elements(e.elem)) {
      if (core::is_element(child, "marker")) {
        const SrcFrames f = own_time.frame_at(core::get_attr(child, "start"));
        if (core::get_attr(child, "completed").value_or("0") == "1") {
          plan.accepted_cut_frames.push_back(f);
          ++result.accepted_cuts;
        } else {
          ++result.rejected_or_unreviewed;
        }
      } else if (core::is_element(child, "chapter-marker")) {
        plan.chapter_markers.emplace_back(child, own_time.frame_at(core::get_attr(child, "start")));
      }
    }
    std::sort(plan.accepted_cut_frames.begin(), plan.accepted_cut_frames.end());
    plans.push_back(std::move(plan));
  }
  if (result.accepted_cuts == 0)
    throw ConstraintViolation(ViolationCode::noAcceptedCuts,
                              "수락된 컷 마커(completed='1')가 0개. FCP에서 Completed 체크한 후 다시 export하라.");

  detail::CutRebuild rebuild(st, spine, clip_entries, false);
  std::vector<std::size_t> order(plans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return plans[a].entry->seq_start_frames < plans[b].entry->seq_start_frames;
  });

  // Nothing is removed between the pieces of a clip: they continue each
  // other and tile its media.
  std::vector<AskedPiece> asked;
  std::vector<std::size_t> plan_of;  // per piece asked, its plan
  for (const std::size_t k : order)
    for (const SrcRange& segment : _segments(plans[k])) {
      asked.push_back({plans[k].entry, segment});
      plan_of.push_back(k);
    }
  const std::vector<RunPiece> pieces = tile_runs(st, asked);

  for (std::size_t p = 0, n = 0; p < pieces.size(); ++p) {
    const std::size_t k = plan_of[p];
    n = p > 0 && plan_of[p - 1] == k ? n + 1 : 0;  // the piece's place in its clip, from 0
    const EntryCutPlan& plan = plans[k];
    const SrcRange& range = pieces[p].range;
    if (range.empty()) continue;
    const SrcFrames s = range.start;
    xmlNode* piece =
        rebuild.add_piece(k, s, sequence_length(range.length()), "_" + detail::padded2(n + 1), {}, pieces[p].start);
    const Rational piece_start = detail::time_attribute(piece, "start");
    const bool piece_moved = piece_start != Rational(s.count()) * st.frame.duration();
    for (const auto& [marker, cm] : plan.chapter_markers) {
      if (!range.holds(cm)) continue;
      xmlNode* copy = core::append_child(piece, core::deep_copy(marker, st.root->doc));
      // A piece's start may lie off the asked frame (the clip-start grid,
      // a compound clip's start between frames), and the marker moves
      // with it so it stays on its picture; a marker counted from a start
      // between frames that the piece no longer has is put on the frame
      // it names.
      const Rational on_frame = piece_start + Rational((cm - s).count()) * st.frame.duration();
      if (piece_moved || detail::fcp_time_to_fraction(core::get_attr(copy, "start")) != on_frame)
        core::set_attr(copy, "start", piece_time_text(st, piece, sequence_length(cm - s)));
      ++result.subtitle;
    }
  }

  const detail::CarriedOver carried = rebuild.finish("관통 컷(검토)");
  result.overlays = carried.overlays;
  result.captions = carried.captions;
  result.clips = carried.clips;
  return result;
}

std::string run_confirmed_cut(RunContext& run) {
  const ConfirmedCutResult result =
      report_violations([&] { return apply_confirmed_cut(run.st, run.spine, *run.clip_entries); });
  run.clip_entries.reset();  // their elements left the tree with the cut
  run.say("[confirmed_cut] kind=" + result.kind + ", clips=" + std::to_string(result.clips) +
          ", 수락된컷=" + std::to_string(result.accepted_cuts) +
          ", 미수락또는삭제=" + std::to_string(result.rejected_or_unreviewed) +
          ", 자막보존=" + std::to_string(result.subtitle));
  return rename_project(run.root(), SUFFIX_QUILLOMARK, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
