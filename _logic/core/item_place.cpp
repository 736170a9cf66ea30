#include "core/item_place.hpp"

#include <optional>
#include <string_view>

#include "core/fcp_time.hpp"
#include "core/project_timeline.hpp"
#include "core/quoted_text.hpp"
#include "core/xml.hpp"

namespace quillomark::core {

namespace {

// A time of `n` as the timeline reads it; an absent one is `absent`.
std::optional<Rational> _place_time(const xmlNode* n, const char* attribute, std::optional<std::string_view> absent) {
  const std::optional<std::string> text = get_attr(n, attribute);
  try {
    if (text) return parse_time(*text, TimeGrammar::timeline);
    if (absent) return parse_time(*absent, TimeGrammar::timeline);
  } catch (const std::exception&) {
    // No time to tell.
  }
  return std::nullopt;
}

// The stretch of `item` (in the storyline, or connected to one of its
// items) on the timeline from tcStart, or "" when a time cannot be read.
std::string _place_stretch(const xmlNode* item, const xmlNode* spine, std::string_view timeline) {
  const xmlNode* host = parent_element(item);
  const auto tc_start = _place_time(parent_element(spine), "tcStart", "0s");
  const auto offset = _place_time(item, "offset", "0s");
  const auto duration = _place_time(item, "duration", std::nullopt);
  if (!tc_start || !offset || !duration) return "";
  Rational from = *offset - *tc_start;
  if (host != spine) {
    const auto host_offset = _place_time(host, "offset", "0s");
    const auto host_start = _place_time(host, "start", "0s");
    if (!host_offset || !host_start) return "";
    from += *host_offset - *host_start;
  }
  return std::string(timeline) + " " + seconds_span_text(from, from + *duration);
}

// An item of the storyline as the place of what lies inside it names it.
std::string _holder_kind(const xmlNode* n) {
  const std::string_view tag = node_name(n);
  if (tag == "clip" || tag == "ref-clip") return "복합 클립";
  if (tag == "mc-clip") return "멀티캠 클립";
  if (tag == "sync-clip") return "동기화 클립";
  if (tag == "asset-clip") return "클립";
  if (tag == "gap") return "갭";
  return "<" + std::string(tag) + ">";
}

std::string _kind_and_name(const std::string& kind, const xmlNode* n) {
  const std::optional<std::string> name = get_attr(n, "name");
  return name ? kind + " " + quoted_text(*name) : kind;
}

}  // namespace

std::string item_place(const xmlNode* item, std::string_view timeline) {
  const xmlNode* root = item && item->doc ? xmlDocGetRootElement(item->doc) : nullptr;
  const xmlNode* spine = root ? project_spine(root) : nullptr;
  const xmlNode* host = parent_element(item);
  if (spine && (host == spine || parent_element(host) == spine)) return _place_stretch(item, spine, timeline);
  // The item of the storyline that holds it, when it lies below one.
  const xmlNode* held_by = nullptr;
  for (const xmlNode* up = item; spine && up; up = parent_element(up))
    if (parent_element(up) == spine) {
      held_by = up;
      break;
    }
  if (held_by) {
    const std::string stretch = _place_stretch(held_by, spine, timeline);
    return _kind_and_name(_holder_kind(held_by), held_by) + " 안" + (stretch.empty() ? "" : ", " + stretch);
  }
  const xmlNode* media = item;
  while (media && !is_element(media, "media")) media = parent_element(media);
  if (!media) return "프로젝트 타임라인 밖";
  const std::string kind = first_child_element(media, "multicam") ? "멀티캠 클립" : "복합 클립";
  return _kind_and_name("리소스의 " + kind, media) + " 안";
}

std::string item_named_with_place(const xmlNode* item, const std::optional<std::string>& given_place) {
  std::string out;
  if (const std::optional<std::string> name = get_attr(item, "name")) out = quoted_text(*name);
  const std::string place = given_place ? *given_place : item_place(item);
  if (!place.empty()) out += (out.empty() ? "" : ", ") + place;
  return out;
}

}  // namespace quillomark::core
