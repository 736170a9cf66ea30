#include "fcpxml_injector/timeline/piece_runs.hpp"

#include <limits>
#include <string>

#include "core/log.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/quantisers.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The line of a piece asked as `asked` that its two splits, landing on one
// join at `join`, leave without a frame.
void _say_gone(const RunState& st, const ClipEntry& entry, const SrcRange& asked, SrcFrames join) {
  core::write_line(
      st.log, "",
      "[cut][warn] 두 분할이 한 이음점(원본 " + seq_frame_seconds_text(st, source_to_timeline_frame(entry, join)) +
          ")에 놓여 그 사이 조각(원본 " + seq_frame_seconds_text(st, source_to_timeline_frame(entry, asked.start)) +
          "~" + seq_frame_seconds_text(st, source_to_timeline_frame(entry, asked.end)) +
          ")은 만들지 않음: 그 구간은 이웃 조각이 이어서 한 번 재생");
}

}  // namespace

std::vector<RunPiece> tile_run(const RunState& st, const ClipEntry& entry, const std::vector<SrcRange>& asked) {
  std::vector<RunPiece> run;
  run.reserve(asked.size());
  for (const SrcRange& r : asked) run.push_back({r});
  if (run.size() < 2) return run;
  const auto grid =
      detail::clip_start_grid(st, entry.kind, core::get_attr(entry.elem, "ref").value_or(""),
                              detail::conform_inactive(core::first_child_element(entry.elem, "conform-rate")));
  if (!grid) return run;

  const Rational& frame = st.frame.duration();
  // The piece before the split: where its quantiser wrote its start, and
  // its first frame. The frames count on from there.
  Rational written = grid->onto(Rational(asked.front().start.count()) * frame);
  SrcFrames first = asked.front().start;
  const SrcFrames end = asked.back().end;
  // Whether the grids share a time within MAX_SPLIT_MOVE of every frame:
  // the frames the count holds recur every `period` frames.
  const Rational period = (frame / grid->step).den();
  const bool dense = period <= Rational(2 * MAX_SPLIT_MOVE.count() + 1);

  for (std::size_t j = 1; j < run.size(); ++j) {
    const auto time_at = [&](SrcFrames f) { return written + Rational((f - first).count()) * frame; };
    const SrcFrames split = asked[j].start;
    // Each side keeps at least a frame: the piece before begins at its own
    // (already placed) split, the piece after ends where it was asked to.
    const SrcFrames lowest = run[j - 1].range.start + SrcFrames(1);
    const SrcFrames highest = asked[j].end - SrcFrames(1);
    const auto nearest = [&](SrcFrames low, SrcFrames high) {
      std::optional<SrcFrames> found;
      for (Frames d = 0; d <= MAX_SPLIT_MOVE.count() && !found; ++d)
        // Later first on a tie: the frame asked to end the piece before
        // stays in it.
        for (const SrcFrames f : {split + SrcFrames(d), split - SrcFrames(d)})
          if (!found && f >= low && f <= high && grid->holds(time_at(f))) found = f;
      return found;
    };
    std::optional<SrcFrames> chosen = nearest(lowest, highest);
    if (!chosen && dense) {
      // The nearest shared time lies where a piece would have no frame
      // left: at the split before (it landed on the same point), or at
      // or past where the piece after ends. The two splits make one join
      // there and the piece between them goes; the frames it was asked
      // for play in its neighbours, once. (Where the grids meet more
      // rarely, a time the count holds near a split is only where it
      // began, and the split stays as below.)
      if (const auto shared =
              nearest(SrcFrames(std::numeric_limits<Frames>::min()), SrcFrames(std::numeric_limits<Frames>::max()))) {
        const SrcFrames previous = run[j - 1].range.start;
        if (*shared <= previous) {
          run[j - 1].range.end = previous;
          run[j].range.start = previous;
          run[j].start = std::move(run[j - 1].start);
          run[j - 1].start = std::nullopt;
          continue;
        }
        // At or past the run's end the join is the end: the piece before
        // keeps the run's last frame and every piece after it goes.
        if (*shared >= end) {
          run[j - 1].range.end = end;
          for (std::size_t k = j; k < run.size(); ++k) run[k] = {{end, end}};
          break;
        }
        chosen = shared;
      }
    }
    const SrcFrames at = chosen.value_or(split);
    run[j - 1].range.end = at;
    run[j].range.start = at;
    if (chosen) run[j].start = time_at(at);
    // A split the grids share no time near stays, and its piece starts
    // where its quantiser puts it, as a piece of its own would.
    written = chosen ? time_at(at) : grid->onto(Rational(at.count()) * frame);
    first = at;
  }
  return run;
}

bool continues(const AskedPiece& before, const AskedPiece& after) {
  return after.entry == before.entry && after.range.start == before.range.end;
}

std::vector<RunPiece> tile_runs(const RunState& st, const std::vector<AskedPiece>& asked) {
  std::vector<RunPiece> out;
  out.reserve(asked.size());
  for (std::size_t a = 0; a < asked.size();) {
    std::size_t b = a + 1;
    while (b < asked.size() && continues(asked[b - 1], asked[b])) ++b;
    std::vector<SrcRange> run;
    for (std::size_t k = a; k < b; ++k) run.push_back(asked[k].range);
    for (RunPiece& piece : tile_run(st, *asked[a].entry, run)) out.push_back(std::move(piece));
    a = b;
  }
  for (std::size_t k = 0; k < out.size(); ++k)
    if (out[k].range.empty()) _say_gone(st, *asked[k].entry, asked[k].range, out[k].range.start);
  return out;
}

}  // namespace quillomark::fcpxml_injector
