#include "subtitle_injector/title_cards.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rational.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/constants.hpp"
#include "subtitle_injector/injector_time.hpp"

namespace quillomark::subtitle_injector {

namespace {

const xmlNode* _resource(const xmlNode* item, std::string_view tag, const std::string& id) {
  if (id.empty() || !item->doc) return nullptr;
  const xmlNode* resources = core::first_child_element(core::root_element(item->doc), "resources");
  if (!resources) return nullptr;
  for (const xmlNode* r : core::child_elements(resources, tag))
    if (core::get_attr(r, "id") == id) return r;
  return nullptr;
}

bool _asset_clip_picture(const xmlNode* clip) {
  if (core::get_attr(clip, "srcEnable") == std::optional<std::string>("audio")) return false;
  const xmlNode* asset = _resource(clip, "asset", core::get_attr(clip, "ref").value_or(""));
  return !asset || core::get_attr(asset, "hasVideo") == std::optional<std::string>("1");
}

bool _multicam_picture(const xmlNode* clip) {
  const std::vector<xmlNode*> sources = core::child_elements(clip, "mc-source");
  if (sources.empty()) return true;
  for (const xmlNode* source : sources) {
    const std::string enabled = core::get_attr(source, "srcEnable").value_or("all");
    if (enabled != "audio" && enabled != "none") return true;
  }
  return false;
}

bool _is_connected_media(const xmlNode* n) {
  for (std::string_view tag :
       {"asset-clip", "mc-clip", "sync-clip", "clip", "video", "audio", "live-drawing", "ref-clip"})
    if (core::is_element(n, tag)) return true;
  return false;
}

bool _is_title_effect(const xmlNode* title) {
  const xmlNode* effect = _resource(title, "effect", core::get_attr(title, "ref").value_or(""));
  if (!effect) return false;
  const auto uid = core::get_attr(effect, "uid");
  return uid && core::nfc(*uid) == core::nfc(SUBTITLE_EFFECT_UID);
}

bool _has_subtitle_start(const xmlNode* title) {
  const auto start = core::get_attr(title, "start");
  if (!start) return false;
  try {
    return detail::parse_fcp_time(*start) == detail::parse_fcp_time(DEFAULT_TITLE_START);
  } catch (const std::exception&) {
    // A start that is no time is no mark.
    return false;
  }
}

}  // namespace

bool shows_picture(const xmlNode* item) {
  if (!item || item->type != XML_ELEMENT_NODE) return false;
  const std::string_view tag = core::node_name(item);
  if (tag == "video" || tag == "live-drawing" || tag == "ref-clip" || tag == "title" || tag == "caption") return true;
  bool own = false;
  if (tag == "asset-clip") {
    own = _asset_clip_picture(item);
  } else if (tag == "mc-clip") {
    own = _multicam_picture(item);
  } else if (tag != "audio" && tag != "clip" && tag != "sync-clip" && tag != "gap" && tag != "spine") {
    return false;
  }
  if (own) return true;
  for (const xmlNode* child : core::child_elements(item))
    if (shows_picture(child)) return true;
  return false;
}

bool shows_no_picture(const xmlNode* gap) {
  if (!core::is_element(gap, "gap")) return false;
  for (const xmlNode* child : core::child_elements(gap))
    if (_is_connected_media(child) && shows_picture(child)) return false;
  return true;
}

bool is_injected_subtitle(const xmlNode* title) {
  return core::is_element(title, "title") && (_has_subtitle_start(title) || _is_title_effect(title));
}

bool is_title_card(const xmlNode* title) {
  if (!core::is_element(title, "title") || !core::get_attr(title, "lane")) return false;
  return shows_no_picture(core::parent_element(title)) && !is_injected_subtitle(title);
}

}  // namespace quillomark::subtitle_injector
