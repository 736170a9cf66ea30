#include "fcpxml_injector/timeline/piece_runs.hpp"

#include <string>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/quantisers.hpp"

namespace quillomark::fcpxml_injector {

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

  for (std::size_t j = 1; j < run.size(); ++j) {
    const auto time_at = [&](SrcFrames f) { return written + Rational((f - first).count()) * frame; };
    const SrcFrames split = asked[j].start;
    // Each side keeps at least a frame: the piece before begins at its own
    // (already placed) split, the piece after ends where it was asked to.
    const SrcFrames lowest = run[j - 1].range.start + SrcFrames(1);
    const SrcFrames highest = asked[j].end - SrcFrames(1);
    std::optional<SrcFrames> chosen;
    for (Frames d = 0; d <= MAX_SPLIT_MOVE.count() && !chosen; ++d)
      // Later first on a tie: the frame asked to end the piece before
      // stays in it.
      for (const SrcFrames f : {split + SrcFrames(d), split - SrcFrames(d)})
        if (!chosen && f >= lowest && f <= highest && grid->holds(time_at(f))) chosen = f;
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
  return out;
}

}  // namespace quillomark::fcpxml_injector
