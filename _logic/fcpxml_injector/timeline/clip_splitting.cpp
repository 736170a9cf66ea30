#include "fcpxml_injector/timeline/clip_splitting.hpp"

#include <algorithm>

#include "fcpxml_injector/timeline/connected_clips.hpp"
#include "fcpxml_injector/timeline/connected_contents.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/container_retiming.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/own_time.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
#include "fcpxml_injector/timeline/quantisers.hpp"
#include "fcpxml_injector/timeline/ranged_items.hpp"
#include "fcpxml_injector/timeline/span_index.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector {

namespace {

bool _is_marker(const xmlNode* n) { return core::is_element(n, "marker") || core::is_element(n, "chapter-marker"); }

bool _is_connected(const xmlNode* n) {
  if (!is_carried_connected_tag(core::node_name(n))) return false;
  const auto lane = core::get_attr(n, "lane");
  return lane && !lane->empty();
}

// A caption of a clip container's own story: it has no lane.
bool _is_own_caption(const xmlNode* n) { return core::is_element(n, "caption") && !core::get_attr(n, "lane"); }

const std::string* _attr(const AttributeList& attrs, std::string_view name) {
  for (const auto& [k, v] : attrs)
    if (k == name) return &v;
  return nullptr;
}

std::optional<std::string> _attr_text(const AttributeList& attrs, std::string_view name) {
  const std::string* value = _attr(attrs, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

// A clip container's child that holds sound of its own: its audio, and a
// nested clip, whose sound is what it holds. Its video and gaps carry
// their sound, if any, connected to them, which plays over its own span
// however far they are cut.
bool _holds_container_sound(const xmlNode* n) { return core::is_element(n, "audio") || core::is_element(n, "clip"); }

// The stretch of the container's time a child holding its sound is cut
// to on a piece showing `picture`: the picture, widened by the lead and
// tail of the piece's sound as far as the child reaches, so the sound
// plays where the piece's sound reaches and nothing of the picture goes.
SrcRange _sound_holder_range(const RunState& st, const xmlNode* child, const SrcRange& picture,
                             const SoundReach& reach) {
  if (reach.lead == SrcFrames() && reach.tail == SrcFrames()) return picture;
  const SrcFrames offset = fcp_time_to_src_frames(st, core::get_attr(child, "offset").value_or("0s"));
  SrcRange range = picture;
  range.start = std::min(picture.start, std::max(picture.start - reach.lead, offset));
  range.end = picture.end + reach.tail;
  if (const auto duration = core::get_attr(child, "duration"))
    range.end = std::max(picture.end, std::min(range.end, offset + fcp_time_to_src_frames(st, *duration)));
  return range;
}

// adjust_connected for a piece whose frames count in `own_time`. On a
// container counted from a start between frames, a connected clip is cut
// in whole frames from that start, so it keeps its place against what the
// container holds: it is cut as if the container's time were shifted onto
// the frames, then shifted back. On a clip of media at another rate,
// whose start the editor writes on the media's grid, between the
// sequence's frames, the piece's first frame lies in the clip's time where
// `clip_time` (the original clip's own start) puts it, not at its rounded
// frame count: measured from there, what is connected to it stays on the
// frame it showed on, however far the piece's written start lies from
// the point the cut asked for.
std::optional<core::XmlNodePtr> _adjust_connected(const RunState& st, const xmlNode* child,
                                                  const detail::ConnectedTimes& times, const PieceRequest& piece,
                                                  SrcFrames source_duration, const detail::ParentGrid& parent,
                                                  const detail::OwnTime& own_time, const detail::OwnTime& clip_time) {
  if (parent.source_fd && !clip_time.shift().is_zero()) {
    detail::ConnectedTimes from_start = times;
    from_start.offset -= clip_time.shift();
    return detail::adjust_connected(st, child, from_start, piece.new_start_frames, source_duration, piece.id_suffix,
                                    parent, piece.made_ids);
  }
  // A clip container has no source frame of its own: its connected clips
  // are cut in whole frames (read_parent_grid).
  if (own_time.shift().is_zero() || parent.source_fd)
    return detail::adjust_connected(st, child, times, piece.new_start_frames, source_duration, piece.id_suffix, parent,
                                    piece.made_ids);
  detail::ConnectedTimes on_frames = times;
  on_frames.offset -= own_time.shift();
  auto adjusted = detail::adjust_connected(st, child, on_frames, piece.new_start_frames, source_duration,
                                           piece.id_suffix, parent, piece.made_ids);
  if (adjusted) {
    const Rational offset = detail::fcp_time_to_fraction(core::get_attr(adjusted->get(), "offset"));
    const SrcFrames first(detail::whole_frames(offset / st.frame.duration()));
    core::set_attr(adjusted->get(), "offset", own_time.text_of(first));
  }
  return adjusted;
}

}  // namespace

// What a split needs of the original, worked out once.
struct ClipSource::Prepared {
  struct Connected {
    std::size_t child;  // index in original.children
    detail::ConnectedTimes times;
    bool lane_title;
  };
  std::vector<std::size_t> preserved;       // children a non-container piece keeps, whole or cut
  std::vector<std::size_t> container_kept;  // children a container piece copies and re-times
  std::vector<std::size_t> connected_children;
  std::optional<std::size_t> first_conform;  // the first conform-rate child
  // Read on the first split that reaches a connected child.
  bool times_read = false;
  std::vector<Connected> connected;
  detail::SpanIndex spans;

  explicit Prepared(const ClipOriginal& original) {
    for (std::size_t i = 0; i < original.children.size(); ++i) {
      const xmlNode* c = original.children[i];
      const std::string_view tag = core::node_name(c);
      if (tag == "conform-rate" && !first_conform) first_conform = i;
      if (is_preserved_child_tag(tag) || is_ranged_item_tag(tag)) preserved.push_back(i);
      if (_is_connected(c)) connected_children.push_back(i);
      else if (!_is_marker(c)) container_kept.push_back(i);
    }
  }

  // All or nothing: a time that cannot be read leaves nothing half read.
  void read_times(const ClipOriginal& original) {
    if (times_read) return;
    std::vector<Connected> read;
    detail::SpanIndex index;
    for (std::size_t pos = 0; pos < connected_children.size(); ++pos) {
      const xmlNode* c = original.children[connected_children[pos]];
      detail::ConnectedTimes t = detail::read_connected_times(c);
      index.add(t.offset, t.offset + t.duration, pos);
      read.push_back({connected_children[pos], std::move(t), core::is_element(c, "title")});
    }
    index.seal();
    connected = std::move(read);
    spans = std::move(index);
    times_read = true;
  }
};

AttributeList attributes_of(const xmlNode* element) {
  AttributeList attrs;
  for (const std::string& name : core::attr_names(element)) attrs.emplace_back(name, core::get_attr(element, name).value_or(""));
  return attrs;
}

ClipOriginal original_of(const xmlNode* element) {
  return {attributes_of(element), core::child_elements(element)};
}

ClipSource::ClipSource(ClipOriginal original) : original_(std::move(original)) {}
ClipSource::~ClipSource() = default;
ClipSource::ClipSource(ClipSource&&) noexcept = default;
ClipSource& ClipSource::operator=(ClipSource&&) noexcept = default;

core::XmlNodePtr split_clip(const RunState& st, ClipSource& source, const PieceRequest& piece) {
  if (!source.prepared_) source.prepared_ = std::make_unique<ClipSource::Prepared>(source.original_);
  ClipSource::Prepared& prep = *source.prepared_;
  const ClipOriginal& orig = source.original_;
  xmlDoc* doc = st.root ? st.root->doc : nullptr;
  const bool container = piece.kind == ClipKind::clip;
  // The piece's length in the original clip's time.
  const SrcFrames source_duration = source_length(piece.new_duration_frames);
  const ElementSound sound = sound_of(clip_kind_name(piece.kind), orig.attrib);

  core::XmlNodePtr out = core::new_element(doc, clip_kind_name(piece.kind));
  xmlNode* el = out.get();
  for (const auto& [name, value] : orig.attrib)
    if (name != "offset" && name != "start" && name != "duration" && name != "name") core::set_attr(el, name, value);
  const std::string* original_name = _attr(orig.attrib, "name");
  std::string full_name = original_name ? *original_name : "clip";
  if (piece.name_suffix && !piece.name_suffix->empty()) full_name += *piece.name_suffix;
  core::set_attr(el, "name", full_name);
  core::set_attr(el, "offset", frames_to_fcp_time(st, piece.new_offset_frames));
  core::set_attr(el, "duration", frames_to_fcp_time(st, piece.new_duration_frames));
  const std::optional<std::string> clip_start_text = _attr_text(orig.attrib, "start");
  const Rational clip_start = detail::fcp_time_to_fraction(clip_start_text.value_or("0s"));
  // Where the piece's frame counts lie in the clip's own time: a clip
  // container's from its own start; an asset-clip or mc-clip piece's start
  // goes on the clip-start grid instead, and a gap's on the frames.
  const detail::OwnTime own_time(st, container ? clip_start_text : std::nullopt);
  const detail::OwnTime clip_time(st, clip_start_text);
  if (!container) {
    const std::string* ref = _attr(orig.attrib, "ref");
    const std::string_view ref_text = ref ? std::string_view(*ref) : std::string_view();
    std::string start;
    const bool inactive = detail::conform_inactive(prep.first_conform ? orig.children[*prep.first_conform] : nullptr);
    if (piece.run_start && (piece.kind == ClipKind::mc_clip || piece.kind == ClipKind::asset_clip)) {
      start = detail::clip_start_at(st, piece.kind, *piece.run_start, ref_text, inactive);
    } else if (piece.kind == ClipKind::mc_clip) {
      start = detail::quantize_mc_clip_start(st, piece.new_start_frames, ref_text);
    } else if (piece.kind == ClipKind::asset_clip) {
      start = detail::quantize_asset_clip_start(st, piece.new_start_frames, ref_text, inactive);
    } else {
      start = frames_to_fcp_time(st, piece.new_start_frames);
    }
    core::set_attr(el, "start", start);
  } else if (clip_start_text || piece.new_start_frames != SrcFrames()) {
    // A clip container piece keeps the container's own time: its start is
    // where its first frame lies in it, so what the container holds acts
    // where it acted without moving. Whole sequence frames from the
    // container's own start (OwnTime), so the pieces meet exactly and what
    // is placed on a piece lands on the sequence's frames; the first piece
    // never opens before what the container holds.
    core::set_attr(el, "start", own_time.text_of(piece.new_start_frames));
  }
  // The stretch of the clip's own time the piece shows, exact: from the
  // start it was given.
  const Rational shown_from = detail::time_attribute(el, "start");
  const Rational shown_to = shown_from + Rational(source_duration.count()) * st.frame.duration();

  // The connected clips this piece shows, as positions in prep.connected.
  std::vector<std::size_t> overlapping;
  std::optional<detail::ParentGrid> grid;
  if (!prep.connected_children.empty()) {
    // The parent's source frame is looked up before the clips' own times.
    grid = detail::read_parent_grid(st, el);
    prep.read_times(orig);
    const Rational from = own_time.time_of(piece.new_start_frames);
    overlapping = prep.spans.overlapping(from, from + Rational(source_duration.count()) * st.frame.duration());
  }

  // What a clip container piece holds is cut to the stretch of its time the
  // piece shows, and what holds its sound to where the piece's sound plays.
  const SrcRange picture{piece.new_start_frames, piece.new_start_frames + source_duration};
  const SoundReach reach =
      container ? spine_piece_sound_reach(st, sound, piece.new_start_frames, source_duration) : SoundReach{};
  // A child without a duration runs on to the container's end.
  const Rational container_end =
      container ? clip_start + detail::fcp_time_to_fraction(_attr_text(orig.attrib, "duration")) : Rational();

  const std::vector<std::size_t>& kept = container ? prep.container_kept : prep.preserved;
  // What the container holds that plays in none of the piece.
  std::vector<const xmlNode*> unplayed;
  std::size_t k = 0, c = 0;
  while (k < kept.size() || c < overlapping.size()) {
    const bool take_kept =
        c == overlapping.size() || (k < kept.size() && kept[k] < prep.connected[overlapping[c]].child);
    if (take_kept) {
      const xmlNode* child = orig.children[kept[k++]];
      core::XmlNodePtr copy = core::deep_copy(child, doc);
      if (is_ranged_item_tag(core::node_name(child)) &&
          !detail::cut_ranged_item(st, copy.get(), clip_start, shown_from, shown_to))
        continue;
      if (container) {
        // The container's own captions show over a stretch of its time:
        // each piece carries only the part it shows, so no caption is
        // repeated whole on every piece.
        if (_is_own_caption(child) && !detail::retime_container_caption(st, copy.get(), {shown_from, shown_to}))
          continue;
        if (core::is_element(copy.get(), "clip")) detail::remove_direct_markers(copy.get());
        const detail::OwnStretch shown{shown_from, shown_to};
        detail::OwnStretch held = shown;
        if (_holds_container_sound(child)) {
          const SrcRange frames = _sound_holder_range(st, child, picture, reach);
          held = {own_time.time_of(frames.start), own_time.time_of(frames.end)};
        }
        if (!detail::scale_child_durations(st, child, copy.get(), held, container_end, shown)) {
          unplayed.push_back(child);
          continue;
        }
        if (piece.made_ids)
          detail::rename_container_copy(copy.get(), piece.id_suffix, piece.name_suffix, *piece.made_ids);
      }
      core::append_child(el, std::move(copy));
      continue;
    }
    const ClipSource::Prepared::Connected& conn = prep.connected[overlapping[c++]];
    const xmlNode* child = orig.children[conn.child];
    const bool track = piece.processed_titles && conn.lane_title;
    if (track && piece.processed_titles->count(child)) continue;
    detail::ParentGrid parent = *grid;
    // The conform-rate child counts once it stands on the piece, before
    // this child.
    if (parent.source_fd)
      parent.active = prep.first_conform && *prep.first_conform < conn.child &&
                      !detail::conform_inactive(orig.children[*prep.first_conform]);
    auto adjusted = _adjust_connected(st, child, conn.times, piece, source_duration, parent, own_time, clip_time);
    if (!adjusted) continue;
    if (track) {
      // A carried title keeps its whole length, not the part on this piece.
      const auto duration = core::get_attr(child, "duration");
      if (duration && !duration->empty()) core::set_attr(adjusted->get(), "duration", *duration);
      piece.processed_titles->emplace(child, adjusted->get());
    }
    detail::cut_held_items(st, child, {adjusted->get()}, {detail::played_stretch(st, adjusted->get())});
    core::append_child(el, std::move(*adjusted));
  }
  // Its titles may show over what the piece plays all the same.
  for (const xmlNode* child : unplayed)
    detail::carry_titles_of_unplayed(st, child, el, {shown_from, shown_to}, container_end, piece.id_suffix,
                                     piece.name_suffix, piece.made_ids);
  share_spine_piece_sound(st, sound, piece.new_start_frames, source_duration, el);
  return out;
}

std::string piece_time_text(const RunState& st, const xmlNode* piece, SeqFrames into_piece) {
  const Rational start = detail::time_attribute(piece, "start");
  return detail::frame_or_reduced_time_text(st, start + Rational(into_piece.count()) * st.frame.duration());
}

}  // namespace quillomark::fcpxml_injector
