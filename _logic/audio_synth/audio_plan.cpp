#include "audio_synth/audio_plan.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/project_timeline.hpp"
#include "core/time_refusal.hpp"
#include "core/xml.hpp"

namespace quillomark::audio_synth {

namespace {

using core::Rational;

struct AssetEntry {
  std::string src_path;
  bool has_audio = false;
  Rational start;
};

using AssetTable = std::map<std::string, AssetEntry, std::less<>>;

std::string _name_of(const xmlNode* node) { return core::get_attr(node, "name").value_or("?"); }

// Every element from `root` down, root included, in document order.
std::vector<xmlNode*> _self_and_descendants(xmlNode* root) {
  std::vector<xmlNode*> all{root};
  const std::vector<xmlNode*> below = core::descendants(root);
  all.insert(all.end(), below.begin(), below.end());
  return all;
}

xmlNode* _first_named(xmlNode* root, std::string_view name) {
  if (core::is_element(root, name)) return root;
  return core::first_descendant(root, name);
}

// A time attribute of `node`; one that cannot be read is refused by its
// element and attribute.
Rational _time_of(const xmlNode* node, std::string_view attribute) {
  return core::read_time_attribute(node, attribute, [&] { return detail::t2f(core::get_attr(node, attribute)); });
}

// ffmpeg takes where a clip starts in its media (-ss) in whole
// microseconds: a start of more microseconds than a count holds is no
// place in any media, and is refused by its element and attribute as
// every time a run cannot read.
Rational _seek_time_of(const xmlNode* node, std::string_view attribute) {
  return core::read_time_attribute(node, attribute, [&] {
    Rational t = detail::t2f(core::get_attr(node, attribute));
    if (!core::frame_count_of(t.to_double(), 1, 1'000'000))
      throw core::TimeTooLarge("seek time too large", Rational(1), Rational(1'000'000));
    return t;
  });
}

AssetTable _asset_table(xmlNode* root) {
  AssetTable table;
  for (xmlNode* asset : _self_and_descendants(root)) {
    if (!core::is_element(asset, "asset")) continue;
    std::optional<std::string> url;
    if (const xmlNode* rep = core::first_child_element(asset, "media-rep")) {
      if (auto src = core::get_attr(rep, "src"); src && !src->empty()) url = src;
    }
    if (!url) url = core::get_attr(asset, "src");
    if (!url || url->empty()) continue;
    table.insert_or_assign(core::get_attr(asset, "id").value_or(""),
                           AssetEntry{detail::src_path_from_url(*url), core::get_attr(asset, "hasAudio") == "1",
                                      _time_of(asset, "start")});
  }
  return table;
}

void _guard_conform(const xmlNode* node) {
  const xmlNode* conform = core::first_child_element(node, "conform-rate");
  if (conform && core::get_attr(conform, "scaleEnabled").value_or("1") != "0")
    throw ComplexTimelineError("conform 활성 클립: " + _name_of(node));
}

std::string _role_of(const xmlNode* node) {
  std::string role = core::get_attr(node, "audioRole").value_or("");
  if (role.empty()) role = "dialogue";
  role = role.substr(0, role.find('.'));
  // Only equality with "dialogue" matters, so ASCII folding is enough.
  for (char& c : role) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return role;
}

// The clip `node` makes at timeline position `tl_pos`, or nothing for media
// without audio.
std::optional<TimelineClip> _make_clip(const xmlNode* node, const Rational& tl_pos, const AssetTable& assets) {
  const std::string ref = core::get_attr(node, "ref").value_or("");
  const auto entry = assets.find(ref);
  if (entry == assets.end()) throw ComplexTimelineError("자산 경로 미해결: ref=" + ref);
  if (!entry->second.has_audio) return std::nullopt;
  if (!entry->second.start.is_zero()) throw ComplexTimelineError("비영점 미디어 타임코드: FCP export 필요");
  TimelineClip clip{
      _name_of(node), entry->second.src_path, tl_pos, _seek_time_of(node, "start"), _time_of(node, "duration"),
      _role_of(node)};
  if (clip.duration.sign() <= 0) throw ComplexTimelineError("duration 0/음수: " + core::escape_controls(clip.name));
  return clip;
}

// A split edit (a J or L cut) starts or ends the clip's audio apart from its
// picture. The mix plays the audio where the picture is, so it renders such
// a clip as the editor plays it only when the audio range is the picture's.
bool _has_split_edit(const xmlNode* node) {
  const auto audio_start = core::get_attr(node, "audioStart");
  const auto audio_duration = core::get_attr(node, "audioDuration");
  return (audio_start && _time_of(node, "audioStart") != _time_of(node, "start")) ||
         (audio_duration && _time_of(node, "audioDuration") != _time_of(node, "duration"));
}

void _raise_total(TimelineAudioPlan& plan, const Rational& end) {
  if (end > plan.total_duration) plan.total_duration = end;
}

bool _is_audio_tag(const xmlNode* node) {
  return std::any_of(std::begin(AUDIO_TAGS), std::end(AUDIO_TAGS),
                     [&](std::string_view tag) { return core::is_element(node, tag); });
}

void _scan_below_spine(xmlNode* spine) {
  for (xmlNode* el : _self_and_descendants(spine)) {
    const std::string_view name = core::node_name(el);
    if (name == "clip") throw ComplexTimelineError("clip 래퍼 오디오: FCP export 필요");
    if ((name == "asset-clip" || name == "audio" || name == "video" || name == "gap") &&
        core::get_attr(el, "enabled") == "0")
      throw ComplexTimelineError("비활성 클립: FCP export 필요");
    if (name == "adjust-volume" || name == "adjust-panner" || name == "audio-channel-source" ||
        name == "filter-audio")
      throw ComplexTimelineError("오디오 조정 <" + std::string(name) + ">: FCP export 필요");
  }
}

// The connected clips of one spine child, added to the plan; the role of
// each with a split edit goes to `split_roles`.
void _walk_connected(const xmlNode* parent, const Rational& p_off, const Rational& p_start, const AssetTable& assets,
                     TimelineAudioPlan& plan, std::vector<std::string>& split_roles) {
  for (const xmlNode* c : core::child_elements(parent)) {
    if (!core::get_attr(c, "lane")) continue;
    if (core::is_element(c, "spine")) throw ComplexTimelineError("연결 스토리라인(<spine lane>) 미지원");
    if (!_is_audio_tag(c)) continue;
    _guard_conform(c);
    const Rational pos = p_off + (_time_of(c, "offset") - p_start);
    if (auto clip = _make_clip(c, pos, assets)) {
      if (_has_split_edit(c)) split_roles.push_back(clip->role);
      plan.clips.push_back(std::move(*clip));
    } else {
      _raise_total(plan, pos + _time_of(c, "duration"));
    }
  }
}

void _check_overlaps(std::vector<TimelineClip> primary) {
  std::stable_sort(primary.begin(), primary.end(),
                   [](const TimelineClip& a, const TimelineClip& b) { return a.tl_offset < b.tl_offset; });
  for (std::size_t i = 1; i < primary.size(); ++i) {
    const TimelineClip& prev = primary[i - 1];
    const TimelineClip& cur = primary[i];
    if (cur.tl_offset < prev.tl_offset + prev.duration)
      throw ComplexTimelineError("스파인 클립 겹침: " + prev.name + " ↔ " + cur.name);
  }
}

}  // namespace

namespace detail {

Rational t2f(const std::optional<std::string>& text) {
  return core::parse_time(text ? std::optional<std::string_view>(*text) : std::nullopt,
                          core::TimeGrammar::audio_plan);
}

namespace {
int _hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a URL's scheme ends (the position of its ':'), when it has one.
std::optional<std::size_t> _scheme_end(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}
}  // namespace

std::string src_path_from_url(std::string_view url) {
  const auto colon = _scheme_end(url);
  if (!colon) return std::string(url);
  std::string_view rest = url.substr(*colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_of("/?#")));
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && _hex_value(rest[i + 1]) >= 0 && _hex_value(rest[i + 2]) >= 0) {
      path.push_back(static_cast<char>(_hex_value(rest[i + 1]) * 16 + _hex_value(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

}  // namespace detail

TimelineAudioPlan parse_fcpxml(std::string_view xml_data, bool dialogue_only) {
  const core::XmlDocPtr doc = core::parse_xml_memory(xml_data, "FCPXML");
  xmlNode* root = core::root_element(doc.get());
  if (!root) throw core::XmlParseError("FCPXML: no root element");
  const AssetTable assets = _asset_table(root);

  // The project's sequence: a compound clip's own storyline in the resources
  // comes first in document order, but its clips are not what the project
  // plays where they stand. The scans for unsupported elements and the
  // assets stay document-wide.
  xmlNode* sequence = core::project_sequence(root);
  if (!sequence) throw ComplexTimelineError("sequence 부재");
  if (!_time_of(sequence, "tcStart").is_zero()) throw ComplexTimelineError("비영점 시퀀스 타임코드: FCP export 필요");
  xmlNode* spine = core::first_descendant(sequence, "spine");
  if (!spine) throw ComplexTimelineError("spine 부재");

  for (std::string_view name : {"mc-clip", "sync-clip", "ref-clip", "timeMap"}) {
    if (_first_named(root, name)) throw ComplexTimelineError("미지원 요소: <" + std::string(name) + ">");
  }
  _scan_below_spine(spine);

  TimelineAudioPlan plan;
  std::vector<TimelineClip> primary;
  std::vector<std::string> split_roles;
  for (const xmlNode* child : core::child_elements(spine)) {
    const std::string_view name = core::node_name(child);
    if (name == "transition") continue;
    if (name != "asset-clip" && name != "video" && name != "gap")
      throw ComplexTimelineError("스파인 미지원 자식: <" + std::string(name) + ">");
    const Rational p_off = _time_of(child, "offset");
    const Rational p_start = _time_of(child, "start");
    const Rational p_dur = _time_of(child, "duration");
    _walk_connected(child, p_off, p_start, assets, plan, split_roles);
    if (name != "asset-clip") {
      _raise_total(plan, p_off + p_dur);
      continue;
    }
    _guard_conform(child);
    if (auto clip = _make_clip(child, p_off, assets)) {
      if (_has_split_edit(child)) split_roles.push_back(clip->role);
      primary.push_back(*clip);
      plan.clips.push_back(std::move(*clip));
    } else {
      _raise_total(plan, p_off + p_dur);
    }
  }
  for (const TimelineClip& clip : plan.clips) _raise_total(plan, clip.tl_offset + clip.duration);
  if (plan.clips.empty()) throw ComplexTimelineError("오디오 합성 대상 클립 0개");

  bool only_dialogue = false;
  if (dialogue_only) {
    std::vector<TimelineClip> dialogue;
    std::copy_if(plan.clips.begin(), plan.clips.end(), std::back_inserter(dialogue),
                 [](const TimelineClip& c) { return c.role == "dialogue"; });
    // Without any dialogue clip the whole mix is kept; the length never changes.
    only_dialogue = !dialogue.empty();
    if (only_dialogue) plan.clips = std::move(dialogue);
  }
  _check_overlaps(std::move(primary));
  // Split edits are refused last, so a timeline refused for anything else
  // keeps that reason, and only on clips the mix keeps: a clip the dialogue
  // filter leaves out is not heard in the editor's dialogue export either.
  for (const std::string& role : split_roles)
    if (!only_dialogue || role == "dialogue")
      throw ComplexTimelineError("분할 편집 audioStart/audioDuration: FCP export 필요");
  std::stable_sort(plan.clips.begin(), plan.clips.end(),
                   [](const TimelineClip& a, const TimelineClip& b) { return a.tl_offset < b.tl_offset; });
  return plan;
}

}  // namespace quillomark::audio_synth
