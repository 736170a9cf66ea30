#pragma once
// Clip starts on the editor's grids. A piece cut from a clip gets a new
// source start, known as a sequence frame; the editor takes a clip start
// only on a grid fixed by the source's frame, the sequence's frame and the
// clip's rate conform, and a start off it breaks the clip and the titles
// on it. Each quantiser writes its start as reduced "N/Ds" text (with the
// slash even for whole seconds), "0s" where it says so, and falls back to
// the sequence frame text when it cannot tell the source frame.
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// Whether an asset-clip's starts are taken with its rate conform
// inactive: its first conform-rate child (`conform`, nullptr without one)
// says scaleEnabled "0". Without one, or with any other value, the
// conform is active.
bool conform_inactive(const xmlNode* conform);

// An asset-clip piece starting `new_start_frames` sequence frames into its
// source; `conform_inactive` as conform_inactive() says it.
std::string quantize_asset_clip_start(const RunState& st, SrcFrames new_start_frames, std::string_view asset_ref,
                                      bool conform_inactive = false);

// An mc-clip piece: the start floored to whole frames of the multicam's
// source ("0/1s" for a start inside the first source frame).
std::string quantize_mc_clip_start(const RunState& st, SrcFrames new_start_frames, std::string_view mc_clip_ref);

// The grid a storyline piece's start is written on where its media runs
// at another rate than the sequence, and how the quantiser takes a time
// onto it.
struct ClipStartGrid {
  Rational step;        // seconds
  bool floors = false;  // an mc-clip's start goes down onto it; an asset-clip's to the nearest point, ties to even

  Rational onto(const Rational& t) const;
  bool holds(const Rational& t) const;
};

// The grid of an asset-clip or mc-clip piece cut from the clip `ref`
// names (`conform_inactive` as for the asset quantiser); nullopt where the
// quantisers write sequence frames (another kind, the sequence's own
// rate, a source frame they cannot tell). Says nothing.
std::optional<ClipStartGrid> clip_start_grid(const RunState& st, ClipKind kind, std::string_view ref,
                                             bool conform_inactive);

// The start text of an asset-clip or mc-clip piece that begins at the
// exact time `t` of the clip's own time rather than at a sequence frame
// (a piece that continues the one before it): `t` taken onto the clip's
// grid and written as the quantisers write, their line said as they say
// it; `t` as sequence frames where there is no grid.
std::string clip_start_at(const RunState& st, ClipKind kind, const Rational& t, std::string_view ref,
                          bool conform_inactive);

// The start grid of 60p sequences over 1001-series sources: 1001/6000 s for
// the 23.98 and 47.95 families, 1001/7500 s for the others (these only
// with the conform inactive); nullopt where it does not apply.
std::optional<Rational> h6_start_grid(const Rational& source_fd, const Rational& seq_fd, bool conform_inactive);

// The source frame duration of an asset-clip (its asset's format) or an
// mc-clip (its multicam's format), exact; nullopt for another element or
// when a lookup finds nothing or the frameDuration is not "N/Ds".
std::optional<Rational> get_parent_source_frame_duration(const RunState& st, const xmlNode* parent_clip);

}  // namespace quillomark::fcpxml_injector::detail
