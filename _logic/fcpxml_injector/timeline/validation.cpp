#include "fcpxml_injector/timeline/validation.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/item_place.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/media_lookups.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

using V = ViolationCode;
using std::to_string;

// How far a clip may reach past the end of its media before it is refused:
// 150 frames, or 0.5 % of the media once that is more (truncated). The
// editor's own exports round media lengths and clip ends differently, so a
// clip that plays its media to the end can appear to overrun it slightly.
constexpr Frames MEDIA_OVERRUN_FRAMES = 150;
constexpr double MEDIA_OVERRUN_SHARE = 0.005;

// Spine children refused by name: the label, and the word the count of
// several of them names them by.
struct RefusedLabel {
  std::string_view label;
  std::string_view kind;
};
std::optional<RefusedLabel> _refused_label(std::string_view tag) {
  if (tag == "transition") return RefusedLabel{"<transition>(전환 효과)", "전환 효과"};
  if (tag == "title") return RefusedLabel{"<title>(타이틀)", "타이틀"};
  if (tag == "video") return RefusedLabel{"spine 내 <video>(비디오 레이어)", "비디오 레이어"};
  if (tag == "generator") return RefusedLabel{"<generator>", "generator"};
  return std::nullopt;
}

// A title or transition standing in the storyline, refused: its name and
// place (core::item_named_with_place), and where the storyline holds several of its kind,
// how many and that it is the first of them, after a blank in brackets.
// Nothing for another element.
std::string _refused_item_place(const xmlNode* el, std::string_view what) {
  if (!core::is_element(el, "title") && !core::is_element(el, "transition")) return "";
  std::string where = core::item_named_with_place(el);
  const std::size_t count = core::child_elements(core::parent_element(el), core::node_name(el)).size();
  if (count > 1) where += (where.empty() ? "" : "; ") + std::string(what) + " " + to_string(count) + "개 중 첫 번째";
  return where.empty() ? "" : " (" + where + ")";
}

bool _is_clip_tag(std::string_view tag) {
  const std::optional<ClipKind> kind = clip_kind_of(tag);
  return kind && *kind != ClipKind::gap;
}

std::string _text(SeqFrames frames) { return to_string(frames.count()); }

// What one walk of the whole document finds for the document-wide checks.
struct DocumentScan {
  const xmlNode* ref_clip = nullptr;  // the first in document order
  bool time_map = false;
};

void _scan(const xmlNode* parent, DocumentScan& scan) {
  for (const xmlNode* n = parent->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = core::node_name(n);
    if (name == "ref-clip") {
      if (!scan.ref_clip) scan.ref_clip = n;
    } else if (name == "timeMap") {
      scan.time_map = true;
    }
    _scan(n, scan);
  }
}

// The compound clip a refusal names: the first on the project's storyline
// (the one the user sees), else the first in the document.
const xmlNode* _ref_clip_to_name(const RunState& st, const DocumentScan& scan) {
  const xmlNode* spine = primary_spine(st);
  const xmlNode* on_storyline = spine ? core::first_descendant(spine, "ref-clip") : nullptr;
  return on_storyline ? on_storyline : scan.ref_clip;
}

// " (<place>)" of core::item_named_with_place, or nothing when it has nothing to tell.
std::string _in_brackets(const std::string& place) { return place.empty() ? "" : " (" + place + ")"; }

