#include "subtitle_injector/placement.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "boundary_rules/boundary_rules.hpp"
#include "core/numbers.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/injector_time.hpp"
#include "subtitle_injector/spine_cleanup.hpp"
#include "subtitle_injector/title_builder.hpp"

namespace quillomark::subtitle_injector {

namespace {

const char* const ZERO_FRAME = "frameDuration 이 0 이하 - 프레임 격자 계산 불가";


// How many source frames make one step of a conform-scaled host's grid
// (the grid rules' own arithmetic), for frame durations that allow one.
Rational _conform_ratio(const Rational& src_fd, const Rational& seq_fd) {
  if (src_fd.sign() <= 0 || seq_fd.sign() <= 0) throw InjectorFailure::value_error(ZERO_FRAME);
  if (boundary_rules::nominal_rate(seq_fd).is_zero())
    throw InjectorFailure::value_error("sequence frameDuration 이 2초를 넘음 - 프레임레이트 비율 계산 불가");
  return boundary_rules::conform_step_frames(src_fd, seq_fd);
}

std::string _py_bool(const std::optional<bool>& b) {
  if (!b) return "None";
  return *b ? "True" : "False";
}

// The conform state handed to the grid rules: boundary_active, else
// conform_scaled, else false.
bool _active(const SpineIndexEntry& e) {
  return e.boundary_active.value_or(e.conform_scaled.value_or(false));
}

xmlNode* _first_trailing_child(const xmlNode* host) {
  for (xmlNode* n = host->children; n; n = n->next)
    if (detail::follows_connected_items(n)) return n;
  return nullptr;
}

// Inserts the title after the host's connected items and ahead of its
// trailing children. A new title never changes where those begin, so a run
// finds each host's insertion point once.
xmlNode* _insert_title(PlacementRun* run, xmlNode* host, core::XmlNodePtr title) {
  xmlNode* anchor = nullptr;
  if (run) {
    auto it = run->anchors.find(host);
    if (it == run->anchors.end()) it = run->anchors.emplace(host, _first_trailing_child(host)).first;
    anchor = it->second;
  } else {
    anchor = _first_trailing_child(host);
  }
  return anchor ? core::insert_before(anchor, std::move(title)) : core::append_child(host, std::move(title));
}

// The piece's offset on its host's source time axis.
Rational _title_offset(const InjectorState& st, const SpineIndexEntry& e, const Rational& cur,
                       const Rational& seq_fd) {
  const Rational progress_in_parent = cur - e.tl_start;
  // Toward zero: a start a hair before its host gives 0 quanta, not -1.
  const Rational n_quanta = core::trunc(progress_in_parent / SUBTITLE_TIME_QUANTUM);
  const Rational progress_quantized = n_quanta * SUBTITLE_TIME_QUANTUM;
  Rational title_offset = e.src_start + progress_quantized;
  const Rational title_offset_in_seq = title_offset - e.src_start;
  const bool scaled = e.conform_scaled.value_or(false);

  if (scaled) {
    // The grid counts from source time 0, not from the clip's start.
    const Rational align_fd = _conform_ratio(e.src_frame_duration, seq_fd) * e.src_frame_duration;
    Rational abs = detail::align_to_frame_floor(e.src_start + title_offset_in_seq, align_fd, 0);
    if (abs < e.src_start) abs += align_fd;
    title_offset = abs;
  } else {
    const Rational tl_desired = e.tl_start + title_offset_in_seq;
    const Rational tl_snapped = detail::align_to_frame_floor(tl_desired, seq_fd, 0);
    Rational delta_aligned = tl_snapped - e.tl_start;
    if (delta_aligned.sign() < 0) delta_aligned = 0;
    title_offset = e.src_start + delta_aligned;
  }

  const std::optional<Rational> measured =
      boundary_rules::snap_offset(e.src_start + title_offset_in_seq, e.src_start, e.tl_start,
                                  seq_fd, e.src_frame_duration, _active(e));
  if (measured) return *measured;

  if (!scaled) {
    // Whole ticks of the sequence timescale as the document writes it.
    const Rational tb = !st.SEQ_RAW_TIMESCALE.is_zero() ? st.SEQ_RAW_TIMESCALE : seq_fd.den();
    const Rational ticks = title_offset * Rational(tb);
    if (!ticks.is_integer()) title_offset = core::round_half_even(ticks) / tb;
  }
  return title_offset;
}

// Diagnostic only: reports a title start off the frame grid.
void _grid_check(const InjectorState& st, const SpineIndexEntry& e, const Rational& title_offset,
                 const Rational& seq_fd) {
  const Rational delta = title_offset - e.src_start;
  Rational tl_pos;
  Rational grid_q;
  if (e.conform_scaled.value_or(false)) {
    const Rational g_r = _conform_ratio(e.src_frame_duration, seq_fd);
    tl_pos = e.tl_start + (delta / e.src_frame_duration) * seq_fd;
    grid_q = title_offset / (g_r * e.src_frame_duration);
  } else {
    tl_pos = e.tl_start + delta;
    grid_q = tl_pos / seq_fd;
  }
  const std::optional<bool> measured_valid = boundary_rules::valid_offset(
      title_offset, e.src_start, e.tl_start, seq_fd, e.src_frame_duration, _active(e));
  if (measured_valid) grid_q = *measured_valid ? Rational(0) : Rational(1, 2);
  if (grid_q.is_integer()) return;
  log_line(st, "[grid] ",
           "VIOLATION tl_pos=" + tl_pos.to_string() + " (q=" + core::format_fixed(grid_q.to_double(), 4) +
               ") offset=" + title_offset.to_string() + " parent.tl_start=" + e.tl_start.to_string() +
               " conform=" + _py_bool(e.conform_scaled));
}

std::string _secs(const Rational& r, int decimals) { return core::format_fixed(r.to_double(), decimals); }

}  // namespace

Rational detail::align_to_frame_floor(const Rational& value, const Rational& frame_dur, const Rational& origin) {
  const Rational delta = value - origin;
  if (delta.sign() <= 0) return origin;
  if (frame_dur.sign() <= 0) throw InjectorFailure::value_error(ZERO_FRAME);
  return origin + core::floor(delta / frame_dur) * frame_dur;
}

Rational detail::title_timeline_start(const SpineIndexEntry& host, const Rational& offset,
                               const Rational& timeline_frame_duration) {
  const Rational delta = offset - host.src_start;
  if (host.conform_scaled.value_or(false) && host.src_frame_duration.sign() > 0)
    return host.tl_start + (delta / host.src_frame_duration) * timeline_frame_duration;
  return host.tl_start + delta;
}

PlacementResult detail::inject_one_segment_split(InjectorState& st, const SpineIndex& spine_index,
                                          std::string_view effect_ref,
                                          const std::vector<std::string>& lines,
                                          const Rational& seg_start, const Rational& seg_end,
                                          long long counter_start,
                                          const Rational& timeline_frame_duration, bool merge_mode,
                                          PlacementRun* run) {
  const Rational& seq_fd = timeline_frame_duration;
  // Nothing can be floored to frames of no length.
  if (seq_fd.sign() <= 0) throw InjectorFailure::value_error(ZERO_FRAME);
  PlacementResult res{0, counter_start};
  Rational cur = seg_start;
  const Rational loop_end = seg_end - SPLIT_EPSILON;

  while (cur < loop_end) {
    const SpineIndexEntry* entry = detail::find_clip_at(spine_index, cur);
    if (!entry) {
      // Over a gap or past the last clip: no title, no message.
      const SpineIndexEntry* next = detail::find_next_clip_after(spine_index, cur);
      if (!next || next->tl_start >= seg_end) break;
      cur = next->tl_start;
      continue;
    }
    const SpineIndexEntry& e = *entry;
    // A merged title may run on over the next clips, but never past the end
    // of the storyline: the sequence ends there.
    const Rational& storyline_end = spine_index.end_max().back();
    const Rational sub_end =
        merge_mode ? std::min(seg_end, storyline_end) : (e.tl_end < seg_end ? e.tl_end : seg_end);
    const Rational sub_dur_raw = sub_end - cur;
    if (sub_dur_raw < SPLIT_EPSILON) {
      cur = e.tl_end;
      continue;
    }

    // The grid check comes before the length tests, so a piece dropped
    // below may already have reported its start.
    const Rational title_offset = _title_offset(st, e, cur, seq_fd);
    _grid_check(st, e, title_offset, seq_fd);

    // Floored from the raw length: a title whose start was lowered also ends earlier.
    Rational title_duration = detail::align_to_frame_floor(sub_dur_raw, seq_fd, 0);
    if (title_duration < MIN_TITLE_DURATION) {
      log_line(st, "[DIAG.optG] ",
               "piece dur=" + _secs(title_duration, 4) + "s < 0.1s SKIP (seg=[" + _secs(seg_start, 3) +
                   ", " + _secs(seg_end, 3) + "])");
      cur = e.tl_end;
      continue;
    }
    const Rational parent_src_end = e.src_start + e.duration;
    if (!merge_mode && title_offset + title_duration > parent_src_end) {
      title_duration = detail::align_to_frame_floor(parent_src_end - title_offset, seq_fd, 0);
      if (title_duration < MIN_TITLE_DURATION) {
        log_line(st, "[DIAG.optG] ", "post-parent-clip dur=" + _secs(title_duration, 4) + "s < 0.1s SKIP");
        cur = e.tl_end;
        continue;
      }
    }

    res.counter += 1;
    // A host whose source starts at 0 gets its offset on the sequence's
    // denominator, as the editor writes it; others are written reduced.
    const Rational offset_denom =
        e.src_start.is_zero() ? core::lcm(seq_fd.den(), title_offset.den()) : Rational(0);
    core::XmlNodePtr title = detail::make_title(st, e.ac->doc, effect_ref, lines, title_offset, title_duration,
                                         offset_denom, seq_fd.den(), res.counter);
    xmlNode* placed = _insert_title(run, e.ac, std::move(title));
    if (run) run->placed.push_back(PlacedTitle{placed, entry, title_offset, title_duration});
    res.count += 1;

    if (merge_mode) break;
    cur = e.tl_end;
  }
  return res;
}

LaneTrimResult detail::end_titles_before_next(InjectorState& st, PlacementRun& run,
                                       const Rational& timeline_frame_duration) {
  LaneTrimResult res;
  struct Item {
    PlacedTitle* t;
    Rational start;
  };
  std::vector<Item> items;
  items.reserve(run.placed.size());
  for (auto& p : run.placed)
    items.push_back({&p, detail::title_timeline_start(*p.host, p.offset, timeline_frame_duration)});
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.start < b.start; });

  Item* last = nullptr;  // the latest kept title, which is the only one that can reach `next`
  for (auto& next : items) {
    if (last && last->start + last->t->duration > next.start) {
      const Rational dur = detail::align_to_frame_floor(next.start - last->start, timeline_frame_duration, 0);
      if (dur < MIN_TITLE_DURATION) {
        log_line(st, "[DIAG.optG] ", "overlap-trim dur=" + _secs(dur, 4) + "s < 0.1s SKIP");
        core::set_element_tail(last->t->title, std::nullopt);
        core::remove_node(last->t->title);
        last->t->title = nullptr;
        res.removed += 1;
      } else {
        last->t->duration = dur;
        core::set_attr(last->t->title, "duration",
                       detail::format_on_denom(dur, timeline_frame_duration.den()));
        res.shortened += 1;
      }
    }
    last = &next;
  }
  if (res.removed) std::erase_if(run.placed, [](const PlacedTitle& p) { return p.title == nullptr; });
  return res;
}

}  // namespace quillomark::subtitle_injector
