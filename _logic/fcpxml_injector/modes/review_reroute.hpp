#pragma once
// The review reroute. In the subtitle review the user may delete whole
// stretches of the recording (the removed ranges of the reviewed subtitles
// document). A run asked only for subtitles would ignore them, so such a
// run becomes a unified run that cuts: the sequence minus the removed
// ranges is written beside the output as a silence analysis whose every
// kept range carries subtitles, and the unified mode cuts to it and moves
// the subtitles onto the cut timeline.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "fcpxml_injector/modes/injector_args.hpp"
#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"

namespace quillomark::fcpxml_injector {

// The synthetic analysis, in the folder of --output-xml.
inline constexpr std::string_view REVIEW_SYNTHETIC_ANALYSIS = "_review_synthetic_analysis.json";

// When the run is wanted (see detail::needs_review_cut_synth) and the
// reviewed document holds removed ranges: validates the timeline (a
// violation answers with the wire line), creates the output's folder,
// writes the synthetic analysis there and rewrites the run's options to a
// unified cut with subtitles on that analysis, saying "[review.cut] ...".
// A reroute that cannot be done ends the run (InjectorError
// "재라우팅 실패(<reason>) ...") rather than writing a timeline that ignores
// the stretches the user deleted. Does nothing otherwise.
void run_review_reroute(RunContext& run);

// The review's deletions must reach the cut: a reviewed document whose
// "removed_ranges" is there but is no list of [start, end] entries (two
// finite numbers, or texts spelling them, with start < end) ends the run
// (InjectorError naming the entry) instead of being read as no deletion.
// A document that is absent, no regular file, unreadable or no object is
// left to the steps that read its subtitles.
void check_removed_ranges(const std::optional<std::filesystem::path>& subtitles_json);

namespace detail {

// A subtitle run, or a unified run with neither the silence cut nor cut
// markers asked for.
bool needs_review_cut_synth(const InjectorArgs& args);

// One piece of the sequence [0, total_sec) that survives the removal.
struct KeptRange : SecondsRange {
  long long whisper_segment_idx = 0;
};

// The sequence minus the removed ranges (sorted by start, then end;
// overlapping and touching ones merge), numbered from 0. May be empty.
std::vector<KeptRange> kept_ranges(double total_sec, std::vector<RemovedRange> removed);

// The synthetic analysis document of the kept ranges.
core::Json synthetic_analysis(const std::vector<KeptRange>& kept);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
