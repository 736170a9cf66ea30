#include "fcpxml_injector/timeline/piece_sound.hpp"

#include <algorithm>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

Rational _time_of(const std::string& text) { return detail::fcp_time_to_fraction(text); }

// A time attribute of a child, "0s" when it has none.
Rational _child_time(const xmlNode* n, std::string_view name) {
  return detail::fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
}

bool _is_fade(const xmlNode* n) { return core::is_element(n, "fadeIn") || core::is_element(n, "fadeOut"); }

// The fades of the piece's own adjust-volume (in its parameters, at any
// depth), in document order.
std::vector<xmlNode*> _volume_fades(const xmlNode* piece) {
  std::vector<xmlNode*> fades;
  for (xmlNode* volume : core::child_elements(piece, "adjust-volume"))
    for (xmlNode* param : core::descendants(volume, "param"))
      for (xmlNode* c : core::child_elements(param))
        if (_is_fade(c)) fades.push_back(c);
  return fades;
}

bool _is_blank_text(const xmlNode* n) { return n->type == XML_TEXT_NODE && xmlIsBlankNode(n); }

// Removes a fade with the blank text before it, so the lines around stay
// as they were; a parameter left with nothing but blanks closes at once.
void _remove_fade(xmlNode* fade) {
  xmlNode* param = fade->parent;
  if (fade->prev && _is_blank_text(fade->prev)) core::remove_node(fade->prev);
  core::remove_node(fade);
  std::vector<xmlNode*> blanks;
  for (xmlNode* c = param->children; c; c = c->next) {
    if (!_is_blank_text(c)) return;
    blanks.push_back(c);
  }
  for (xmlNode* c : blanks) core::remove_node(c);
}

void _keep_edge_fades(xmlNode* piece, bool keep_in, bool keep_out) {
  if (keep_in && keep_out) return;
  for (xmlNode* fade : _volume_fades(piece))
    if (core::is_element(fade, "fadeIn") ? !keep_in : !keep_out) _remove_fade(fade);
}

// Only the kinds with srcEnable can say that a piece plays its picture
// alone; one that played its sound alone would be left with nothing.
void _play_picture_only(const ElementSound& original, xmlNode* piece) {
  core::remove_attr(piece, "audioStart");
  core::remove_attr(piece, "audioDuration");
  const bool says_sources = original.tag == "asset-clip" || original.tag == "mc-clip" || original.tag == "ref-clip";
  const std::string sources = original.src_enable.value_or("all");
  if (says_sources && sources == "all") {
    core::set_attr(piece, "srcEnable", "video");
    return;
  }
  if (says_sources && sources == "video") return;
  throw ConstraintViolation(ViolationCode::unsupportedElement,
                            "<" + original.tag +
                                "> 조각에 남는 소리가 없는데 소리 없음을 적을 수 없다: 소리 구간(audioStart/"
                                "audioDuration) 밖의 화면만 남는 조각은 지원하지 않는다");
}

// One of the sound's attributes on the piece: the original's own text when
// the value is the original's, the reduced fraction otherwise; left out
// when the original left it out and its absence (the piece's start or
// length) says the same.
void _write_sound_attr(xmlNode* piece, std::string_view name, const std::optional<std::string>& original_text,
                       const Rational& value, const Rational& implied) {
  if (!original_text && value == implied) return;
  if (original_text && _time_of(*original_text) == value) core::set_attr(piece, name, *original_text);
  else core::set_attr(piece, name, detail::reduced_time_text(value));
}

// The parent's stretch in the own time of a child it holds (a clip
// container's media, a nested clip's audio) that a piece re-timed to begin
// and end with the piece: the child's copy holds its first frame only when
// the stretch begins at or before it, its last only when the stretch ends
// at or after it. What lay before or after the parent's edges never plays
// through the child, which starts and ends with the piece.
PieceStretch _child_stretch(const PieceStretch& parent, const xmlNode* child) {
  const Rational start = _child_time(child, "start");
  const Rational shift = start - _child_time(child, "offset");
  PieceStretch s{parent.from + shift, parent.to + shift, false, parent.holds_last};
  s.holds_first = s.from <= start;
  if (const auto duration = core::get_attr(child, "duration"))
    s.holds_last = s.to >= start + detail::fcp_time_to_fraction(*duration);
  return s;
}

