#include "fcpxml_injector/modes/cut_rebuild.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/log.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/timeline/child_order.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"
#include "fcpxml_injector/timeline/span_index.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

std::vector<ClipOriginal> _originals(const std::vector<ClipEntry>& entries) {
  std::vector<ClipOriginal> originals;
  originals.reserve(entries.size());
  for (const ClipEntry& e : entries) originals.push_back(original_of(e.elem));
  return originals;
}

// Where the original lane title `title` of `entry` lies on the source
// timeline, counted as the overlays are: from the entry's own time at its
// first frame, exact.
SeqRange _title_span(const RunState& st, const ClipEntry& entry, const xmlNode* title) {
  const Rational origin = fcp_time_to_fraction(core::get_attr(entry.elem, "start").value_or("0s"));
  const Rational into =
      (fcp_time_to_fraction(core::get_attr(title, "offset").value_or("0s")) - origin) / st.frame.duration();
  const SeqFrames first = entry.seq_start_frames + SeqFrames(whole_frames(core::round_half_even(into)));
  return {first, first + sequence_length(fcp_time_to_src_frames(st, core::get_attr(title, "duration")))};
}

// `time` as a piece's times are written, or as `original` writes its
// attribute `name` where that is the same time.
std::string _time_text(const RunState& st, const Rational& time, const xmlNode* original, const char* name) {
  const auto text = core::get_attr(original, name);
  if (fcp_time_to_fraction(text.value_or("0s")) == time) return text.value_or("0s");
  return frame_or_reduced_time_text(st, time);
}

// The line of a title card the cut took out with the stretch of its gap:
// its name, where it lay on the source timeline ("?" where its times
// cannot be read), and how to keep it: the review path cuts only the
// joins the user ticks and keeps a card with its gap. Said after the mode's summary: the subtitle stage's
// diagnostics that follow the cut would bury it.
void _say_card_gone(RunState& st, const ClipEntry& entry, const xmlNode* card) {
  std::string place = "?";
  try {
    const SeqRange span = _title_span(st, entry, card);
    place = seq_frame_seconds_text(st, span.start) + "~" + seq_frame_seconds_text(st, span.end);
  } catch (const core::TimeTextError&) {
  } catch (const core::DivisionByZero&) {
  }
  st.closing_lines.push_back(
      "[cut.card] 타이틀 카드가 갭과 함께 잘림: " + core::escape_controls(core::get_attr(card, "name").value_or("?")) +
      " (원본 " + place +
      ") — 카드를 남기려면 marker_only → confirmed_cut 검토 경로로 자를 것 (카드가 갭과 함께 남음)");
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
  xmlNode* made = piece.get();
  piece_sources_.emplace(made, entry.elem);
  new_clips_.push_back(std::move(piece));
  cursor_ += duration;
  return made;
}

void CutRebuild::cut_cards(std::optional<SeqFrames> kept_end) {
  // Each card's entry and the pieces it shares frames with are looked up,
  // not searched for, so a timeline of many cards costs no more per card.
  std::unordered_map<const xmlNode*, const ClipEntry*> entry_of;
  for (const ClipEntry& e : entries_) entry_of.emplace(e.elem, &e);
  SpanIndex kept_pieces;
  for (std::size_t i = 0; i < mapping_.size(); ++i)
    kept_pieces.add(Rational(mapping_[i].orig_s_f.count()), Rational(mapping_[i].orig_e_f.count()), i);
  kept_pieces.seal();
  for (const auto& [original, copy] : processed_titles_) {
    if (!is_noted_card(copy)) continue;
    const auto entry = entry_of.find(core::parent_element(original));
    if (entry == entry_of.end()) continue;
    const SeqRange span = _title_span(st_, *entry->second, original);
    // What the kept pieces keep of it, which the cut lays end to end from
    // its first kept frame, where the copy stands; past the last piece what
    // ran on past the storyline's last frame, when the cut keeps it.
    SeqFrames kept;
    for (const std::size_t i : kept_pieces.overlapping(Rational(span.start.count()), Rational(span.end.count()))) {
      const PieceMappingRow& row = mapping_[i];
      SeqRange shared = intersection(span, row.original());
      if (shared.empty()) continue;
      if (kept_end && row.orig_e_f == *kept_end && span.end > *kept_end) shared.end = span.end;
      kept += shared.length();
    }
    if (kept > SeqFrames() && kept < span.length()) core::set_attr(copy, "duration", frames_to_fcp_time(st_, kept));
  }
  // A card no piece carries lay wholly in what the cut removed (an opening
  // over a silent gap): it went with its gap, which the user is told.
  for (const ClipEntry& entry : entries_)
    for (const xmlNode* title : core::child_elements(entry.elem, "title"))
      if (is_noted_card(title) && !processed_titles_.count(title)) _say_card_gone(st_, entry, title);
}

