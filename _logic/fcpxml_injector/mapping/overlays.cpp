#include "fcpxml_injector/mapping/overlays.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "core/text.hpp"
#include "fcpxml_injector/mapping/diagnostics.hpp"
#include "fcpxml_injector/mapping/host_index.hpp"
#include "fcpxml_injector/timeline/connected_contents.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/media_lookups.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

constexpr std::size_t WARN_NAME_CAP = 20;
constexpr std::size_t HOST_NAME_CAP = 24;

bool _is_marker(const xmlNode* n) { return core::is_element(n, "marker") || core::is_element(n, "chapter-marker"); }

// A connected clip other than a title (a connected multicam or
// synchronised clip or live drawing included), on a lane (an empty lane
// included).
bool _is_overlay(const xmlNode* n) {
  const std::string_view tag = core::node_name(n);
  return is_carried_connected_tag(tag) && tag != "title" && core::get_attr(n, "lane").has_value();
}

// A caption connected to the clip (its lane attribute present, even empty).
bool _is_caption(const xmlNode* n) { return core::is_element(n, "caption") && core::get_attr(n, "lane").has_value(); }

// The tag of one kind of carried item's lines: "[ovl.attach]", "[cap.attach]".
constexpr std::string_view OVERLAY_TAG = "ovl";
constexpr std::string_view CAPTION_TAG = "cap";
constexpr std::string_view TITLE_TAG = "ttl";

std::string _tag(std::string_view kind, std::string_view line) {
  return "[" + std::string(kind) + "." + std::string(line) + "]";
}

std::string _attr_or(const AttributeList& attrs, std::string_view name, std::string fallback) {
  for (const auto& [k, v] : attrs)
    if (k == name) return v;
  return fallback;
}

// A time attribute of a connected clip or marker, in its clip's own time.
SrcFrames _frames_of(const RunState& st, const xmlNode* n, std::string_view name) {
  return fcp_time_to_src_frames(st, core::get_attr(n, name).value_or("0s"));
}

std::string _text(SeqFrames f) { return std::to_string(f.count()); }
std::string _text(SrcFrames f) { return std::to_string(f.count()); }

void _pieces_of(const HarvestedOverlay& ov, const std::vector<PieceMappingRow>& mapping,
                const RangeIndex<SeqFrames>& rows, std::optional<SeqFrames> kept_end, std::vector<OverlayPiece>& out) {
  rows.for_each_overlapping(ov.tl_s_f, ov.tl_e_f, [&](std::size_t r) {
    const PieceMappingRow& row = mapping[r];
    SeqRange shared = intersection({ov.tl_s_f, ov.tl_e_f}, row.original());
    // Nothing follows the row that keeps the storyline's last frame: what
    // ran on past the storyline runs on past the last piece.
    if (kept_end && row.orig_e_f == *kept_end && ov.tl_e_f > *kept_end) shared.end = ov.tl_e_f;
    out.push_back({row.new_s_f + (shared.start - row.orig_s_f), shared.length(),
                   ov.src_s_f + source_length(shared.start - ov.tl_s_f)});
  });
}

// A marker of an overlay given to one of its pieces.
struct AssignedMarker {
  const xmlNode* marker;
  std::optional<SrcFrames> snapped_to;
};

// The direct markers of the overlay, each given to the piece that shows
// its frame, or to the piece after the removed material it lies in, or to
// the last piece; none when there are no pieces.
std::vector<std::vector<AssignedMarker>> _assign_markers(const RunState& st, const HarvestedOverlay& ov,
                                                         const std::vector<OverlayPiece>& pieces) {
  std::vector<std::vector<AssignedMarker>> by_piece(pieces.size());
  std::vector<SrcFrames> piece_ends;
  piece_ends.reserve(pieces.size());
  for (const OverlayPiece& p : pieces) piece_ends.push_back(p.piece_src_s_f + source_length(p.dur_f));
  const FirstAbove<SrcFrames> first_ending_after(piece_ends);
  for (const xmlNode* marker : core::child_elements(ov.elem.get())) {
    if (!_is_marker(marker)) continue;
    const SrcFrames mk = _frames_of(st, marker, "start");
    if (pieces.empty()) continue;
    const std::size_t k = first_ending_after(mk);
    if (k < pieces.size()) {
      const SrcFrames first = pieces[k].piece_src_s_f;
      by_piece[k].push_back({marker, mk >= first ? std::nullopt : std::optional<SrcFrames>(first)});
    } else {
      const OverlayPiece& last = pieces.back();
      by_piece.back().push_back({marker, last.piece_src_s_f + source_length(last.dur_f) - SrcFrames(1)});
    }
  }
  return by_piece;
}

