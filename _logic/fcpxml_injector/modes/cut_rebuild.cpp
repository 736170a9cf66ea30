#include "fcpxml_injector/modes/cut_rebuild.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/log.hpp"
#include "fcpxml_injector/mapping/title_landing.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/timeline/child_order.hpp"
#include "fcpxml_injector/timeline/connected_clips.hpp"
#include "fcpxml_injector/timeline/connected_contents.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

std::vector<ClipOriginal> _originals(const std::vector<ClipEntry>& entries) {
  std::vector<ClipOriginal> originals;
  originals.reserve(entries.size());
  for (const ClipEntry& e : entries) originals.push_back(original_of(e.elem));
  return originals;
}

// A title connected to a storyline clip or gap on a lane (the empty lane
// is none: such a title is no piece's).
bool _is_lane_title(const xmlNode* n) {
  if (!core::is_element(n, "title")) return false;
  const auto lane = core::get_attr(n, "lane");
  return lane && !lane->empty();
}

// Where the lane title `title` of `entry` shows on the source timeline, in
// exact frames from tcStart: its offset counts in the entry's own time,
// which shows its start at the entry's first frame.
ExactStretch _shown_on_source(const RunState& st, const ClipEntry& entry, const xmlNode* title) {
  const Rational& fd = st.frame.duration();
  const Rational first = Rational(entry.seq_start_frames.count()) +
                         (time_attribute(title, "offset") - time_attribute(entry.elem, "start")) / fd;
  return {first, first + fcp_time_to_fraction(core::get_attr(title, "duration")) / fd};
}

// Sets `name` on `copy` to `time`, written `text`: the source's own text
// where `as_written` (it keeps the source's time there), else unless the
// copy already holds that time, in whatever form the split wrote it.
void _set_time(xmlNode* copy, const char* name, const Rational& time, const std::string& text, bool as_written) {
  const auto current = core::get_attr(copy, name);
  if (as_written ? current == text : current && fcp_time_to_fraction(*current) == time) return;
  core::set_attr(copy, name, text);
}

// Puts `copy` among the piece's connected items, before its markers.
xmlNode* _insert_connected(xmlNode* piece, core::XmlNodePtr copy) {
  for (xmlNode* child : core::child_elements(piece))
    if (dtd_child_rank(child) > dtd_child_rank(copy.get())) return core::insert_before(child, std::move(copy));
  return core::append_child(piece, std::move(copy));
}

// The line of a title card the cut took out with the stretch of its gap:
// its name, where it lay on the source timeline ("?" where its times
// cannot be read), which the analysis did not keep, and where that
// stretch was cut on the new timeline, which is where the card goes back
// from the source project (which the run never changes) if the user
// wants it. Said after the mode's summary: the subtitle stage's
// diagnostics that follow the cut would bury it.
void _say_card_gone(RunState& st, const ClipEntry& entry, const xmlNode* card, const CutLanding& landing) {
  std::string place = "?";
  std::string join = "?";
  try {
    const ExactStretch shown = _shown_on_source(st, entry, card);
    const Rational& fd = st.frame.duration();
    place = core::seconds_text(shown.first * fd) + "~" + core::seconds_text(shown.end * fd);
    join = core::seconds_text(landing.join_at(shown.first) * fd);
  } catch (const core::TimeTextError&) {
  } catch (const core::DivisionByZero&) {
  }
  st.closing_lines.push_back(
      "[cut.card] 타이틀 카드가 갭과 함께 잘림: " + core::escape_controls(core::get_attr(card, "name").value_or("?")) +
      " (원본 " + place + ": 분석이 남기지 않은 구간) — 원본 프로젝트에는 그대로 있으니, 남기려면 복사해 새 타임라인 " +
      join + "(잘린 자리)에 붙일 것");
}

}  // namespace

CutRebuild::CutRebuild(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& entries, bool carry_user_markers)
    : st_(st),
      spine_(spine),
      entries_(entries),
      made_ids_(st.root),
      definitions_(storyline_definitions(spine)),
      // Overlays, captions and the editor's markers are lifted while the
      // old clips still stand; the pieces are cut from the originals
      // without those overlays and captions.
      overlays_(harvest_overlays(st, entries, _originals(entries))),
      carry_user_markers_(carry_user_markers) {
  st.storyline_cut = true;
  sources_.reserve(entries.size());
  for (ClipOriginal& original : overlays_.filtered_originals) sources_.emplace_back(std::move(original));
  if (carry_user_markers_) user_markers_ = harvest_user_markers(st, entries);
  layout_ = spine_layout(spine);
  storyline_end_ = storyline_end(st, spine);
  // The old clips leave the spine but stay alive until the pieces are cut
  // from them; the empty gaps go for good.
  old_clips_ = clear_storyline(spine, entries);
}