// Gaps of the spine as (start, end) frames; a hole between two clips is
// covered when gaps start no later than one frame after the first clip's
// end and reach, one after another, to no earlier than one frame before
// the next clip. Gaps side by side cover a hole together as one gap as
// long would: each gap's end is the sum of two separately rounded times,
// so two gaps that meet in the export may lie a frame apart here, as a
// gap may from a clip.
class GapCover {
 public:
  void add(SeqRange gap) { gaps_.push_back(gap); }
  void seal() {
    std::sort(gaps_.begin(), gaps_.end(), [](const SeqRange& a, const SeqRange& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    join_neighbours();
    max_end_.resize(gaps_.size());
    for (std::size_t i = 0; i < gaps_.size(); ++i)
      max_end_[i] = i == 0 ? gaps_[i].end : std::max(max_end_[i - 1], gaps_[i].end);
  }
  bool covers(SeqFrames prev_end, SeqFrames cur_start) const {
    const SeqFrames one(1);
    // Gaps starting at or before prev_end + 1; the furthest end among them.
    const auto it = std::upper_bound(gaps_.begin(), gaps_.end(), prev_end + one,
                                     [](SeqFrames v, const SeqRange& g) { return v < g.start; });
    if (it == gaps_.begin()) return false;
    return max_end_[static_cast<std::size_t>(it - gaps_.begin()) - 1] >= cur_start - one;
  }

 private:
  // Sorted gaps that overlap or lie within a frame of each other become one.
  void join_neighbours() {
    std::vector<SeqRange> runs;
    for (const SeqRange& g : gaps_) {
      if (!runs.empty() && g.start <= runs.back().end + SeqFrames(1))
        runs.back().end = std::max(runs.back().end, g.end);
      else runs.push_back(g);
    }
    gaps_ = std::move(runs);
  }

  std::vector<SeqRange> gaps_;
  std::vector<SeqFrames> max_end_;
};

// Whether an item a cut carries off `storyline_item` (one connected to it,
// or a caption or title without a lane on a clip other than a container)
// holds a `tag` element at any depth. The cut cuts what such an item holds
// to each of its pieces; a storyline or an audition inside it it could
// not cut, and would copy whole into every piece.
bool _held_in_carried(const xmlNode* storyline_item, std::string_view tag) {
  const bool container = core::is_element(storyline_item, "clip");
  for (const xmlNode* c : core::child_elements(storyline_item)) {
    const bool carried = core::get_attr(c, "lane").has_value() || (!container && detail::is_laneless_text(c));
    if (carried && core::first_descendant(c, tag)) return true;
  }
  return false;
}

Frames _frames_or_zero(const RunState& st, const xmlNode* n, const char* attr) {
  return fcp_time_to_frames(st, core::get_attr(n, attr).value_or("0s"));
}

// Where in its media a clip container's first frame lies: the video's own
// start plus how far the container's start lies past the video's offset.
SrcFrames _container_media_start(const RunState& st, const xmlNode* clip, SrcFrames container_start) {
  const xmlNode* video = core::first_child_element(clip, "video");
  if (!video) return container_start;
  return SrcFrames(_frames_or_zero(st, video, "start")) +
         (container_start - SrcFrames(_frames_or_zero(st, video, "offset")));
}

std::string _text(SrcFrames frames) { return to_string(frames.count()); }

class EntryBuilder {
 public:
  explicit EntryBuilder(const RunState& st) : st_(st) {}

  ClipEntry build(xmlNode* candidate) {
    const std::string tag(core::node_name(candidate));
    const SeqFrames offset = SeqFrames(_frames_or_zero(st_, candidate, "offset")) - st_.tc_start_frames;
    const SeqFrames duration = fcp_time_to_seq_frames(st_, core::get_attr(candidate, "duration"));
    if (tag == "gap")
      return {candidate,         offset,
              offset + duration, SrcFrames(_frames_or_zero(st_, candidate, "start")),
              ClipKind::gap,     source_length(duration)};

    std::string ref;
    SrcFrames source_start;
    SrcFrames media_position;  // where the clip's first frame lies in its media
    if (tag == "clip") {
      auto found = find_clip_container_ref(candidate);
      if (!found) throw ConstraintViolation(V::clipRefMissing, "<clip> 컨테이너에서 ref를 찾을 수 없다");
      ref = std::move(*found);
      source_start = find_clip_container_start(st_, candidate);
      media_position = _container_media_start(st_, candidate, source_start);
    } else {
      auto found = core::get_attr(candidate, "ref");
      if (!found || found->empty()) throw ConstraintViolation(V::clipRefMissing, "<" + tag + ">에 ref 속성이 없다");
      ref = std::move(*found);
      source_start = SrcFrames(_frames_or_zero(st_, candidate, "start"));
      media_position = source_start;
    }
    const std::optional<SrcFrames> media_len = media_length(ref);
    if (!media_len)
      throw ConstraintViolation(
          V::mediaNotFound, "ref='" + core::escape_controls(ref) + "'에 해당하는 <asset> 또는 <media>를 찾을 수 없다");
    const xmlNode* asset = st_.index.asset(ref);
    const SrcFrames media_start(asset ? _frames_or_zero(st_, asset, "start") : 0);
    const SrcFrames tolerance(std::max<Frames>(
        MEDIA_OVERRUN_FRAMES, static_cast<Frames>(static_cast<double>(media_len->count()) * MEDIA_OVERRUN_SHARE)));
    if (media_position + source_length(duration) > media_start + *media_len + tolerance)
      throw ConstraintViolation(V::clipRangeExceedsMedia,
                                "clip 범위가 media 길이를 초과한다 (start: " + _text(media_position) +
                                    ", dur: " + _text(duration) + ", media_start: " + _text(media_start) +
                                    ", media: " + _text(*media_len) + ", 허용 오차: " + _text(tolerance) + ")");
    if (media_position < SrcFrames())
      throw ConstraintViolation(V::clipStartNegative, "clip start 가 음수다 (frames: " + _text(media_position) + ")");
    return {candidate, offset, offset + duration, source_start, *clip_kind_of(tag), *media_len};
  }

 private:
  // Many clips play the same media: each length is looked up once.
  std::optional<SrcFrames> media_length(const std::string& ref) {
    auto it = media_lengths_.find(ref);
    if (it == media_lengths_.end()) it = media_lengths_.emplace(ref, find_media_duration_frames(st_, ref)).first;
    return it->second;
  }

  const RunState& st_;
  std::unordered_map<std::string, std::optional<SrcFrames>> media_lengths_;
};

void _check_neighbours(const std::vector<ClipEntry>& entries, GapCover& gaps) {
  std::vector<const ClipEntry*> sorted;
  sorted.reserve(entries.size());
  for (const ClipEntry& e : entries) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ClipEntry* a, const ClipEntry* b) {
    return a->seq_start_frames < b->seq_start_frames;
  });
  gaps.seal();
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const ClipEntry& prev = *sorted[i - 1];
    const ClipEntry& cur = *sorted[i];
    if (cur.seq_start_frames < prev.seq_end_frames)
      throw ConstraintViolation(V::clipOverlap, "clip timeline 이 겹친다 (prev: [" + _text(prev.seq_start_frames) +
                                                    ", " + _text(prev.seq_end_frames) + "), cur: [" +
                                                    _text(cur.seq_start_frames) + ", " + _text(cur.seq_end_frames) +
                                                    "))");
    if (cur.seq_start_frames > prev.seq_end_frames && !gaps.covers(prev.seq_end_frames, cur.seq_start_frames))
      throw ConstraintViolation(
          V::clipGap, "clip 사이 timeline 갭 발견 — 직렬 cascade 만 지원 (prev 끝: " + _text(prev.seq_end_frames) +
                          ", cur 시작: " + _text(cur.seq_start_frames) + ")");
  }
}

}  // namespace