xmlNode* _first_marker_child(const xmlNode* el) {
  for (xmlNode* c : core::child_elements(el))
    if (_is_marker(c)) return c;
  return nullptr;
}

}  // namespace

OverlayHarvest harvest_overlays(const RunState& st, const std::vector<ClipEntry>& clip_entries,
                                const std::vector<ClipOriginal>& entry_originals) {
  OverlayHarvest out;
  const std::size_t n = std::min(clip_entries.size(), entry_originals.size());
  for (std::size_t i = 0; i < n; ++i) {
    const ClipEntry& entry = clip_entries[i];
    const ClipOriginal& original = entry_originals[i];
    // The entry's own time at its first frame, exact: an item's place on
    // the timeline is the entry's first frame plus its offset minus this,
    // and rounding the two times apart can put it a frame off when the
    // clip's start lies between sequence frames (media at another rate).
    const Rational origin = fcp_time_to_fraction(_attr_or(original.attrib, "start", "0s"));
    // A container's captions and titles without a lane are its own story's.
    const bool takes_laneless = entry.kind != ClipKind::clip;
    ClipOriginal kept{original.attrib, {}};
    for (xmlNode* child : original.children) {
      const bool laneless = takes_laneless && is_laneless_text(child);
      const bool caption = _is_caption(child) || (laneless && core::is_element(child, "caption"));
      const bool title = laneless && !caption;
      if (!caption && !title && !_is_overlay(child)) {
        kept.children.push_back(child);
        continue;
      }
      _frames_of(st, child, "offset");  // read first: a time that cannot be read fails here as before
      const SrcFrames duration = _frames_of(st, child, "duration");
      const SrcFrames start = _frames_of(st, child, "start");
      const Rational into = (time_attribute(child, "offset") - origin) / st.frame.duration();
      const SeqFrames tl_s = entry.seq_start_frames + SeqFrames(whole_frames(core::round_half_even(into)));
      std::vector<HarvestedOverlay>& list = caption ? out.captions : title ? out.titles : out.harvested;
      list.push_back({core::deep_copy(child, child->doc), tl_s, tl_s + sequence_length(duration), start,
                      core::get_attr(child, "name").value_or("?")});
    }
    out.filtered_originals.push_back(std::move(kept));
  }
  for (const auto& [items, tag] : {std::pair{&out.harvested, OVERLAY_TAG}, std::pair{&out.captions, CAPTION_TAG},
                                   std::pair{&out.titles, TITLE_TAG}})
    for (const HarvestedOverlay& ov : *items)
      diag_line(st, _tag(tag, "harvest") + " [len=" + std::to_string(core::cp_len(ov.name)) + "] tl=[" +
                        _text(ov.tl_s_f) + "," + _text(ov.tl_e_f) + ") src_s=" + _text(ov.src_s_f));
  return out;
}

std::vector<OverlayPiece> transform_overlay_pieces(const HarvestedOverlay& ov,
                                                   const std::vector<PieceMappingRow>& mapping,
                                                   std::optional<SeqFrames> kept_end) {
  std::vector<OverlayPiece> pieces;
  _pieces_of(ov, mapping, original_ranges(mapping), kept_end, pieces);
  return pieces;
}

