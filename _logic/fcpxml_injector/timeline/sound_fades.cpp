#include "fcpxml_injector/timeline/sound_fades.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

using core::Rational;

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
// among them.
void _adjustment_fades(const xmlNode* holder, std::vector<xmlNode*>& out) {
  for (const xmlNode* adjustment : core::child_elements(holder)) {
    if (!_is_audio_adjustment(adjustment)) continue;
    for (xmlNode* param : core::descendants(adjustment, "param"))
      for (xmlNode* c : core::child_elements(param))
        if (_is_fade(c)) out.push_back(c);
  }
}

// One sound of a piece that fades: the piece's own, or one of its audio
// components, which may be trimmed to a range of the item's own time of
// its own.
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

bool _is_blank_text(const xmlNode* n) { return n->type == XML_TEXT_NODE && xmlIsBlankNode(n); }

// `n` holds nothing but blank text.
bool _holds_only_blanks(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (!_is_blank_text(c)) return false;
  return true;
}

// Removes `n` with the blank text before it; a parent left with nothing
// but blanks closes at once.
void _remove_tidily(xmlNode* n) {
  xmlNode* parent = n->parent;
  remove_with_blank_before(n);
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

// Removes a fade, the parameters it leaves saying nothing and an
// adjustment it leaves with neither a parameter nor an attribute.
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

}  // namespace

bool fades_sound(const xmlNode* piece) { return !_faded_sounds(piece).empty(); }

void keep_edge_fades(xmlNode* piece, const Rational& sound_from, const std::optional<Rational>& sound_to,
                     const Rational& from, const std::optional<Rational>& to) {
  for (const FadedSound& sound : _faded_sounds(piece)) {
    Rational begins = sound_from;
    std::optional<Rational> ends = sound_to;
    if (sound.start) begins = std::max(begins, fcp_time_to_fraction(*sound.start));
    if (sound.duration) {
      const Rational end =
          (sound.start ? fcp_time_to_fraction(*sound.start) : sound_from) + fcp_time_to_fraction(*sound.duration);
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

}  // namespace quillomark::fcpxml_injector::detail
