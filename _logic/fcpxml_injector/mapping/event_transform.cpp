#include "fcpxml_injector/mapping/event_transform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "fcpxml_injector/mapping/diagnostics.hpp"
#include "fcpxml_injector/mapping/range_index.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

// Event times become exact on this denominator limit, whatever the rate.
constexpr std::int64_t EVENT_DENOMINATOR_LIMIT = 30000;
// Shorter parts of an event are dropped: a tenth of a second of text is
// not readable.
constexpr double MIN_PIECE_SEC = 0.1;
// Parts whose end and start lie within a microsecond join into one: the
// times went through float seconds and a frame grid, so two parts cut at
// the same boundary need not compare equal, and no real gap is that short.
constexpr double ABUT_EPS = 0.000001;
constexpr std::size_t SPLIT_SAMPLES = 10;  // split cases listed
constexpr std::size_t DROP_SAMPLES = 5;    // drop cases listed
constexpr std::size_t SAMPLE_TEXT_CAP = 40;

// How far into its row a start may lie and still count as at its head: the
// transcription's start may trail the voice by a few frames.
constexpr double SNAP_HEAD_EPS = 0.15;
// The largest pull: more would show a subtitle well before its speech.
constexpr double SNAP_THRESH = 0.6;
// Pulls of a millisecond or less are not made: no frame grid shows them,
// and they would only add [snap] lines.
constexpr double SNAP_MIN_PULL = 0.001;
// A start this much before a row's head still lies in that row: the head
// and the start come from different float sums of the same exact time.
constexpr double ROW_EPS = 0.000001;

using Span = SecondsRange;

// A part of an event on a row, for the split listing.
struct Overlap {
  std::size_t row;
  double orig_start, orig_end;  // the row
  double ov_start, ov_end;      // the part, original timeline
};

struct SplitSample {
  std::size_t ev_idx;
  Span orig;
  std::string text;
  std::vector<Overlap> chunks;
  std::vector<Span> pieces;
};

struct DropSample {
  std::size_t ev_idx;
  Span orig;
  std::string text;
};

std::string _n(std::size_t v) { return std::to_string(v); }

// The event's text for a sample: its lines joined, cut to 40 characters.
std::string _sample_text(const SubtitleEvent& ev) {
  if (ev.lines.empty()) return "<no text>";
  return core::cp_prefix(core::join(ev.lines, " / "), SAMPLE_TEXT_CAP);
}

void _list_mapping(const RunState& st, const std::vector<CutMappingRow>& mapping) {
  const std::size_t n = mapping.size();
  diag_line(st, "[DIAG.mapping] total=" + _n(n) + " chunks");
  auto row_line = [&](std::size_t i) {
    const CutMappingRow& r = mapping[i];
    diag_line(st, "[DIAG.mapping] #" + _n(i) + ": orig=[" + secs3(r.orig_start) + ", " + secs3(r.orig_end) +
                      "] new=" + secs3(r.new_start) + " dur=" + secs3(r.orig_end - r.orig_start));
  };
  // The head and the tail; a short list shows some rows twice.
  for (std::size_t i = 0; i < std::min<std::size_t>(5, n); ++i) row_line(i);
  if (n > 8) diag_line(st, "[DIAG.mapping] ... (" + _n(n - 8) + " chunks skipped) ...");
  for (std::size_t i = n > 3 ? n - 3 : 0; i < n; ++i) row_line(i);
}

std::string _piece_list(const std::vector<Span>& pieces, std::size_t except) {
  std::string out = "[";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i == except) continue;
    if (out.size() > 1) out += ", ";
    out += "(" + _n(i) + ", " + core::format_float(pieces[i].start) + ", " + core::format_float(pieces[i].end) + ")";
  }
  return out + "]";
}