// share_piece_sound once `stretch` is worth reading: only an element with a
// split edit, or whose piece copy fades, has anything to share.
template <class Stretch>
void _share_when_needed(const ElementSound& original, const Stretch& stretch, xmlNode* piece) {
  if (!original.has_sound_range() && _volume_fades(piece).empty()) return;
  share_piece_sound(original, stretch(), piece);
}

// A storyline piece that plays sound and whose start the clip-start grid
// moved off the time the cut asked for, or that continues another piece
// of its clip from an exact time.
bool _on_start_grid(const RunState& st, const ElementSound& original, SrcFrames new_start, const xmlNode* piece,
                    const std::optional<Rational>& run_start) {
  if (original.tag != "asset-clip" && original.tag != "mc-clip") return false;
  if (original.src_enable == "video" || !original.duration) return false;
  if (run_start) return true;
  return _time_of(core::get_attr(piece, "start").value_or("0s")) != Rational(new_start.count()) * st.frame.duration();
}

}  // namespace

ElementSound sound_of(const xmlNode* element) {
  return {std::string(core::node_name(element)),    core::get_attr(element, "start"),
          core::get_attr(element, "duration"),      core::get_attr(element, "audioStart"),
          core::get_attr(element, "audioDuration"), core::get_attr(element, "srcEnable")};
}

ElementSound sound_of(std::string_view tag, const AttributeList& attributes) {
  ElementSound sound{std::string(tag)};
  for (const auto& [name, value] : attributes) {
    if (name == "start") sound.start = value;
    else if (name == "duration") sound.duration = value;
    else if (name == "audioStart") sound.audio_start = value;
    else if (name == "audioDuration") sound.audio_duration = value;
    else if (name == "srcEnable") sound.src_enable = value;
  }
  return sound;
}

PieceStretch stretch_in_frames(const Rational& frame, const Rational& start, SrcFrames first, SrcFrames length,
                               SrcFrames piece_first, SrcFrames piece_length) {
  PieceStretch s;
  s.from = start + Rational((piece_first - first).count()) * frame;
  s.to = s.from + Rational(piece_length.count()) * frame;
  s.holds_first = piece_first <= first;
  s.holds_last = piece_first + piece_length >= first + length;
  return s;
}

void share_piece_sound(const ElementSound& original, const PieceStretch& stretch, xmlNode* piece) {
  const bool own_range = original.has_sound_range();
  // Whether the piece's sound is worked out and written, not only its fades.
  const bool placed = own_range || stretch.on_start_grid;
  if (!placed && _volume_fades(piece).empty()) return;
  // The element's sound in its own time. Fades alone need no end: one
  // without a duration (an asset-clip playing its asset to the end) fades
  // out on the piece that holds its last frame. A split edit does.
  const Rational picture_start = _time_of(original.start.value_or("0s"));
  const Rational sound_from = original.audio_start ? _time_of(*original.audio_start) : picture_start;
  std::optional<Rational> sound_to;
  if (original.audio_duration) sound_to = sound_from + _time_of(*original.audio_duration);
  else if (placed || original.duration) sound_to = sound_from + detail::fcp_time_to_fraction(original.duration);

  // The part the stretch stands for.
  const Rational from = stretch.holds_first ? sound_from : std::max(sound_from, stretch.from);
  std::optional<Rational> to = sound_to;
  if (!stretch.holds_last) to = sound_to ? std::min(*sound_to, stretch.to) : stretch.to;
  const bool silent = to && *to <= from;
  _keep_edge_fades(piece, !silent && from == sound_from, !silent && to == sound_to);
  if (!placed) return;
  if (silent) return _play_picture_only(original, piece);

  // Moved as the piece's picture moved (or to where its run counts it):
  // the sound keeps its place against what the piece shows. The grid
  // binds the picture's start, not the sound, so the sound never moves
  // outside what the element played.
  const std::optional<std::string> written_start = core::get_attr(piece, "start");
  const Rational piece_start = _time_of(written_start.value_or("0s"));
  const Rational piece_length = detail::fcp_time_to_fraction(core::get_attr(piece, "duration"));
  // A piece with a start counts the element's own time; one without (a
  // clip container's piece) counts its own from 0 at its first frame.
  const Rational moved = written_start ? stretch.counted_from.value_or(piece_start) - stretch.from : Rational();
  const Rational rebased = written_start ? Rational() : piece_start - stretch.from;
  const Rational audio_start = std::max(from + moved, sound_from) + rebased;
  const Rational audio_end = std::min(*to + moved, *sound_to) + rebased;
  if (audio_end <= audio_start) return _play_picture_only(original, piece);
  const Rational audio_length = audio_end - audio_start;
  if (audio_start == piece_start && audio_length == piece_length) {
    core::remove_attr(piece, "audioStart");
    core::remove_attr(piece, "audioDuration");
    return;
  }
  _write_sound_attr(piece, "audioStart", original.audio_start, audio_start, piece_start);
  _write_sound_attr(piece, "audioDuration", original.audio_duration, audio_length, piece_length);
}

