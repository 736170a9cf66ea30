#pragma once
// The silence cut itself: the primary storyline rebuilt from the kept
// ranges of an analysis. Each segment becomes one piece of its clip, or
// one per clip when it crosses a clip boundary; the pieces are laid end to
// end from the sequence's tcStart in segment order and whatever lay
// between the segments is gone. The pieces carry the subtitle, review and
// cut markers; the old clips' overlays, captions and the editor's own
// markers follow the picture onto the pieces.
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/analysis_loading.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// What a cut did.
struct CutSummary {
  int subtitle = 0;  // subtitle markers placed
  int cut = 0;       // cut markers placed
  int clips = 0;     // pieces on the new storyline
  std::string kind;  // the entries' one kind, or "mixed"
  std::optional<int> review_markers;  // present once one was placed
  std::optional<int> overlays;        // present when overlays were lifted off the old clips
  std::optional<int> captions;        // caption pieces; present when captions were lifted
  std::optional<int> user_markers;    // present when the editor's markers were lifted
};

struct CutOptions {
  bool include_subtitles = false;  // subtitle markers where should_emit_subtitle allows
  bool emit_cut_markers = true;    // a cut marker where the silence after a segment earns one
  // Markers the user set on the source timeline (seconds, label), placed on
  // the piece that shows their frame; absent or empty: none.
  std::optional<std::vector<ReviewMarker>> review_markers = std::nullopt;
};

// Rebuilds `spine` in place from `analysis` (see above). Also removes the
// empty gaps of the spine, clamps the connected titles and sets the
// sequence's duration to the pieces' total. The entries' elements leave the
// tree and are freed: `clip_entries` must not be read afterwards.
// An analysis type outside the three throws before the tree is touched;
// so do a cut that would leave no piece at all (EmptyCutError
// "컷 후 spine 에 clip 없음": an empty project is never handed back) and a
// marker text XML cannot hold (require_xml_text).
// Empty `clip_entries` return the empty summary, kind "mixed", tree as it
// was.
CutSummary apply_auto_cut(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& clip_entries,
                          const Analysis& analysis, const CutOptions& options);

}  // namespace quillomark::fcpxml_injector
