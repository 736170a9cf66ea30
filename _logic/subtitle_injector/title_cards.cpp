#include "subtitle_injector/title_cards.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/constants.hpp"
#include "subtitle_injector/gap_contents.hpp"

namespace quillomark::subtitle_injector {

namespace {

bool _multicam_picture(const xmlNode* clip) {
  const std::vector<xmlNode*> sources = core::child_elements(clip, "mc-source");
  if (sources.empty()) return true;
  for (const xmlNode* source : sources) {
    const std::string enabled = core::get_attr(source, "srcEnable").value_or("all");
    if (enabled != "audio" && enabled != "none") return true;
  }
  return false;
}

// A text that names the same as `wanted` once both are in NFC, as the
// editor may store either form.
bool _same_name(const std::optional<std::string>& text, std::string_view wanted) {
  return text && (*text == wanted || core::nfc(*text) == core::nfc(wanted));
}

}  // namespace

TitleCards::TitleCards(const xmlNode* node) {
  if (!node || !node->doc) return;
  const xmlNode* resources = core::first_child_element(core::root_element(node->doc), "resources");
  if (!resources) return;
  for (const xmlNode* r = resources->children; r; r = r->next) {
    const bool asset = core::is_element(r, "asset");
    if (!asset && !core::is_element(r, "effect")) continue;
    auto id = core::get_attr(r, "id");
    // A look-up by an empty id finds nothing.
    if (!id || id->empty()) continue;
    if (asset) {
      asset_has_video_.emplace(std::move(*id), core::get_attr(r, "hasVideo") == std::optional<std::string>("1"));
    } else {
      effect_is_template_.emplace(std::move(*id), _same_name(core::get_attr(r, "uid"), SUBTITLE_EFFECT_UID));
    }
  }
}

// Whether a connected item shows a picture: a video, a live drawing, a
// reference clip, and a title or caption inside an item do; an audio
// element does not; an asset clip does unless it plays only its sound
// (srcEnable "audio") or its asset has no video (hasVideo not "1"; an asset
// that is not found counts as video); a multicam clip does unless every
// angle it takes (mc-source) is taken for sound only; a compound or
// synchronised clip, a gap or a storyline by what it holds. Anything else
// (an adjustment, a marker, a filter) shows none. What is connected to an
// item counts with it.
bool TitleCards::shows_picture(const xmlNode* item) const {
  if (!item || item->type != XML_ELEMENT_NODE) return false;
  const std::string_view tag = core::node_name(item);
  if (tag == "video" || tag == "live-drawing" || tag == "ref-clip" || tag == "title" || tag == "caption") return true;
  bool own = false;
  if (tag == "asset-clip") {
    own = asset_clip_picture(item);
  } else if (tag == "mc-clip") {
    own = _multicam_picture(item);
  } else if (tag != "audio" && tag != "clip" && tag != "sync-clip" && tag != "gap" && tag != "spine") {
    return false;
  }
  if (own) return true;
  for (const xmlNode* child = item->children; child; child = child->next)
    if (shows_picture(child)) return true;
  return false;
}

bool TitleCards::asset_clip_picture(const xmlNode* clip) const {
  if (core::get_attr(clip, "srcEnable") == std::optional<std::string>("audio")) return false;
  const auto ref = core::get_attr(clip, "ref");
  if (!ref) return true;
  const auto asset = asset_has_video_.find(*ref);
  return asset == asset_has_video_.end() || asset->second;
}

// A gap none of whose connected items (may_show_picture_on_gap) shows a
// picture; its titles and captions are not counted. False for anything but
// a gap.
bool TitleCards::shows_no_picture(const xmlNode* gap) const {
  if (!core::is_element(gap, "gap")) return false;
  for (const xmlNode* child = gap->children; child; child = child->next)
    if (may_show_picture_on_gap(child) && shows_picture(child)) return false;
  return true;
}

// A title the subtitle injection wrote: it carries the run's role, or it
// references the effect of the title template. Only the role is certain:
// the editor keeps a clip's role through its export, and a cut copies the
// title whole; the effect is the user's own choice too, and a subtitle
// that took the look of the user's title uses that title's effect.
bool TitleCards::is_injected_subtitle(const xmlNode* title) const {
  if (!core::is_element(title, "title")) return false;
  if (_same_name(core::get_attr(title, "role"), SUBTITLE_ROLE)) return true;
  const auto ref = core::get_attr(title, "ref");
  if (!ref) return false;
  const auto effect = effect_is_template_.find(*ref);
  return effect != effect_is_template_.end() && effect->second;
}

bool TitleCards::is_title_card(const xmlNode* title) const {
  if (!core::is_element(title, "title") || !core::get_attr(title, "lane")) return false;
  return shows_no_picture(core::parent_element(title)) && !is_injected_subtitle(title);
}

}  // namespace quillomark::subtitle_injector
