#include "subtitle_injector/spine_cleanup.hpp"

#include <optional>
#include <stdexcept>

#include "core/numbers.hpp"
#include "core/project_timeline.hpp"
#include "core/rational.hpp"
#include "core/text.hpp"
#include "subtitle_injector/clip_index.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::subtitle_injector {

namespace {

const char* const SPINE_NOT_FOUND = "spine 못 찾음 - 유효한 FCPXML 인지 확인";

void _remove_with_tail(xmlNode* n) {
  // The whitespace after an element goes with it, so removed titles leave
  // no blank lines behind.
  core::set_element_tail(n, std::nullopt);
  core::remove_node(n);
}

// Takes the titles on a positive lane out of `parent` where their verdict
// says so, each judged once by `judge`, which also tells the report what
// it found; the others stay. Returns how many went.
template <class Judge>
long long _remove_positive_lane_titles(xmlNode* parent, core::DefinitionCopies* removed, const Judge& judge) {
  long long count = 0;
  for (xmlNode* title : core::child_elements(parent, "title")) {
    if (!detail::is_positive_lane(core::get_attr(title, "lane"))) continue;
    if (!judge(title)) continue;
    if (removed) core::copy_definitions(title, *removed);
    _remove_with_tail(title);
    ++count;
  }
  return count;
}

}  // namespace

bool detail::is_positive_lane(const std::optional<std::string>& lane) {
  if (!lane) return false;
  const std::u32string s = core::to_u32(*lane);
  std::size_t pos = 0;
  if (pos < s.size() && s[pos] == U'-') ++pos;
  std::string digits;
  for (; pos < s.size(); ++pos) {
    const int v = core::unicode_digit_value(s[pos]);
    if (v < 0) return false;
    digits += static_cast<char>('0' + v);
  }
  if (digits.empty()) return false;
  Rational value = *Rational::from_integer_text(digits);
  if (s[0] == U'-') value = -value;
  return value >= 1;
}

namespace {
bool _usable_name_format(std::string_view fmt) { return !fmt.empty() && fmt.find("{n}") != std::string_view::npos; }
}  // namespace

void set_subtitle_name_format(InjectionSettings& settings, std::string_view fmt) {
  if (_usable_name_format(fmt)) settings.name_format = fmt;
}

void set_subtitle_name_format(InjectorState& st, std::string_view fmt) {
  if (_usable_name_format(fmt)) st.SUBTITLE_NAME_FORMAT = fmt;
}

std::string compute_and_set_subtitle_lane(InjectorState& st, const xmlNode* root) {
  const xmlNode* spine = detail::find_spine(st, root);
  Rational highest = 0;
  for (const xmlNode* child : core::child_elements(spine)) {
    for (const xmlNode* item : core::child_elements(child)) {
      if (core::is_element(item, "title")) continue;
      const auto lane = core::get_attr(item, "lane");
      if (!lane) continue;
      const auto value = core::parse_int_text(*lane);
      if (value && *value > highest) highest = *value;
    }
  }
  st.SUBTITLE_LANE = (highest + 1).to_string();
  log_line(st, "[lane] ",
           "자막 lane=" + st.SUBTITLE_LANE + " (connected 최고 lane=" + highest.to_string() + ")");
  return st.SUBTITLE_LANE;
}

xmlNode* detail::find_spine(const InjectorState& st, const xmlNode* root) {
  xmlNode* spine = core::project_spine(root);
  if (!spine) throw InjectorFailure::value_error(SPINE_NOT_FOUND);
  // Without a project the first sequence's spine is a guess among several.
  const bool has_project = core::is_element(root, "project") || core::first_descendant(root, "project");
  if (!has_project) {
    const std::size_t spines = core::descendants(root, "spine").size();
    if (spines > 1) log_line(st, "[WARN] ", "spine " + std::to_string(spines) + "개. 첫 번째 사용");
  }
  return spine;
}

TitleCleanupRule::TitleCleanupRule(const xmlNode* spine, bool (*keeps_title)(const xmlNode* title))
    : spine_(spine), keeps_title_(keeps_title), cards_(spine) {}