xmlNode* primary_spine(const RunState& st) {
  return st.index.sequence ? core::first_child_element(st.index.sequence, "spine") : nullptr;
}

std::vector<ClipEntry> validate_constraints(RunState& st, xmlNode* root, bool allow_existing_markers) {
  set_timebase_from_root(st, root);
  // Every time below is counted in that frame.
  require_readable_sequence_frame(st);
  DocumentScan scan;
  if (root) _scan(root, scan);
  if (scan.ref_clip)
    throw ConstraintViolation(V::unsupportedElement,
                              "<ref-clip>(복합 클립) 발견: 지원하지 않는다" +
                                  _in_brackets(core::item_named_with_place(_ref_clip_to_name(st, scan))));

  xmlNode* spine = primary_spine(st);
  if (!spine) throw ConstraintViolation(V::noSpine, "<spine>을 찾을 수 없다");
  st.tc_start_frames = SeqFrames(st.index.sequence ? _frames_or_zero(st, st.index.sequence, "tcStart") : 0);

  GapCover gaps;
  const std::vector<xmlNode*> children = core::child_elements(spine);
  for (xmlNode* child : children) {
    const std::string_view tag = core::node_name(child);
    if (_is_clip_tag(tag)) continue;
    if (tag == "gap") {
      const SeqFrames duration(_frames_or_zero(st, child, "duration"));
      if (duration > SeqFrames()) {
        const SeqFrames start = SeqFrames(_frames_or_zero(st, child, "offset")) - st.tc_start_frames;
        gaps.add({start, start + duration});
      }
      continue;
    }
    if (auto refused = _refused_label(tag))
      throw ConstraintViolation(V::unsupportedElement, std::string(refused->label) + " 발견: 지원하지 않는다" +
                                                           _refused_item_place(child, refused->kind));
    throw ConstraintViolation(V::unsupportedElementUnknown, "spine 내 미지원 요소 <" + core::escape_controls(tag) +
                                                                ">" + _in_brackets(core::item_named_with_place(child)));
  }
  if (scan.time_map)
    throw ConstraintViolation(V::timeMap, "타임 리맵(timeMap) 발견: 속도 변경된 클립은 지원하지 않는다");

  std::vector<xmlNode*> candidates;
  for (xmlNode* child : children)
    if (_is_clip_tag(core::node_name(child)) || detail::is_media_gap(child) ||
        detail::holds_connected_captions(child) || detail::holds_laneless_text(child) ||
        detail::holds_lane_titles(child))
      candidates.push_back(child);
  // What hangs on the storyline is looked at on every gap too, not only on
  // the candidates: a cut removes an empty gap with everything on it, so a
  // storyline or an audition there would vanish without a word.
  std::vector<const xmlNode*> storyline_items;
  for (const xmlNode* child : children)
    if (_is_clip_tag(core::node_name(child)) || core::is_element(child, "gap")) storyline_items.push_back(child);
  for (const xmlNode* c : storyline_items)
    if (core::first_child_element(c, "spine") || _held_in_carried(c, "spine"))
      throw ConstraintViolation(V::connectedStoryline, "연결된 스토리라인(<spine lane>) 발견: 아직 지원하지 않는다");
  // An audition holds alternatives, not one stretch of picture: no piece
  // can be cut from it.
  for (const xmlNode* c : storyline_items)
    if (core::first_child_element(c, "audition") || _held_in_carried(c, "audition"))
      throw ConstraintViolation(V::unsupportedElement, "연결된 <audition>(오디션) 발견: 지원하지 않는다");
  if (!allow_existing_markers) {
    for (const xmlNode* c : candidates) {
      for (const xmlNode* m = c->children; m; m = m->next) {
        if (core::is_element(m, "marker") || core::is_element(m, "chapter-marker"))
          throw ConstraintViolation(V::existingMarkers, "기존 <" + std::string(core::node_name(m)) +
                                                            "> 발견 (clip 직계): 덮어쓰기 방지를 위해 지원하지 않습니다");
      }
    }
  }
  if (candidates.empty()) throw ConstraintViolation(V::noClipsInSpine, "spine에 클립이 없습니다");

  std::vector<ClipEntry> entries;
  entries.reserve(candidates.size());
  EntryBuilder builder(st);
  for (xmlNode* c : candidates) entries.push_back(builder.build(c));
  _check_neighbours(entries, gaps);
  return entries;
}

}  // namespace quillomark::fcpxml_injector