void share_cut_piece_sound(const RunState& st, const ElementSound& original, SrcFrames first, SrcFrames length,
                           SrcFrames piece_first, SrcFrames piece_length, xmlNode* piece) {
  _share_when_needed(
      original,
      [&] {
        return stretch_in_frames(st.frame.duration(), _time_of(original.start.value_or("0s")), first, length,
                                 piece_first, piece_length);
      },
      piece);
}

void share_spine_piece_sound(const RunState& st, const ElementSound& original, SrcFrames new_start, SrcFrames length,
                             xmlNode* piece, const std::optional<Rational>& run_start) {
  const auto stretch = [&] {
    // The clip's first frame and length as its clip entry counts them.
    const std::string start = original.start.value_or("0s");
    return stretch_in_frames(st.frame.duration(), _time_of(start), fcp_time_to_src_frames(st, start),
                             fcp_time_to_src_frames(st, original.duration), new_start, length);
  };
  if (!_on_start_grid(st, original, new_start, piece, run_start)) return _share_when_needed(original, stretch, piece);
  PieceStretch s = stretch();
  s.counted_from = run_start;
  s.on_start_grid = true;
  share_piece_sound(original, s, piece);
}

void share_container_child_sound(const RunState& st, const ElementSound& container, SrcFrames new_start,
                                 SrcFrames length, const xmlNode* original_child, xmlNode* copy) {
  const bool nested = core::is_element(original_child, "clip");
  if (!nested && !core::is_element(original_child, "audio")) return;
  const auto container_stretch = [&] {
    return stretch_in_frames(st.frame.duration(), _time_of(container.start.value_or("0s")),
                             fcp_time_to_src_frames(st, container.start.value_or("0s")),
                             fcp_time_to_src_frames(st, container.duration), new_start, length);
  };
  const auto in_child = [](const auto& parent, const xmlNode* child) {
    return [&parent, child] { return _child_stretch(parent(), child); };
  };
  const auto child_stretch = in_child(container_stretch, original_child);
  _share_when_needed(sound_of(original_child), child_stretch, copy);
  if (!nested) return;
  // The nested clip's audio and its gaps' audio were re-timed with it.
  const auto retimed = [](const xmlNode* n) { return core::is_element(n, "audio") || core::is_element(n, "gap"); };
  std::vector<const xmlNode*> originals;
  std::vector<xmlNode*> copies;
  for (const xmlNode* c : core::child_elements(original_child))
    if (retimed(c)) originals.push_back(c);
  for (xmlNode* c : core::child_elements(copy))
    if (retimed(c)) copies.push_back(c);
  for (std::size_t i = 0; i < std::min(originals.size(), copies.size()); ++i) {
    const auto stretch = in_child(child_stretch, originals[i]);
    if (core::is_element(originals[i], "audio")) {
      _share_when_needed(sound_of(originals[i]), stretch, copies[i]);
      continue;
    }
    const std::vector<xmlNode*> gap_audio = core::child_elements(originals[i], "audio");
    const std::vector<xmlNode*> gap_copies = core::child_elements(copies[i], "audio");
    for (std::size_t k = 0; k < std::min(gap_audio.size(), gap_copies.size()); ++k)
      _share_when_needed(sound_of(gap_audio[k]), in_child(stretch, gap_audio[k]), gap_copies[k]);
  }
}

}  // namespace quillomark::fcpxml_injector