TitleCleanupRule::Verdict TitleCleanupRule::judge(const xmlNode* title) const {
  Verdict verdict;
  if (!core::is_element(title, "title") || !detail::is_positive_lane(core::get_attr(title, "lane"))) return verdict;
  // Where a title hangs decides which of its questions count: on the spine
  // or on a clip that carries subtitles every title goes; on a gap all but
  // the cards; on any other child only the run's own subtitles. No run
  // places subtitles on a child that carries none, but a cut keeps a piece
  // of a gap for the title on it, holding nothing else, and the editor lets
  // a title be moved anywhere: the run's own subtitles go wherever they
  // lie. A gap that carries sound but shows no picture can hold the user's
  // title card beside the subtitles of an earlier run over a voice-over:
  // only the subtitles go. A title nested deeper is never visited.
  enum class Host { everything_goes, gap, elsewhere };
  const xmlNode* parent = core::parent_element(title);
  if (!parent || !spine_) return verdict;
  Host host = Host::everything_goes;
  if (parent != spine_) {
    if (core::parent_element(parent) != spine_) return verdict;
    host = !detail::is_subtitle_carrying_clip(parent) ? Host::elsewhere
           : core::is_element(parent, "gap")          ? Host::gap
                                                      : Host::everything_goes;
  }
  // Each question is asked once, and only when the verdict or the report
  // needs its answer.
  std::optional<bool> card;
  std::optional<bool> own;
  const auto is_card = [&] {
    if (!card) card = keeps_title_ ? keeps_title_(title) : cards_.is_title_card(title);
    return *card;
  };
  const auto is_own = [&] {
    if (!own) own = cards_.is_injected_subtitle(title);
    return *own;
  };
  verdict.goes = host == Host::everything_goes ? true : host == Host::gap ? !is_card() : is_own() && !is_card();
  verdict.not_own = verdict.goes && !is_own();
  verdict.kept_card = !verdict.goes && core::is_element(parent, "gap") && is_card();
  return verdict;
}

long long detail::remove_existing_titles(xmlNode* spine, core::DefinitionCopies* removed,
                                         bool (*keeps_title)(const xmlNode* title), TitleCleanup* report) {
  // The card rule's look-ups are read once for the whole spine (the rule
  // judges what a gap holds besides its titles, which the removals leave
  // as they were).
  const TitleCleanupRule rule(spine, keeps_title);
  const auto judge = [&](const xmlNode* title) {
    const TitleCleanupRule::Verdict verdict = rule.judge(title);
    if (report) {
      if (verdict.not_own) {
        ++report->not_own;
        if (report->not_own_going) report->not_own_going(title);
      }
      if (verdict.kept_card) report->kept_cards.push_back(title);
    }
    return verdict.goes;
  };
  long long count = _remove_positive_lane_titles(spine, removed, judge);
  for (xmlNode* child : core::child_elements(spine)) count += _remove_positive_lane_titles(child, removed, judge);
  return count;
}

int detail::resolve_removed_refs(xmlNode* root, const core::DefinitionCopies& removed) {
  // A reference left naming nothing names an id no element holds: its
  // definition may come back under that same id.
  const core::DanglingRefRepair repair{[](const xmlNode*, const std::string& id) { return id; }};
  return core::resolve_dangling_refs(root, {}, removed, repair);
}

bool detail::follows_connected_items(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE) return false;
  const std::string_view name = core::node_name(n);
  return is_dtd_trailing_tag(name) || name == "audio-channel-source" || name == "filter-video" ||
         name == "filter-video-mask" || name == "filter-audio";
}

xmlNode* detail::append_to_asset_clip(xmlNode* asset_clip, core::XmlNodePtr title) {
  for (xmlNode* n = asset_clip->children; n; n = n->next) {
    if (detail::follows_connected_items(n)) return core::insert_before(n, std::move(title));
  }
  return core::append_child(asset_clip, std::move(title));
}

void detail::reserve_style_ids(InjectorState& st, const xmlNode* root) {
  static constexpr std::string_view PREFIX = "ts_sub_";
  Rational highest = 0;
  for (const xmlNode* n : core::descendants(root)) {
    const auto id = core::get_attr(n, "id");
    if (!id || id->size() <= PREFIX.size() || id->compare(0, PREFIX.size(), PREFIX) != 0) continue;
    const std::string digits = id->substr(PREFIX.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const Rational value = *Rational::from_integer_text(digits);
    if (value > highest) highest = value;
  }
  st.style_id_base = highest;
}

}  // namespace quillomark::subtitle_injector