void CutRebuild::cut_user_titles() {
  if (processed_titles_.empty()) return;
  std::unordered_map<const xmlNode*, std::size_t> entry_of;
  for (std::size_t i = 0; i < entries_.size(); ++i) entry_of.emplace(entries_[i].elem, i);
  std::unordered_map<const xmlNode*, std::size_t> row_of;
  for (std::size_t r = 0; r < new_clip_info_.size(); ++r) row_of.emplace(new_clip_info_[r].clip_elem, r);
  const subtitle_injector::TitleCards rule(spine_);
  const Rational fd = st_.frame.duration();
  const auto time_of = [](const xmlNode* n, const char* name) {
    return fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
  };
  // A count of frames as an exact value.
  const auto frames_of = [](SeqFrames f) { return Rational(f.count()); };
  // The element of the clip the piece of row `r` was cut from.
  const auto cut_from = [&](std::size_t r) { return piece_sources_.at(new_clip_info_[r].clip_elem); };
  for (const auto& [original, copy] : processed_titles_) {
    if (is_noted_card(copy) || rule.is_injected_subtitle(copy)) continue;
    const auto duration = core::get_attr(original, "duration");
    if (!duration || duration->empty()) continue;
    const auto entry_index = entry_of.find(core::parent_element(original));
    const auto host_row = row_of.find(core::parent_element(copy));
    if (entry_index == entry_of.end() || host_row == row_of.end()) continue;
    const ClipEntry& entry = entries_[entry_index->second];
    // Where the title lies on the source timeline, in exact frames.
    const Rational length = fcp_time_to_fraction(*duration) / fd;
    const Rational first =
        frames_of(entry.seq_start_frames) + (time_of(original, "offset") - time_of(entry.elem, "start")) / fd;
    const Rational end = first + length;
    // Where its first and last moments land on the new storyline. A title
    // that starts before the piece it stands on (before its own clip, a
    // lower third leading into it) keeps the moments of its head the
    // pieces laid right before that piece keep: they play on the source
    // timeline, one after another, up to where that piece begins.
    std::size_t r = host_row->second;
    Rational head;
    Rational kept_from = first;  // the first of them, on the source timeline
    for (std::size_t k = r; k-- > 0;) {
      const PieceMappingRow& row = mapping_[k];
      if (row.orig_e_f > mapping_[k + 1].orig_s_f || frames_of(row.orig_e_f) <= first) break;
      kept_from = std::max(first, frames_of(row.orig_s_f));
      head += frames_of(row.orig_e_f) - kept_from;
    }
    const Rational landed_first =
        frames_of(mapping_[r].new_s_f) - head + std::max(Rational(), first - frames_of(mapping_[r].orig_s_f));
    Rational landed_end;
    for (;;) {
      const PieceMappingRow& row = mapping_[r];
      if (end <= frames_of(row.orig_e_f)) {
        landed_end = frames_of(row.new_s_f) + std::max(Rational(), end - frames_of(row.orig_s_f));
        break;
      }
      const bool next_continues =
          r + 1 < mapping_.size() && cut_from(r + 1) == cut_from(r) && mapping_[r + 1].orig_s_f >= row.orig_e_f;
      if (next_continues) {
        ++r;
        continue;
      }
      landed_end = frames_of(row.new_s_f + (row.orig_e_f - row.orig_s_f));
      if (row.orig_e_f == entry.seq_end_frames) landed_end += end - frames_of(row.orig_e_f);
      break;
    }
    // From where the copy stands (its piece's start may lie off the frame
    // the cut asked for), in whole frames.
    const xmlNode* piece = core::parent_element(copy);
    Rational copy_first =
        frames_of(mapping_[host_row->second].new_s_f) + (time_of(copy, "offset") - time_of(piece, "start")) / fd;
    if (!head.is_zero()) {
      // The piece cut the head off the copy: it goes back to where its
      // first kept moment lands, showing its own time from that moment.
      const Rational back = (copy_first - landed_first) * fd;
      core::set_attr(copy, "offset", _time_text(st_, time_of(copy, "offset") - back, original, "offset"));
      core::set_attr(copy, "start",
                     _time_text(st_, time_of(original, "start") + (kept_from - first) * fd, original, "start"));
      copy_first = landed_first;
    }
    if (landed_end - landed_first >= length) continue;  // nothing of it was removed
    const SeqFrames kept(std::max<Frames>(1, whole_frames(core::floor(landed_end - copy_first))));
    if (Rational(kept.count()) < length) core::set_attr(copy, "duration", frames_to_fcp_time(st_, kept));
  }
}

