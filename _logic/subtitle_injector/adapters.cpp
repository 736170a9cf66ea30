#include "subtitle_injector/adapters.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/json.hpp"
#include "core/json_truth.hpp"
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
    if (r.count == 0)
      ++skipped;
    else if (r.count > 1)
      ++splits;
    total_count += r.count;
  }
  if (skipped) log_line(st, "", std::string(labels.skipped) + std::to_string(skipped) + "개");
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

const Labels SEGMENT_LABELS{"[INFO] 매칭 실패한 segment: ", "[INFO] 분할 주입된 segment: ",
                            " (asset-clip 경계 가로지름)"};
const Labels EVENT_LABELS{"[INFO] 매칭 실패한 event: ", "[INFO] 분할 주입된 event: ", ""};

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
