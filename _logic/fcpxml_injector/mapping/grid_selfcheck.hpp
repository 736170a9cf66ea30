#pragma once
// The last look at a finished timeline before it is saved: every title
// the primary storyline holds judged against the sequence frame grid (its
// duration) and, with its parent clip's conform scaling, the frame grid of
// the timeline and the measured start-offset grid (its offset). The check
// reads every frame duration from the document itself with a time reader
// of its own, never the run's sequence frame, so a fault in the path that
// built the document cannot hide itself. It never changes the tree.
#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/rational.hpp"

namespace quillomark::fcpxml_injector {

// One title found off its grid.
struct GridViolation {
  std::string axis;                  // "dur" or "off"
  std::int64_t idx = 0;              // the title's ordinal among the checked titles, from 1
  std::optional<std::string> value;  // its raw duration or offset; absent: the attribute is
  double frames = 0.0;               // the quantity found not whole, rounded to 4 decimals
};

// The first title the check counted as off its grid, for the run's line
// (never for the report document, which holds no names): its ordinal, its
// name as written, where it shows on the timeline from tcStart (none where
// a time on the way cannot be read) and what was off ("dur", "off" or
// both, "dur+off").
struct FirstFinding {
  std::int64_t idx = 0;
  std::optional<std::string> name;
  std::optional<core::Rational> place;
  std::string axes;
};

// What the check found; counts, frame durations and raw attribute values
// only (no names, texts or paths).
struct GridReport {
  std::int64_t titles = 0;
  std::int64_t dur_bad = 0;
  std::int64_t off_bad = 0;
  // "no-sequence", "unknown" (the sequence's frame duration cannot be
  // resolved), or the sequence frame reduced, "num/den" ("1/60", "1/1").
  std::string seq_fd;
  std::vector<GridViolation> violations;  // the first 20, in check order
  std::int64_t struct_bad = 0;            // asset clips holding an asset clip that holds a lane child
  std::optional<FirstFinding> first;      // set whenever dur_bad or off_bad is

  // dur_bad and off_bad both 0.
  bool passed() const { return dur_bad == 0 && off_bad == 0; }
};

// The report as a document object, keys in the order above; the caller
// appends "mode".
core::Json grid_report_json(const GridReport& report);

// The run's one line for the report: "[selfcheck] titles=… dur_bad=…
// off_bad=… seq_fd=… PASS", or "… FAIL" followed by the first title it
// counted, so the user can find it: " (첫 위반: #<ordinal> '<name>',
// 타임라인 12.345s, off)", the name escaped as every quoted input is, left
// out when the title has none, and so is the place where it cannot be told.
std::string selfcheck_line(const GridReport& report);

namespace detail {

// Checks every title the project's storyline holds (core::project_sequence
// and its spine), in document order: each element of that spine's subtree
// (the spine first) is a parent, and its direct titles are checked where
// they show. A parent's offset is read where it stands on the timeline,
// carried up through every item that holds it (a title on the video or
// audio a compound clip wraps, or inside a connected item, is judged at
// its place on the timeline, with its own parent's start, source frame and
// conform). A gap's title is placed on the timeline as a clip's is (gap
// offset + title offset - gap start) and judged by that place alone: a gap
// has no source grid. On a parent without conform scaling whose start lies
// between the sequence's frames (media at its hour, 3600 s, in 29.97p) a
// title is read in the parent's own time, as the editor plays it and as
// markers are placed there (OwnTime): frame n of that time is the start
// plus whole frames, so a title is on a frame when its offset is a whole
// number of frames past the start. Times are read by the grid check's own
// grammar (core grid_check: "N/Ds" or whole seconds, blanks and trailing s
// dropped, absent as 0); a time it cannot read, or a division by a zero
// frame duration, throws and no report is made.
GridReport selfcheck_grid(const xmlNode* root);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