namespace {

// The pieces of every item attached to the new clips; item i is numbered
// first_index + i in its text-style ids.
int _reanchor(const RunState& st, const std::vector<HarvestedOverlay>& harvested,
              const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
              std::string_view tag, std::size_t first_index, MadeIds* ids, std::optional<SeqFrames> kept_end) {
  const RangeIndex<SeqFrames> rows = original_ranges(mapping);
  const HostIndex hosts(newclip_info);
  int attached = 0;
  std::vector<OverlayPiece> pieces;
  for (std::size_t i = 0; i < harvested.size(); ++i) {
    const HarvestedOverlay& ov = harvested[i];
    pieces.clear();
    _pieces_of(ov, mapping, rows, kept_end, pieces);
    const auto markers = _assign_markers(st, ov, pieces);
    const std::string name_len = std::to_string(core::cp_len(ov.name));
    // Each piece's copy, and the stretch of the item's own time it plays.
    std::vector<xmlNode*> copies(pieces.size(), nullptr);
    std::vector<SrcRange> played(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const OverlayPiece& piece = pieces[k];
      const NewClipInfo* host = hosts.host_of(piece.new_s_f);
      if (!host) {
        diag_line(st, _tag(tag, "WARN") + " host 없음 — 조각 폐기 name=[len=" +
                          std::to_string(capped_len(ov.name, WARN_NAME_CAP)) + "] new_s=" + _text(piece.new_s_f));
        continue;
      }
      xmlDoc* doc = host->clip_elem->doc;
      core::XmlNodePtr copy = core::deep_copy(ov.elem.get(), doc);
      core::set_attr(copy.get(), "offset", host_time_text(st, *host, piece.new_s_f));
      core::set_attr(copy.get(), "start", frames_to_fcp_time(st, piece.piece_src_s_f));
      core::set_attr(copy.get(), "duration", frames_to_fcp_time(st, piece.dur_f));
      share_cut_piece_sound(st, sound_of(ov.elem.get()), ov.src_s_f, source_length(ov.tl_e_f - ov.tl_s_f),
                            piece.piece_src_s_f, source_length(piece.dur_f), copy.get());
      remove_direct_markers(copy.get());
      for (const AssignedMarker& m : markers[k]) {
        core::XmlNodePtr marker = core::deep_copy(m.marker, doc);
        if (m.snapped_to) core::set_attr(marker.get(), "start", frames_to_fcp_time(st, *m.snapped_to));
        core::append_child(copy.get(), std::move(marker));
        diag_line(st, "[mkr.ovl] [len=" + std::to_string(core::cp_len(core::get_attr(m.marker, "value").value_or(""))) +
                          "] -> 조각#" + std::to_string(k) + (m.snapped_to ? " (스냅)" : ""));
      }
      rename_text_styles(copy.get(), "_ov" + std::to_string(first_index + i) + "_" + std::to_string(k), ids);
      // What it holds plays where its sound does as well as its picture.
      played[k] = played_stretch(st, copy.get());
      if (xmlNode* first_marker = _first_marker_child(host->clip_elem))
        copies[k] = core::insert_before(first_marker, std::move(copy));
      else copies[k] = core::append_child(host->clip_elem, std::move(copy));
      ++attached;
      diag_line(st,
                _tag(tag, "attach") + " [len=" + name_len + "] #" + std::to_string(k) + " host=[len=" +
                    std::to_string(capped_len(core::get_attr(host->clip_elem, "name").value_or("?"), HOST_NAME_CAP)) +
                    "] new_s=" + _text(piece.new_s_f) + " dur=" + _text(piece.dur_f));
    }
    // What the item holds goes with the pieces that show it, cut to them.
    cut_held_items(st, ov.elem.get(), copies, played);
  }
  return attached;
}

}  // namespace

int reanchor_overlays(const RunState& st, const std::vector<HarvestedOverlay>& harvested,
                      const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
                      MadeIds* ids, std::optional<SeqFrames> kept_end) {
  return _reanchor(st, harvested, mapping, newclip_info, OVERLAY_TAG, 0, ids, kept_end);
}

int reanchor_captions(const RunState& st, const std::vector<HarvestedOverlay>& captions,
                      const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
                      std::size_t first_index, MadeIds* ids, std::optional<SeqFrames> kept_end) {
  return _reanchor(st, captions, mapping, newclip_info, CAPTION_TAG, first_index, ids, kept_end);
}

int reanchor_laneless_titles(const RunState& st, const std::vector<HarvestedOverlay>& titles,
                             const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
                             std::size_t first_index, MadeIds* ids, std::optional<SeqFrames> kept_end) {
  return _reanchor(st, titles, mapping, newclip_info, TITLE_TAG, first_index, ids, kept_end);
}

}  // namespace quillomark::fcpxml_injector::detail
