#pragma once
// The splitter's top entry: transcript document in, finished subtitle
// events out, with the name of the timing mode that made them.
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

inline constexpr const char* MODE_WORD_MATCHING = "word_matching";
inline constexpr const char* MODE_BASELINE_ONLY = "baseline_only";

struct TranscriptSplit {
  std::vector<SubtitleEvent> events;
  std::string mode;  // "word_matching" or "baseline_only"
};

// Load, per-segment processing, same-text merge, limit enforcement and
// short-event rebalancing. Throws what the loader and the passes throw, and
// a value error (SplitterFailure) for a policy that validate_policy refuses.
TranscriptSplit split_transcript(const core::Json& transcript_data, const SubtitlePolicy& policy);

std::vector<SubtitleEvent> split_with_word_matching(const std::vector<Segment>& segments,
                                                    const std::vector<Word>& words,
                                                    const SubtitlePolicy& policy);

std::vector<SubtitleEvent> split_baseline_only(const std::vector<Segment>& segments,
                                               const SubtitlePolicy& policy);

// Joins neighbours showing the same text less than a second apart; writes
// one "[DIAG.optH] " line to standard error per merge.
namespace detail {
std::vector<SubtitleEvent> merge_adjacent_same_text(std::vector<SubtitleEvent> events);
}  // namespace detail

}  // namespace quillomark::subtitle_splitter