// The longest piece, stretched over the pieces that join it without a gap.
Span _keep_biggest(const RunState& st, std::size_t ev_idx, const std::vector<Span>& pieces) {
  std::size_t big = 0;
  for (std::size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i].end - pieces[i].start > pieces[big].end - pieces[big].start) big = i;
  const Span b = pieces[big];
  diag_line(st, "[DIAG.optF] ev#" + _n(ev_idx) + " biggest piece#" + _n(big) + " [" + secs3(b.start) + ", " +
                    secs3(b.end) + "] dur=" + secs3(b.end - b.start) + "s, dropped " + _n(pieces.size() - 1) +
                    " short pieces: " + _piece_list(pieces, big));
  std::size_t lo = big, hi = big;
  while (lo > 0 && std::fabs(pieces[lo - 1].end - pieces[lo].start) < ABUT_EPS) --lo;
  while (hi + 1 < pieces.size() && std::fabs(pieces[hi].end - pieces[hi + 1].start) < ABUT_EPS) ++hi;
  if (lo == big && hi == big) return b;
  const Span grown{pieces[lo].start, pieces[hi].end};
  diag_line(st, "[optFext] ev#" + _n(ev_idx) + " 확장 [" + secs3(b.start) + "," + secs3(b.end) + "] -> [" +
                    secs3(grown.start) + "," + secs3(grown.end) + "] (앞 " + _n(big - lo) + " / 뒤 " + _n(hi - big) +
                    " 흡수)");
  return grown;
}

void _list_samples(const RunState& st, std::size_t split_count, const std::vector<SplitSample>& splits,
                   std::size_t drop_count, const std::vector<DropSample>& drops) {
  diag_line(st, "[DIAG.split] " + _n(split_count) + " split cases (showing first " + _n(splits.size()) + "):");
  for (const SplitSample& s : splits) {
    diag_line(st, "[DIAG.split] ev#" + _n(s.ev_idx) + " orig=[" + secs3(s.orig.start) + ", " + secs3(s.orig.end) +
                      "] dur=" + secs3(s.orig.end - s.orig.start) + " text='[len=" + _n(core::cp_len(s.text)) + "]'");
    for (const Overlap& o : s.chunks)
      diag_line(st, "[DIAG.split]   overlap chunk#" + _n(o.row) + " chunk=[" + secs3(o.orig_start) + ", " +
                        secs3(o.orig_end) + "] ov=[" + secs3(o.ov_start) + ", " + secs3(o.ov_end) +
                        "] ov_dur=" + secs3(o.ov_end - o.ov_start));
    for (const Span& p : s.pieces)
      diag_line(st, "[DIAG.split]   piece new=[" + secs3(p.start) + ", " + secs3(p.end) +
                        "] new_dur=" + secs3(p.end - p.start));
  }
  if (drops.empty()) return;
  diag_line(st, "[DIAG.drop] " + _n(drop_count) + " drop cases (showing first " + _n(drops.size()) + "):");
  for (const DropSample& d : drops)
    diag_line(st, "[DIAG.drop] ev#" + _n(d.ev_idx) + " orig=[" + secs3(d.orig.start) + ", " + secs3(d.orig.end) +
                      "] text='[len=" + _n(core::cp_len(d.text)) + "]'");
}

}  // namespace

