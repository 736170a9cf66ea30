#include "fcpxml_injector/timeline/piece_sound.hpp"

#include <algorithm>
#include <array>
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

// The adjustments that shape an item's sound: its level and pan, the
// enhancements and its audio effects. Any parameter of theirs may fade.
constexpr std::array<std::string_view, 9> AUDIO_ADJUSTMENT_TAGS{
    "adjust-volume", "adjust-panner",  "adjust-loudness",       "adjust-noiseReduction", "adjust-humReduction",
    "adjust-EQ",     "adjust-matchEQ", "adjust-voiceIsolation", "filter-audio"};

bool _is_audio_adjustment(const xmlNode* n) {
  const std::string_view tag = core::node_name(n);
  return std::find(AUDIO_ADJUSTMENT_TAGS.begin(), AUDIO_ADJUSTMENT_TAGS.end(), tag) != AUDIO_ADJUSTMENT_TAGS.end();
}

// The fades in the parameters (at any depth) of the audio adjustments
// `holder` carries itself, in document order. A mute's fades are not
// among them: they sit at the mute's own edges, in the media's time.
void _adjustment_fades(const xmlNode* holder, std::vector<xmlNode*>& out) {
  for (const xmlNode* adjustment : core::child_elements(holder)) {
    if (!_is_audio_adjustment(adjustment)) continue;
    for (xmlNode* param : core::descendants(adjustment, "param"))
      for (xmlNode* c : core::child_elements(param))
        if (_is_fade(c)) out.push_back(c);
  }
}

// One sound of a piece that fades: the piece's own, or one of its audio
// components (a channel of an asset clip or clip, a role of a multicam
// angle, of a synchronised clip's source or of a reference clip), which
// may be trimmed to a range of the item's own time of its own.
struct FadedSound {
  std::vector<xmlNode*> fades;
  std::optional<std::string> start;  // the component's range, when it has one
  std::optional<std::string> duration;
};

std::vector<FadedSound> _faded_sounds(const xmlNode* piece) {
  std::vector<FadedSound> sounds(1);
  _adjustment_fades(piece, sounds.front().fades);
  const auto add_component = [&](const xmlNode* component) {
    FadedSound s{{}, core::get_attr(component, "start"), core::get_attr(component, "duration")};
    _adjustment_fades(component, s.fades);
    if (!s.fades.empty()) sounds.push_back(std::move(s));
  };
  for (const xmlNode* c : core::child_elements(piece)) {
    if (core::is_element(c, "audio-channel-source") || core::is_element(c, "audio-role-source")) add_component(c);
    else if (core::is_element(c, "mc-source") || core::is_element(c, "sync-source"))
      for (const xmlNode* role : core::child_elements(c, "audio-role-source")) add_component(role);
  }
  if (sounds.front().fades.empty()) sounds.erase(sounds.begin());
  return sounds;
}

bool _fades_sound(const xmlNode* piece) { return !_faded_sounds(piece).empty(); }

bool _is_blank_text(const xmlNode* n) { return n->type == XML_TEXT_NODE && xmlIsBlankNode(n); }

// `n` holds nothing but blank text.
bool _holds_only_blanks(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (!_is_blank_text(c)) return false;
  return true;
}

// Removes `n` with the blank text before it, so the lines around stay as
// they were; a parent left with nothing but blanks closes at once.
void _remove_tidily(xmlNode* n) {
  xmlNode* parent = n->parent;
  if (n->prev && _is_blank_text(n->prev)) core::remove_node(n->prev);
  core::remove_node(n);
  if (!_holds_only_blanks(parent)) return;
  while (parent->children) core::remove_node(parent->children);
}

// A parameter that says nothing any more: no value, no keyframes, no
// fade, no parameter of its own; only its name (and key) are left.
bool _says_nothing(const xmlNode* param) {
  if (!core::is_element(param, "param") || !core::child_elements(param).empty()) return false;
  for (const std::string& name : core::attr_names(param))
    if (name != "name" && name != "key") return false;
  return true;
}

// Removes a fade, and the parameters it leaves saying nothing (no export
// has an empty parameter). An adjustment left with no parameter and no
// attribute goes too: it would only say its defaults, which its absence
// says as well, and no export writes one. One that keeps an attribute
// (a level, an effect's reference) stays, closed at once when it holds
// nothing more.
void _remove_fade(xmlNode* fade) {
  xmlNode* param = fade->parent;
  _remove_tidily(fade);
  while (_says_nothing(param)) {
    xmlNode* parent = param->parent;
    _remove_tidily(param);
    param = parent;
  }
  if (_is_audio_adjustment(param) && core::attr_names(param).empty() && _holds_only_blanks(param))
    _remove_tidily(param);
}