xmlNode* CutRebuild::add_piece(std::size_t entry_index, SrcFrames start, SeqFrames duration, std::string name_suffix,
                               std::string id_suffix, std::optional<Rational> run_start) {
  const ClipEntry& entry = entries_[entry_index];
  std::string suffix_of_copies = id_suffix;
  core::XmlNodePtr piece = split_clip(st_, sources_[entry_index],
                                      {.kind = entry.kind,
                                       .new_offset_frames = st_.tc_start_frames + cursor_,
                                       .new_start_frames = start,
                                       .new_duration_frames = duration,
                                       .name_suffix = std::move(name_suffix),
                                       .id_suffix = std::move(id_suffix),
                                       .processed_titles = &processed_titles_,
                                       .made_ids = &made_ids_,
                                       .run_start = std::move(run_start)});
  const SeqFrames original_start = source_to_timeline_frame(entry, start);
  mapping_.push_back({original_start, original_start + duration, cursor_});
  new_clip_info_.push_back({piece.get(), cursor_, duration, start, entry.kind});
  id_suffixes_.push_back(std::move(suffix_of_copies));
  xmlNode* made = piece.get();
  piece_sources_.emplace(made, entry.elem);
  new_clips_.push_back(std::move(piece));
  cursor_ += duration;
  return made;
}

