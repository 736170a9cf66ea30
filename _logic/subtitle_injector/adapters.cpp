#include "subtitle_injector/adapters.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/json_truth.hpp"
#include "core/numbers.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "subtitle_injector/card_lanes.hpp"
#include "subtitle_injector/clip_index.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/injector_time.hpp"
#include "subtitle_injector/placement.hpp"
#include "subtitle_injector/time_spans.hpp"

namespace quillomark::subtitle_injector {

namespace {

// One item as the placement needs it.
struct Item {
  std::vector<std::string> lines;
  double start = 0.0;
  double end = 0.0;
};

struct Labels {
  const char* kind;     // "segment" or "event"
  const char* skipped;  // "[INFO] 매칭 실패한 <kind>: "
  const char* split;    // "[INFO] 분할 주입된 <kind>: "
  const char* split_suffix;
};

const core::Json& _require_array(const core::Json& v, const char* name) {
  if (!v.is_array()) throw InjectorFailure::type_error(std::string(name) + " 는 list 여야 함");
  return v;
}

const core::Json& _require_object(const core::Json& item, const char* kind, std::size_t i) {
  if (!item.is_object())
    throw InjectorFailure::type_error(std::string(kind) + "[" + std::to_string(i) + "] 가 dict 아님");
  return item;
}

// A number of seconds; absent reads as 0.0. Booleans are not numbers here.
double _seconds(const core::Json& item, const char* key, const char* kind, std::size_t i) {
  auto it = item.find(key);
  if (it == item.end()) return 0.0;
  if (!it->is_number())
    throw InjectorFailure::type_error(std::string(kind) + "[" + std::to_string(i) + "]." + key + " 가 숫자 아님");
  return it->get<double>();
}

// A text; absent reads as the empty text.
std::string _text(const core::Json& item, const char* key, const char* kind, std::size_t i) {
  auto it = item.find(key);
  if (it == item.end()) return "";
  if (!it->is_string())
    throw InjectorFailure::type_error(std::string(kind) + "[" + std::to_string(i) + "]." + key + " 가 문자열 아님");
  return it->get<std::string>();
}

Item _read_segment(const core::Json& seg, std::size_t i) {
  _require_object(seg, "segments", i);
  Item it;
  const std::string text = core::strip(_text(seg, "text", "segments", i));
  if (!text.empty()) it.lines.push_back(text);
  it.start = _seconds(seg, "start", "segments", i);
  it.end = _seconds(seg, "end", "segments", i);
  return it;
}

Item _read_event_dict(const core::Json& ev, std::size_t i) {
  _require_object(ev, "events", i);
  Item it;
  auto lines = ev.find("lines");
  if (lines == ev.end() || !core::json_truthy(*lines)) {
    const std::string text = core::strip(_text(ev, "text", "events", i));
    if (!text.empty()) it.lines.push_back(text);
  } else {
    // Taken as given: the lines are neither trimmed, split nor checked,
    // but a title can only carry texts.
    if (!lines->is_array())
      throw InjectorFailure::type_error("events[" + std::to_string(i) + "].lines 가 list 아님");
    for (const auto& line : *lines) {
      if (!line.is_string())
        throw InjectorFailure::type_error("events[" + std::to_string(i) + "].lines 항목이 문자열 아님");
      it.lines.push_back(line.get<std::string>());
    }
  }
  it.start = _seconds(ev, "start", "events", i);
  it.end = _seconds(ev, "end", "events", i);
  return it;
}

// The clips a title can stand on (those with a length), in timeline
// order: whether a subtitle overlaps any of them is one search. Zero-length
// clips between others hold no title and do not count.
SpanReach _clip_spans(const SpineIndex& index) {
  SpanReach spans;
  for (const auto& e : index)
    if (e.tl_end > e.tl_start) spans.add({e.tl_start, e.tl_end});  // the index is sorted by tl_start
  return spans;
}

// How many of the items no title was placed for are named, each on a line
// of its own; the rest are counted.
constexpr std::size_t UNPLACED_NAMED = 20;

// An item no title was placed for: its place in the input (from 1), its
// times as given, the length of its text.
struct Unplaced {
  std::size_t number;
  double start;
  double end;
  std::size_t length;
  Rational seg_start;  // in sequence time
  Rational seg_end;
};

// Why an item over [start, end) of the sequence got no title, from what
// the storyline holds there: an item that takes no titles (a synchronised
// or compound clip, named, with what to do), an empty gap, nothing at all,
// or clips on which no piece was long enough.
std::string _why_unplaced(const xmlNode* spine, const Rational& start, const Rational& end) {
  bool on_clip = false;
  bool on_gap = false;
  for (const xmlNode* child : core::child_elements(spine)) {
    if (core::get_attr(child, "lane")) continue;
    Rational from;
    Rational to;
    try {
      from = detail::parse_fcp_time(core::get_attr(child, "offset").value_or("0s"));
      to = from + detail::parse_fcp_time(core::get_attr(child, "duration").value_or("0s"));
    } catch (const std::exception&) {
      continue;  // no time to tell where it stands
    }
    if (!(from < end && start < to)) continue;
    const std::string_view tag = core::node_name(child);
    if (detail::is_subtitle_carrying_clip(child)) {
      on_clip = true;
    } else if (tag == "gap") {
      on_gap = true;
    } else {
      const auto name = core::get_attr(child, "name");
      const std::string named = name ? " " + core::quoted_text(*name) : "";
      const std::string what = tag == "sync-clip"  ? "동기화 클립(sync-clip)" + named
                               : tag == "ref-clip" ? "복합 클립(ref-clip)" + named
                                                   : "<" + core::escape_controls(tag) + ">" + named;
      if (tag == "sync-clip" || tag == "ref-clip")
        return "자막을 받지 않는 " + what +
               " 위 — 편집기에서 그 클립을 골라 클립 ▸ 클립 항목 분리(Break Apart Clip Items)로 풀고 다시 내보낼 것";
      return "자막을 받지 않는 " + what + " 위";
    }
  }
  if (on_clip) return "클립 위에서 프레임 격자에 0.1s 이상 남은 조각이 없음";
  if (on_gap) return "빈 갭 위 (갭에는 자막을 붙이지 않음)";
  return "타임라인의 클립 범위 밖";
}

// The lines that name the items no title was placed for, after the line
// that counts them: each by its place in the input and its times (its text
// only by length), and why.
void _name_unplaced(const InjectorState& st, const xmlNode* spine, std::string_view kind,
                    const std::vector<Unplaced>& unplaced, long long count) {
  for (const Unplaced& u : unplaced)
    log_line(st, "[INFO] ",
             "  " + std::string(kind) + " #" + std::to_string(u.number) + " (" + core::format_fixed(u.start, 3) + "s~" +
                 core::format_fixed(u.end, 3) + "s, [len=" + std::to_string(u.length) +
                 "]): " + _why_unplaced(spine, u.seg_start, u.seg_end));
  if (count > static_cast<long long>(unplaced.size()))
    log_line(st, "[INFO] ", "  … 외 " + std::to_string(count - static_cast<long long>(unplaced.size())) + "개");
}

long long _run(InjectorState& st, xmlNode* spine, xmlNode* root, std::string_view effect_ref,
               std::size_t n_items, const std::function<Item(std::size_t)>& read_item,
               bool merge_mode, const Labels& labels, const AdapterOptions& opts,
               AdapterStats* stats_out) {
  AdapterStats stats;
  const DocIndex doc = DocIndex::build(root);
  const SpineIndex spine_index = detail::build_asset_clip_index(st, spine, doc);
  if (spine_index.empty()) {
    log_line(st, "[WARN] ", "asset-clip / mc-clip 없음. 자막 주입 안 함");
    if (stats_out) *stats_out = stats;
    return 0;
  }
  stats.have_clips = true;
  const SpanReach spans = _clip_spans(spine_index);
  stats.first_clip_start = spine_index[0].tl_start;
  stats.last_clip_end = spine_index[0].tl_end;
  for (const auto& e : spine_index)
    if (e.tl_end > stats.last_clip_end) stats.last_clip_end = e.tl_end;
  if (!spans.empty()) {
    stats.first_clip_start = spans.first_start();
    stats.last_clip_end = spans.last_end();
  }
  const Rational seq_fd = detail::get_sequence_frame_duration(st, doc);
  stats.frame_duration = seq_fd;

  long long total_count = 0;
  long long counter = 0;
  long long skipped = 0;
  long long splits = 0;
  std::vector<Unplaced> unplaced;
  PlacementRun run;
  for (std::size_t i = 0; i < n_items; ++i) {
    const Item item = read_item(i);
    const Rational seg_start = detail::float_to_fraction(item.start) + opts.time_origin;
    const Rational seg_end = detail::float_to_fraction(item.end) + opts.time_origin;
    if (item.lines.empty() || seg_end <= seg_start) continue;
    ++stats.usable;
    if (!spans.overlaps(seg_start, seg_end)) ++stats.outside_clips;
    const PlacementResult r = detail::inject_one_segment_split(st, spine_index, effect_ref, item.lines,
                                                        seg_start, seg_end, counter, seq_fd,
                                                        merge_mode, &run);
    counter = r.counter;
    if (r.count == 0) {
      ++skipped;
      if (unplaced.size() < UNPLACED_NAMED) {
        std::size_t length = item.lines.size() - 1;
        for (const std::string& line : item.lines) length += core::cp_len(line);
        unplaced.push_back({i + 1, item.start, item.end, length, seg_start, seg_end});
      }
    } else if (r.count > 1) ++splits;
    total_count += r.count;
  }
  if (skipped) {
    log_line(st, "", std::string(labels.skipped) + std::to_string(skipped) + "개");
    _name_unplaced(st, spine, labels.kind, unplaced, skipped);
  }
  if (splits)
    log_line(st, "", std::string(labels.split) + std::to_string(splits) + "개" + labels.split_suffix);

  if (opts.end_before_next) {
    const LaneTrimResult trim = detail::end_titles_before_next(st, run, seq_fd);
    stats.shortened = trim.shortened;
    stats.removed = trim.removed;
    total_count -= trim.removed;
    if (trim.shortened || trim.removed)
      log_line(st, "[INFO] ",
               "lane 겹침 방지: title " + std::to_string(trim.shortened) + "개 끝 당김, " +
                   std::to_string(trim.removed) + "개 제거 (0.1s 미만)");
  }
  // Where the titles now stand: a title over a card goes above it.
  stats.over_cards = detail::lift_over_cards(st, spine, run, seq_fd);
  stats.titles = total_count;
  if (stats_out) *stats_out = stats;
  return total_count;
}

const Labels SEGMENT_LABELS{
    "segment", "[INFO] 매칭 실패한 segment: ", "[INFO] 분할 주입된 segment: ", " (asset-clip 경계 가로지름)"};
const Labels EVENT_LABELS{"event", "[INFO] 매칭 실패한 event: ", "[INFO] 분할 주입된 event: ", ""};

}  // namespace

std::string detail::detect_dict_input_format(const core::Json& data) {
  if (!data.is_object()) throw InjectorFailure::type_error("transcript_data 는 dict 여야 함");
  if (auto it = data.find("events"); it != data.end() && it->is_array()) return "events";
  if (auto it = data.find("segments"); it != data.end() && it->is_array()) return "segments";
  throw InjectorFailure::value_error("알 수 없는 입력 형식 - 'events' 또는 'segments' 키 필요");
}

long long detail::inject_from_segments(InjectorState& st, xmlNode* spine, xmlNode* root,
                                std::string_view effect_ref, const core::Json& segments,
                                const AdapterOptions& opts, AdapterStats* stats) {
  _require_array(segments, "segments");
  return _run(
      st, spine, root, effect_ref, segments.size(),
      [&](std::size_t i) { return _read_segment(segments[i], i); }, false, SEGMENT_LABELS, opts,
      stats);
}

long long detail::inject_from_event_dicts(InjectorState& st, xmlNode* spine, xmlNode* root,
                                   std::string_view effect_ref, const core::Json& events,
                                   const AdapterOptions& opts, AdapterStats* stats) {
  _require_array(events, "events");
  return _run(
      st, spine, root, effect_ref, events.size(),
      [&](std::size_t i) { return _read_event_dict(events[i], i); }, true, EVENT_LABELS, opts,
      stats);
}

long long detail::inject_from_event_objects(InjectorState& st, xmlNode* spine, xmlNode* root,
                                     std::string_view effect_ref,
                                     const std::vector<EventRecord>& events,
                                     const AdapterOptions& opts, AdapterStats* stats) {
  return _run(
      st, spine, root, effect_ref, events.size(),
      [&](std::size_t i) { return Item{events[i].lines, events[i].start, events[i].end}; }, true,
      EVENT_LABELS, opts, stats);
}

}  // namespace quillomark::subtitle_injector
