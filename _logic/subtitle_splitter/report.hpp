#pragma once
// The command line's report of the policy and result, its sample listing of
// the first subtitles (control characters in their texts escaped), and the
// subtitle events document.
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "subtitle_splitter/policy.hpp"

namespace quillomark::subtitle_splitter {

// The report lines, each ending with "\n" (blank lines included).
std::string summary_text(const std::vector<SubtitleEvent>& events, const SubtitlePolicy& policy,
                         const std::string& mode, const std::string& preset);
std::string sample_text(const std::vector<SubtitleEvent>& events, long long count = 10);

// Write the texts above to standard output (buffered, not flushed per line).
void print_summary(const std::vector<SubtitleEvent>& events, const SubtitlePolicy& policy,
                   const std::string& mode, const std::string& preset);
void print_sample(const std::vector<SubtitleEvent>& events, long long count = 10);

// preset, mode, the policy's six fields in order, and every event's to_dict.
core::Json events_document(const std::string& preset, const std::string& mode,
                           const SubtitlePolicy& policy, const std::vector<SubtitleEvent>& events);

}  // namespace quillomark::subtitle_splitter