// The piece plays [from, to) of its element's sound [sound_from, sound_to)
// (an absent end: on to the end of the media). Each sound keeps its
// fade-in only where the piece plays that sound's beginning, its fade-out
// only where it plays its end. A component's sound is the element's
// narrowed by the component's own range; one whose range leaves it no
// sound fades where the element's sound does.
void _keep_edge_fades(xmlNode* piece, const Rational& sound_from, const std::optional<Rational>& sound_to,
                      const Rational& from, const std::optional<Rational>& to) {
  for (const FadedSound& sound : _faded_sounds(piece)) {
    Rational begins = sound_from;
    std::optional<Rational> ends = sound_to;
    if (sound.start) begins = std::max(begins, _time_of(*sound.start));
    if (sound.duration) {
      const Rational end = (sound.start ? _time_of(*sound.start) : sound_from) + _time_of(*sound.duration);
      ends = ends ? std::min(*ends, end) : end;
    }
    if (ends && *ends <= begins) {
      begins = sound_from;
      ends = sound_to;
    }
    const bool keep_in = from <= begins && (!to || begins < *to);
    const bool keep_out = ends ? from < *ends && (!to || *ends <= *to) : !to;
    for (xmlNode* fade : sound.fades)
      if (core::is_element(fade, "fadeIn") ? !keep_in : !keep_out) _remove_fade(fade);
  }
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
  if (!original.has_sound_range() && !_fades_sound(piece)) return;
  share_piece_sound(original, stretch(), piece);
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
  // Whether the piece's sound is worked out and written, not only its
  // fades: only a split edit's is. Any other sound plays as its picture
  // does, wherever the piece's start lies.
  const bool placed = original.has_sound_range();
  if (!placed && !_fades_sound(piece)) return;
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
  _keep_edge_fades(piece, sound_from, sound_to, from, to);
  if (!placed) return;
  if (silent) return _play_picture_only(original, piece);

  // Moved as the piece's picture moved: the sound keeps its place against
  // what the piece shows, but never moves outside what the element played.
  const std::optional<std::string> written_start = core::get_attr(piece, "start");
  const Rational piece_start = _time_of(written_start.value_or("0s"));
  const Rational piece_length = detail::fcp_time_to_fraction(core::get_attr(piece, "duration"));
  // A piece with a start counts the element's own time; a clip container's
  // piece counts its own, from its start (0 when it has none) at its first
  // frame.
  const bool element_time = written_start && !stretch.own_time;
  const Rational moved = element_time ? piece_start - stretch.from : Rational();
  const Rational rebased = element_time ? Rational() : piece_start - stretch.from;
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
                             xmlNode* piece) {
  _share_when_needed(
      original,
      [&] {
        // The clip's first frame and length as its clip entry counts them.
        const std::string start = original.start.value_or("0s");
        PieceStretch s = stretch_in_frames(st.frame.duration(), _time_of(start), fcp_time_to_src_frames(st, start),
                                           fcp_time_to_src_frames(st, original.duration), new_start, length);
        s.own_time = original.tag == "clip";
        return s;
      },
      piece);
}

SoundReach spine_piece_sound_reach(const RunState& st, const ElementSound& original, SrcFrames new_start,
                                   SrcFrames length) {
  SoundReach reach;
  if (!original.has_sound_range()) return reach;
  // The piece as its sound sees it: its length, no start (so its sound is
  // read from its first frame), nothing else.
  core::XmlNodePtr bare = core::new_element(nullptr, original.tag);
  core::set_attr(bare.get(), "duration", frames_to_fcp_time(st, length));
  share_spine_piece_sound(st, original, new_start, length, bare.get());
  if (core::get_attr(bare.get(), "srcEnable") == "video") return reach;
  const Rational& frame = st.frame.duration();
  const Rational picture = Rational(length.count()) * frame;
  const Rational from = _time_of(core::get_attr(bare.get(), "audioStart").value_or("0s"));
  const auto duration = core::get_attr(bare.get(), "audioDuration");
  const Rational to = from + (duration ? _time_of(*duration) : picture);
  // Whole frames, counted outward.
  if (from < Rational()) reach.lead = SrcFrames(detail::whole_frames(core::ceil(-from / frame)));
  if (to > picture) reach.tail = SrcFrames(detail::whole_frames(core::ceil((to - picture) / frame)));
  return reach;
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
