#include "fcpxml_injector/timeline/piece_sound.hpp"

#include <algorithm>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/sound_fades.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

Rational _time_of(const std::string& text) { return detail::fcp_time_to_fraction(text); }

// Only the kinds with srcEnable can say that a piece plays its picture
// alone; one that played its sound alone would be left with nothing. A
// piece of any other left without sound refuses the cut.
bool _says_sources(const ElementSound& original) {
  return original.tag == "asset-clip" || original.tag == "mc-clip" || original.tag == "ref-clip";
}

void _require_picture_only_said(const ElementSound& original) {
  const std::string sources = original.src_enable.value_or("all");
  if (_says_sources(original) && (sources == "all" || sources == "video")) return;
  throw ConstraintViolation(ViolationCode::unsupportedElement,
                            "<" + original.tag +
                                "> 조각에 남는 소리가 없는데 소리 없음을 적을 수 없다: 소리 구간(audioStart/"
                                "audioDuration) 밖의 화면만 남는 조각은 지원하지 않는다");
}

void _play_picture_only(const ElementSound& original, xmlNode* piece) {
  core::remove_attr(piece, "audioStart");
  core::remove_attr(piece, "audioDuration");
  _require_picture_only_said(original);
  if (original.src_enable.value_or("all") == "all") core::set_attr(piece, "srcEnable", "video");
}

// The element's sound in its own time, and the part of it a piece
// standing for a stretch of it plays, both before any move.
struct StoodFor {
  Rational sound_from;
  std::optional<Rational> sound_to;  // none: on to the end of its media
  Rational from;
  std::optional<Rational> to;

  bool silent() const { return to && *to <= from; }
};

// Fades alone need no end of the element's sound: one without a duration
// (an asset-clip playing its asset to the end) fades out on the piece that
// holds its last frame. A split edit (`split_edit`) does.
StoodFor _stood_for(const ElementSound& original, const PieceStretch& stretch, bool split_edit) {
  StoodFor s;
  const Rational picture_start = _time_of(original.start.value_or("0s"));
  s.sound_from = original.audio_start ? _time_of(*original.audio_start) : picture_start;
  if (original.audio_duration) s.sound_to = s.sound_from + _time_of(*original.audio_duration);
  else if (split_edit || original.duration) s.sound_to = s.sound_from + detail::fcp_time_to_fraction(original.duration);
  s.from = stretch.holds_first ? s.sound_from : std::max(s.sound_from, stretch.from);
  s.to = s.sound_to;
  if (!stretch.holds_last) s.to = s.sound_to ? std::min(*s.sound_to, stretch.to) : stretch.to;
  return s;
}

// Where a piece of an element with a split edit plays its sound.
struct SoundWindow {
  Rational start;
  Rational length;
};

// The sound window of a piece that stands for `stood` of an element with a
// split edit and was written with the start `piece_start` (none when it
// has none): the part it stands for, moved as the piece's picture moved
// (the sound keeps its place against what the piece shows) but never
// outside what the element played, in the time the piece's start counts:
// the element's own, or a clip container piece's own and a piece's
// without a start, which begins at that start (0) at its first frame.
// None when nothing of the sound is left.
std::optional<SoundWindow> _sound_window(const PieceStretch& stretch, const StoodFor& stood,
                                         const std::optional<Rational>& piece_start) {
  if (stood.silent()) return std::nullopt;
  const bool element_time = piece_start && !stretch.own_time;
  const Rational start = piece_start.value_or(Rational());
  const Rational moved = element_time ? start - stretch.from : Rational();
  const Rational rebased = element_time ? Rational() : start - stretch.from;
  Rational audio_start = std::max(stood.from + moved, stood.sound_from) + rebased;
  // A clip container piece starts on a sequence frame, which can lie a
  // little before its first frame in its own time: its content moves by as
  // much, and a lead that began that time's first moment still begins
  // there, not before it.
  if (piece_start && stretch.own_time) audio_start = std::max(audio_start, Rational());
  const Rational audio_end = std::min(*stood.to + moved, *stood.sound_to) + rebased;
  if (audio_end <= audio_start) return std::nullopt;
  return SoundWindow{audio_start, audio_end - audio_start};
}

// The stretch a piece of a storyline clip cut at `new_start` in its own
// time for `length` frames stands for, the clip's first frame and length
// as its clip entry counts them.
PieceStretch _spine_stretch(const RunState& st, const ElementSound& original, SrcFrames new_start, SrcFrames length) {
  const std::string start = original.start.value_or("0s");
  PieceStretch s = stretch_in_frames(st.frame.duration(), _time_of(start), fcp_time_to_src_frames(st, start),
                                     fcp_time_to_src_frames(st, original.duration), new_start, length);
  s.own_time = original.tag == "clip";
  return s;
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

// share_piece_sound once `stretch` is worth reading: only an element with a
// split edit, or whose piece copy fades, has anything to share.
template <class Stretch>
void _share_when_needed(const ElementSound& original, const Stretch& stretch, xmlNode* piece) {
  if (!original.has_sound_range() && !detail::fades_sound(piece)) return;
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
  // Only a split edit's sound is worked out and written, not only its
  // fades. Any other sound plays as its picture does, wherever the piece's
  // start lies.
  const bool split_edit = original.has_sound_range();
  if (!split_edit && !detail::fades_sound(piece)) return;
  const StoodFor stood = _stood_for(original, stretch, split_edit);
  detail::keep_edge_fades(piece, stood.sound_from, stood.sound_to, stood.from, stood.to);
  if (!split_edit) return;
  if (stood.silent()) return _play_picture_only(original, piece);

  std::optional<Rational> piece_start;
  if (const auto written = core::get_attr(piece, "start")) piece_start = _time_of(*written);
  const Rational piece_length = detail::fcp_time_to_fraction(core::get_attr(piece, "duration"));
  const std::optional<SoundWindow> window = _sound_window(stretch, stood, piece_start);
  if (!window) return _play_picture_only(original, piece);
  const Rational picture_start = piece_start.value_or(Rational());
  if (window->start == picture_start && window->length == piece_length) {
    core::remove_attr(piece, "audioStart");
    core::remove_attr(piece, "audioDuration");
    return;
  }
  _write_sound_attr(piece, "audioStart", original.audio_start, window->start, picture_start);
  _write_sound_attr(piece, "audioDuration", original.audio_duration, window->length, piece_length);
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
      original, [&] { return _spine_stretch(st, original, new_start, length); }, piece);
}

SoundReach spine_piece_sound_reach(const RunState& st, const ElementSound& original, SrcFrames new_start,
                                   SrcFrames length) {
  SoundReach reach;
  if (!original.has_sound_range()) return reach;
  // The piece as its sound sees it: without a start, so its sound is
  // counted from its first frame.
  const PieceStretch stretch = _spine_stretch(st, original, new_start, length);
  const std::optional<SoundWindow> window = _sound_window(stretch, _stood_for(original, stretch, true), std::nullopt);
  if (!window) {
    _require_picture_only_said(original);
    return reach;
  }
  const Rational& frame = st.frame.duration();
  const Rational picture = Rational(length.count()) * frame;
  const Rational to = window->start + window->length;
  // Whole frames, counted outward.
  if (window->start < Rational()) reach.lead = SrcFrames(detail::whole_frames(core::ceil(-window->start / frame)));
  if (to > picture) reach.tail = SrcFrames(detail::whole_frames(core::ceil((to - picture) / frame)));
  return reach;
}

}  // namespace quillomark::fcpxml_injector
