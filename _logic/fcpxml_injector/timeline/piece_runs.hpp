#pragma once
// Pieces of one clip that meet. A cut that keeps two stretches of a clip
// with nothing removed between them (every split of a confirmed cut, kept
// ranges of a silence cut that touch) makes pieces that each begin, in the
// clip's own time, where the one before ends. Where the clip's media runs
// at another rate than the sequence, a piece's start is written on the
// editor's clip-start grid, coarser than a frame; each start taken onto it
// on its own lands up to half a step from where the piece before ends, and
// a frame or two is shown and heard twice or skipped at the split.
//
// So a run of such pieces is counted on from its first piece's written
// start in whole sequence frames, and each split moves by at most
// MAX_SPLIT_MOVE frames onto the nearest time both that count and the
// grid hold: the piece after then begins exactly where the one before
// ends, picture and sound. Where the two share no time that near (always
// for media of the 1000 family in a sequence of the 1001 family, or the
// reverse; at some splits where they meet less often than every fifth
// frame), the split stays where it was asked, the piece after starts where its
// quantiser puts it, as a piece of its own would, and the count goes on
// from there. Its picture and its sound together then repeat or skip what
// the grid forces there, up to one grid step; they never part.
//
// Where the grids meet within MAX_SPLIT_MOVE of every frame, two splits
// closer than a grid step can both have only one such time near them (a
// split a frame or two after the one before, or before the run's end):
// they make one join there, and the piece between them is left with no
// frame and is not made. Each piece of the run still begins exactly
// where the one before ends, and the run plays every frame it was asked
// once, its last included.
#include <optional>
#include <vector>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// How far a split may move to land where the two grids meet, in frames.
inline constexpr SrcFrames MAX_SPLIT_MOVE{2};

// One piece of a run.
struct RunPiece {
  SrcRange range;  // its frames in the clip's own time, its split moved where it moved
  // Where it begins in the clip's own time, exactly, on the grid: the
  // piece before's start plus its length. None where it starts where the
  // quantiser puts it: the first piece of a run, a piece after a split the
  // grids share no time near, every piece of a clip without a start grid.
  std::optional<Rational> start = std::nullopt;
};

// The pieces of `entry` asked as `asked`: ranges of the clip's own time in
// placement order, none empty, each beginning where the one before ends.
// A move never leaves a piece without a frame, nor moves the run's first
// start or its end; only two splits that make one join leave the piece
// between them empty (its range ends where it starts, with no start of
// its own). A clip whose pieces start on sequence frames (same rate, a
// gap, a clip container) keeps its ranges. Says nothing.
std::vector<RunPiece> tile_run(const RunState& st, const ClipEntry& entry, const std::vector<SrcRange>& asked);

// One piece a cut asks of a storyline clip: its frames in the clip's own
// time, none empty.
struct AskedPiece {
  const ClipEntry* entry = nullptr;
  SrcRange range;
};

// Whether `after` continues `before`: a piece of the same clip beginning,
// in the clip's own time, where `before` ends, nothing removed between.
bool continues(const AskedPiece& before, const AskedPiece& after);

// The pieces a cut asks, in placement order, as it makes them: every run
// of pieces that continue each other (every split of a confirmed cut,
// kept ranges of a silence cut that touch) tiled as tile_run tiles it,
// every other piece as asked. One RunPiece per piece asked, in its order,
// a piece two splits left without a frame empty: the caller makes no clip
// of it. Each such piece is said in a "[cut][warn]" line with where its
// join and the stretch it was asked lie on the source timeline.
std::vector<RunPiece> tile_runs(const RunState& st, const std::vector<AskedPiece>& asked);

}  // namespace quillomark::fcpxml_injector