void CutRebuild::place_titles(std::optional<SeqFrames> kept_end) {
  const CutLanding landing(mapping_, kept_end);
  const Rational& fd = st_.frame.duration();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const ClipEntry& entry = entries_[i];
    for (xmlNode* original : sources_[i].original().children) {
      if (!_is_lane_title(original)) continue;
      // A title of no length shows nowhere (and no piece could carry it).
      const auto duration = core::get_attr(original, "duration");
      if (!duration || duration->empty()) continue;
      const ExactStretch shown = _shown_on_source(st_, entry, original);
      const auto carried = processed_titles_.find(original);
      xmlNode* copy = carried == processed_titles_.end() ? nullptr : carried->second;
      const std::optional<LandedStretch> landed = landing.land(shown);
      if (!landed) {
        // The cut keeps none of it: no piece carries it.
        if (copy) {
          remove_with_blank_before(copy);
          processed_titles_.erase(carried);
        }
        if (is_noted_card(original)) _say_card_gone(st_, entry, original, landing);
        continue;
      }
      // On its own clip's first piece that shows a kept moment of it, from
      // where its first kept moment lands (before that piece's start, for
      // a lead it kept); where no piece of its clip shows one, on the piece
      // that shows its first kept moment.
      std::size_t host = landed->rows.front();
      for (const std::size_t r : landed->rows)
        if (piece_sources_.at(new_clip_info_[r].clip_elem) == entry.elem) {
          host = r;
          break;
        }
      const bool own_clip = piece_sources_.at(new_clip_info_[host].clip_elem) == entry.elem;
      xmlNode* piece = new_clip_info_[host].clip_elem;
      const bool made = !copy;
      if (copy && core::parent_element(copy) != piece) {
        copy = _insert_connected(piece, core::detach(copy));
      } else if (!copy) {
        core::XmlNodePtr fresh = core::deep_copy(original, piece->doc);
        remove_direct_markers(fresh.get());
        if (!id_suffixes_[host].empty()) rename_text_styles(fresh.get(), "_" + id_suffixes_[host], &made_ids_);
        copy = _insert_connected(piece, std::move(fresh));
      }
      processed_titles_[original] = copy;

      // Its times, in the piece's own time as the piece was written (its
      // start can lie off the frame the cut asked for): where its first kept
      // moment lands, from the moment of its own time shown there, for as
      // long as the cut keeps of it. Where that is where it was on its own
      // clip, it stays as the source wrote it.
      const Rational piece_start = time_attribute(piece, "start");
      const Rational into_piece = landed->landed - Rational(mapping_[host].new_s_f.count());
      const Rational at = piece_start + into_piece * fd;
      const bool offset_as_written = own_clip && at == time_attribute(original, "offset");
      const std::string offset_text =
          offset_as_written ? core::get_attr(original, "offset").value_or("0s")
                            : connected_offset_text(st_, original, at, piece_start, read_parent_grid(st_, piece));
      const Rational offset = fcp_time_to_fraction(offset_text);
      _set_time(copy, "offset", offset, offset_text, offset_as_written);
      const Rational head = (landed->first_kept - shown.first) * fd;
      const Rational start = time_attribute(original, "start") + head;
      _set_time(
          copy, "start", start,
          head.is_zero() ? core::get_attr(original, "start").value_or("0s") : frame_or_reduced_time_text(st_, start),
          head.is_zero());
      if (landed->whole) {
        _set_time(copy, "duration", fcp_time_to_fraction(*duration), *duration, true);
      } else {
        // In whole sequence frames from where the copy stands, ending on or
        // before where its last kept moment lands.
        const Rational stands = Rational(mapping_[host].new_s_f.count()) + (offset - piece_start) / fd;
        const SeqFrames frames(
            std::max<Frames>(1, whole_frames(core::floor(landed->landed + landed->length - stands))));
        _set_time(copy, "duration", Rational(frames.count()) * fd, frames_to_fcp_time(st_, frames), false);
      }
      if (made) cut_held_items(st_, original, {copy}, {played_stretch(st_, copy)});
    }
  }
}
CarriedOver CutRebuild::finish(std::string_view overlay_label) {
  CarriedOver carried;
  // The last frame of the storyline's clips and non-empty gaps, when the
  // last piece keeps it: nothing of the storyline follows it.
  std::optional<SeqFrames> kept_end;
  if (!mapping_.empty() && mapping_.back().orig_e_f == timeline_end_frames(entries_))
    kept_end = mapping_.back().orig_e_f;
  const std::vector<xmlNode*> pieces = append_pieces(spine_, std::move(new_clips_));
  place_titles(kept_end);
  // A title that ran past the storyline's end runs on past the last piece
  // as far; with the last frame gone it stops with the picture.
  std::optional<Rational> title_end;
  if (kept_end) {
    title_end = move_title_end_notes(spine_, Rational((cursor_ - *kept_end).count()) * st_.frame.duration());
  } else {
    forget_title_end_notes(spine_);
  }
  if (!overlays_.harvested.empty()) {
    const int attached = reanchor_overlays(st_, overlays_.harvested, mapping_, new_clip_info_, &made_ids_, kept_end);
    carried.overlays = attached;
    core::write_line(st_.log, "",
                     "[ovl] " + std::string(overlay_label) + ": 수확 " + std::to_string(overlays_.harvested.size()) +
                         " -> 부착 " + std::to_string(attached) + " 조각");
  }
  if (!overlays_.captions.empty()) {
    // Numbered after the overlays, so their style ids never meet.
    const int attached = reanchor_captions(st_, overlays_.captions, mapping_, new_clip_info_,
                                           overlays_.harvested.size(), &made_ids_, kept_end);
    carried.captions = attached;
    core::write_line(st_.log, "",
                     "[cap] " + std::string(overlay_label) + ": 수확 " + std::to_string(overlays_.captions.size()) +
                         " -> 부착 " + std::to_string(attached) + " 조각");
  }
  if (!overlays_.titles.empty()) {
    // Numbered after the overlays and the captions.
    const int attached =
        reanchor_laneless_titles(st_, overlays_.titles, mapping_, new_clip_info_,
                                 overlays_.harvested.size() + overlays_.captions.size(), &made_ids_, kept_end);
    core::write_line(st_.log, "",
                     "[ttl] " + std::string(overlay_label) + ": 수확 " + std::to_string(overlays_.titles.size()) +
                         " -> 부착 " + std::to_string(attached) + " 조각");
  }
  if (!user_markers_.empty()) {
    const int attached = reattach_user_markers(st_, user_markers_, mapping_, new_clip_info_);
    carried.user_markers = attached;
    core::write_line(
        st_.log, "",
        "[mkr] 사용자 마커 보존: " + std::to_string(user_markers_.size()) + " -> " + std::to_string(attached));
  }
  carried.clips = static_cast<int>(pieces.size());
  SeqFrames total = cursor_;
  if (kept_end) {
    // As long past the last piece as the source sequence ran past its
    // storyline (the editor's own length, which counts whatever hung
    // there), and never shorter than what now runs on past it.
    SeqFrames run_on = run_past_storyline(st_, spine_, storyline_end_);
    for (const std::vector<HarvestedOverlay>* items : {&overlays_.harvested, &overlays_.captions, &overlays_.titles})
      for (const HarvestedOverlay& item : *items)
        if (item.tl_s_f < *kept_end) run_on = std::max(run_on, item.tl_e_f - *kept_end);
    if (title_end) {
      const Rational past = *title_end - Rational((st_.tc_start_frames + cursor_).count()) * st_.frame.duration();
      run_on = std::max(run_on, SeqFrames(whole_frames(core::ceil(past / st_.frame.duration()))));
    }
    total += run_on;
  }
  finish_rebuild(st_, spine_, pieces, layout_, total);
  // Once the pieces are laid out, so what the references bring back is
  // laid out like its new siblings.
  unique_piece_ids(st_.root, pieces, made_ids_);
  // A shape tracked on a clip goes back to a piece cut from that clip.
  resolve_cut_refs(st_.root, pieces, definitions_, made_ids_, [&](const xmlNode* candidate, const xmlNode* owner) {
    const auto it = piece_sources_.find(candidate);
    return it != piece_sources_.end() && it->second == owner;
  });
  return carried;
}

}  // namespace quillomark::fcpxml_injector::detail