std::vector<SubtitleEvent> transform_subtitle_events_for_silence_cut(const RunState& st,
                                                                     const std::vector<SubtitleEvent>& events,
                                                                     const std::vector<CutMappingRow>& mapping) {
  _list_mapping(st, mapping);
  const RangeIndex<Rational> rows = ranges_of<Rational>(
      mapping, [](const CutMappingRow& r) { return r.orig_start; }, [](const CutMappingRow& r) { return r.orig_end; });

  std::vector<SubtitleEvent> result;
  std::size_t split_count = 0, drop_count = 0;
  std::vector<SplitSample> splits;
  std::vector<DropSample> drops;
  std::vector<Span> pieces;
  std::vector<Overlap> chunks;
  for (std::size_t ev_idx = 0; ev_idx < events.size(); ++ev_idx) {
    const SubtitleEvent& ev = events[ev_idx];
    const Rational s = core::limit_denominator(ev.start, EVENT_DENOMINATOR_LIMIT);
    const Rational e = core::limit_denominator(ev.end, EVENT_DENOMINATOR_LIMIT);
    if (e <= s) continue;
    pieces.clear();
    chunks.clear();
    rows.for_each_overlapping(s, e, [&](std::size_t r) {
      const CutMappingRow& row = mapping[r];
      const Rational& ov_s = std::max(s, row.orig_start);
      const Rational& ov_e = std::min(e, row.orig_end);
      if (row.kind == CutRowKind::inter_voice) {
        diag_line(st, "[DIAG.optE] ev#" + _n(ev_idx) + " chunk#" + _n(r) + " kind=inter_voice ov=[" + secs3(ov_s) +
                          ", " + secs3(ov_e) + "] SKIP");
        return;
      }
      const double dur = (ov_e - ov_s).to_double();
      if (dur < MIN_PIECE_SEC) {
        diag_line(st, "[DIAG.optC] ev#" + _n(ev_idx) + " chunk#" + _n(r) + " piece dur=" + core::format_fixed(dur, 4) +
                          "s < 0.1s SKIP");
        return;
      }
      pieces.push_back({(row.new_start + (ov_s - row.orig_start)).to_double(),
                        (row.new_start + (ov_e - row.orig_start)).to_double()});
      chunks.push_back({r, row.orig_start.to_double(), row.orig_end.to_double(), ov_s.to_double(), ov_e.to_double()});
    });

    const Span orig{s.to_double(), e.to_double()};
    if (pieces.empty()) {
      ++drop_count;
      if (drops.size() < DROP_SAMPLES) drops.push_back({ev_idx, orig, _sample_text(ev)});
      continue;
    }
    Span kept = pieces.front();
    if (pieces.size() > 1) {
      ++split_count;
      if (splits.size() < SPLIT_SAMPLES) splits.push_back({ev_idx, orig, _sample_text(ev), chunks, pieces});
      kept = _keep_biggest(st, ev_idx, pieces);
    }
    SubtitleEvent out = ev;
    out.start = kept.start;
    out.end = kept.end;
    result.push_back(std::move(out));
  }

  _list_samples(st, split_count, splits, drop_count, drops);
  snap_subtitle_starts_after_cuts(st, result, mapping);
  diag_line(st, "[unified.subtitle] 시간 변환: 입력 " + _n(events.size()) + "개 → 출력 " + _n(result.size()) +
                    "개 (drop=" + _n(drop_count) + " silence 영역, split=" + _n(split_count) + " silence cross)");
  return result;
}

int snap_subtitle_starts_after_cuts(const RunState& st, std::vector<SubtitleEvent>& result,
                                    const std::vector<CutMappingRow>& mapping) {
  // The cut table: each row's head on the cut timeline, and where the walk
  // back over voice-only rows that begins at the row ends: at the head of
  // the first row of the run when that row follows a cut, else nowhere.
  struct RunHead {
    bool found = false;
    double head = 0.0;
  };
  const std::size_t n = mapping.size();
  std::vector<double> heads(n);
  std::vector<RunHead> walk(n);
  for (std::size_t i = 0; i < n; ++i) {
    const CutMappingRow& row = mapping[i];
    heads[i] = row.new_start.to_double();
    const bool follows_cut = i == 0 ? row.orig_start.sign() > 0 : (row.orig_start - mapping[i - 1].orig_end).sign() > 0;
    if (row.kind != CutRowKind::inter_voice)
      walk[i] = {};
    else if (follows_cut)
      walk[i] = {true, heads[i]};
    else
      walk[i] = i > 0 ? walk[i - 1] : RunHead{};
  }
  const FirstAbove<double> first_head_after(heads);

  std::vector<std::size_t> order(result.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return result[a].start < result[b].start; });

  int snapped = 0;
  for (std::size_t j = 0; j < order.size(); ++j) {
    SubtitleEvent& ev = result[order[j]];
    const double prev_end = j == 0 ? 0.0 : result[order[j - 1]].end;
    // The row of the start: the last row whose head is at or before it.
    const std::size_t after = first_head_after(ev.start + ROW_EPS);
    if (after <= 1) continue;  // no row, or the first row
    const std::size_t row = after - 1;
    if (ev.start - heads[row] > SNAP_HEAD_EPS) continue;
    const RunHead& run = walk[row - 1];
    if (!run.found) continue;
    const double pull_to = std::max({run.head, ev.start - SNAP_THRESH, prev_end});
    if (!(pull_to < ev.start - SNAP_MIN_PULL)) continue;
    diag_line(st, "[snap] 자막 시작 당김 " + secs3(ev.start) + " -> " + secs3(pull_to) +
                      " (run_head=" + secs3(run.head) + ", prev_end=" + secs3(prev_end) + ")");
    ev.start = pull_to;
    ++snapped;
  }
  if (snapped > 0) diag_line(st, "[snap] 컷 직후 자막 스냅: " + std::to_string(snapped) + "개 적용");
  return snapped;
}

}  // namespace quillomark::fcpxml_injector::detail