void CutRebuild::carry_kept_leads() {
  const subtitle_injector::TitleCards rule(spine_);
  const Rational fd = st_.frame.duration();
  const auto time_of = [](const xmlNode* n, const char* name) {
    return fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
  };
  const auto frames_of = [](SeqFrames f) { return Rational(f.count()); };
  // Each entry's first piece.
  std::unordered_map<const xmlNode*, std::size_t> first_row;
  for (std::size_t r = 0; r < new_clip_info_.size(); ++r)
    first_row.emplace(piece_sources_.at(new_clip_info_[r].clip_elem), r);
  for (const ClipEntry& entry : entries_) {
    const auto row_at = first_row.find(entry.elem);
    if (row_at == first_row.end()) continue;
    const std::size_t r = row_at->second;
    for (const xmlNode* original : core::child_elements(entry.elem, "title")) {
      const auto lane = core::get_attr(original, "lane");
      const auto duration = core::get_attr(original, "duration");
      if (!lane || lane->empty() || !duration || duration->empty() || processed_titles_.count(original) ||
          is_noted_card(original) || rule.is_injected_subtitle(original))
        continue;
      const Rational first =
          frames_of(entry.seq_start_frames) + (time_of(original, "offset") - time_of(entry.elem, "start")) / fd;
      const Rational end = first + fcp_time_to_fraction(*duration) / fd;
      if (first >= frames_of(entry.seq_start_frames)) continue;  // no lead
      // The kept moments of its lead, in the pieces laid right before its
      // clip's first piece: from where the first lands to where the last
      // ends.
      std::optional<Rational> landed_first, landed_end;
      Rational kept_from;
      for (std::size_t k = r; k-- > 0;) {
        const PieceMappingRow& row = mapping_[k];
        if (row.orig_e_f > mapping_[k + 1].orig_s_f || frames_of(row.orig_e_f) <= first) break;
        const Rational from = std::max(first, frames_of(row.orig_s_f));
        const Rational to = std::min(end, frames_of(row.orig_e_f));
        if (to <= from) continue;
        if (!landed_end) landed_end = frames_of(row.new_s_f) + (to - frames_of(row.orig_s_f));
        landed_first = frames_of(row.new_s_f) + (from - frames_of(row.orig_s_f));
        kept_from = from;
      }
      if (!landed_first) continue;
      const Frames kept = whole_frames(core::floor(*landed_end - *landed_first));
      if (kept < 1) continue;
      xmlNode* piece = new_clip_info_[r].clip_elem;
      core::XmlNodePtr copy = core::deep_copy(original, piece->doc);
      core::set_attr(copy.get(), "offset",
                     frame_or_reduced_time_text(
                         st_, time_of(piece, "start") + (*landed_first - frames_of(mapping_[r].new_s_f)) * fd));
      core::set_attr(copy.get(), "start",
                     _time_text(st_, time_of(original, "start") + (kept_from - first) * fd, original, "start"));
      core::set_attr(copy.get(), "duration", frames_to_fcp_time(st_, SeqFrames(kept)));
      remove_direct_markers(copy.get());
      // Among the piece's connected items, before its markers.
      xmlNode* before = nullptr;
      for (xmlNode* child : core::child_elements(piece))
        if (dtd_child_rank(child) > dtd_child_rank(copy.get())) {
          before = child;
          break;
        }
      processed_titles_.emplace(
          original, before ? core::insert_before(before, std::move(copy)) : core::append_child(piece, std::move(copy)));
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
  cut_cards(kept_end);
  cut_user_titles();
  carry_kept_leads();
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
