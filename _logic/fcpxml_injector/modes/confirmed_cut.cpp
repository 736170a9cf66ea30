#include "fcpxml_injector/modes/confirmed_cut.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/mapping/overlays.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/modes/failures.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// What one clip entry brings to the rebuild, read before the tree changes.
struct EntryCutPlan {
  const ClipEntry* entry = nullptr;
  std::vector<Frames> accepted_cut_frames;  // sorted, duplicates kept
  std::vector<std::pair<xmlNode*, Frames>> chapter_markers;  // the element and its frame, document order
};

// The pieces of one clip in its own time: a split between each accepted
// frame inside the clip and the next frame.
std::vector<std::pair<Frames, Frames>> _segments(const EntryCutPlan& plan) {
  const ClipEntry& e = *plan.entry;
  const Frames media_start_f = e.source_start_frames;
  const Frames media_end_f = e.source_start_frames + (e.seq_end_frames - e.seq_start_frames);
  std::vector<std::pair<Frames, Frames>> segments;
  Frames prev = media_start_f;
  for (const Frames c : plan.accepted_cut_frames) {
    if (c < media_start_f || c >= media_end_f) continue;
    if (c + 1 > prev) segments.emplace_back(prev, std::min(c + 1, media_end_f));
    prev = c + 1;
  }
  if (prev < media_end_f) segments.emplace_back(prev, media_end_f);
  if (segments.empty()) segments.emplace_back(media_start_f, media_end_f);
  return segments;
}

}  // namespace

ConfirmedCutResult apply_confirmed_cut(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& clip_entries) {
  if (clip_entries.empty()) throw ConstraintViolation(ViolationCode::noEntries, "entries 가 비어있다");
  ConfirmedCutResult result;
  result.kind = detail::kind_label(clip_entries);

  std::vector<EntryCutPlan> plans;
  std::vector<ClipOriginal> originals;
  plans.reserve(clip_entries.size());
  originals.reserve(clip_entries.size());
  for (const ClipEntry& e : clip_entries) {
    EntryCutPlan plan;
    plan.entry = &e;
    for (xmlNode* child : core::child_elements(e.elem)) {
      if (core::is_element(child, "marker")) {
        const Frames f = fcp_time_to_frames(st, core::get_attr(child, "start"));
        if (core::get_attr(child, "completed").value_or("0") == "1") {
          plan.accepted_cut_frames.push_back(f);
          ++result.accepted_cuts;
        } else {
          ++result.rejected_or_unreviewed;
        }
      } else if (core::is_element(child, "chapter-marker")) {
        plan.chapter_markers.emplace_back(child, fcp_time_to_frames(st, core::get_attr(child, "start")));
      }
    }
    std::sort(plan.accepted_cut_frames.begin(), plan.accepted_cut_frames.end());
    plans.push_back(std::move(plan));
    originals.push_back(original_of(e.elem));
  }
  if (result.accepted_cuts == 0)
    throw ConstraintViolation(ViolationCode::noAcceptedCuts,
                              "수락된 컷 마커(completed='1')가 0개. FCP에서 Completed 체크한 후 다시 export하라.");

  // Overlays are lifted while the old clips still stand; the pieces are
  // cut from the originals without them.
  OverlayHarvest overlays = detail::harvest_overlays(st, clip_entries, originals);
  std::vector<ClipSource> sources;
  sources.reserve(plans.size());
  for (ClipOriginal& original : overlays.filtered_originals) sources.emplace_back(std::move(original));

  const detail::SpineLayout layout = detail::spine_layout(spine);
  const std::vector<core::XmlNodePtr> old_clips = detail::clear_storyline(spine, clip_entries);

  std::vector<std::size_t> order(plans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return plans[a].entry->seq_start_frames < plans[b].entry->seq_start_frames;
  });

  std::vector<core::XmlNodePtr> new_clips;
  std::vector<PieceMappingRow> mapping;
  std::vector<NewClipInfo> new_clip_info;
  Frames cursor = 0;
  ProcessedTitles processed_titles;
  for (const std::size_t k : order) {
    const EntryCutPlan& plan = plans[k];
    const ClipEntry& e = *plan.entry;
    const bool container = e.kind == "clip";
    const std::vector<std::pair<Frames, Frames>> segments = _segments(plan);
    for (std::size_t n = 0; n < segments.size(); ++n) {
      const auto [s, end] = segments[n];
      if (end - s <= 0) continue;
      core::XmlNodePtr piece = split_clip(st, sources[k],
                                          {.tag = e.kind,
                                           .new_offset_frames = st.tc_start_frames + cursor,
                                           .new_start_frames = s,
                                           .new_duration_frames = end - s,
                                           .name_suffix = "_" + detail::padded2(n + 1),
                                           .processed_titles = &processed_titles});
      for (const auto& [marker, cm] : plan.chapter_markers) {
        if (cm < s || cm >= end) continue;
        xmlNode* copy = core::append_child(piece.get(), core::deep_copy(marker, st.root->doc));
        // A container piece's own time begins at 0 on its first frame.
        if (container) core::set_attr(copy, "start", frames_to_fcp_time(st, cm - s));
        ++result.subtitle;
      }
      const Frames orig_s_f = e.seq_start_frames + (s - e.source_start_frames);
      mapping.push_back({orig_s_f, orig_s_f + (end - s), cursor});
      new_clip_info.push_back({piece.get(), cursor, end - s, s, e.kind});
      new_clips.push_back(std::move(piece));
      cursor += end - s;
    }
  }

  const std::vector<xmlNode*> pieces = detail::append_pieces(spine, std::move(new_clips));
  if (!overlays.harvested.empty()) {
    const int attached = detail::reanchor_overlays(st, overlays.harvested, mapping, new_clip_info);
    result.overlays = attached;
    core::write_line(st.log, "", "[ovl] 관통 컷(검토): 수확 " + std::to_string(overlays.harvested.size()) +
                                     " -> 부착 " + std::to_string(attached) + " 조각");
  }
  result.clips = static_cast<int>(pieces.size());
  detail::finish_rebuild(st, spine, pieces, layout, cursor);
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
