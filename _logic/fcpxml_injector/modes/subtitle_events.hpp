#pragma once
// Subtitle events from the subtitles document of a run: the transcript
// split under the chosen preset, or the segments the user confirmed in the
// review (a document with "presplit" true), which keep their times and only
// get their line breaks anew.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "fcpxml_injector/modes/injector_args.hpp"
#include "subtitle_splitter/subtitle_splitter.hpp"

namespace quillomark::fcpxml_injector {

using subtitle_splitter::SubtitleEvent;
using subtitle_splitter::SubtitlePolicy;

// The policy of --subtitle-preset with --subtitle-max-chars and
// --subtitle-max-lines replacing their fields where given (no range check
// here). An unknown preset, or a policy the splitter cannot work with, is
// the splitter's value error.
SubtitlePolicy subtitle_policy(const InjectorArgs& args);

struct SubtitleEvents {
  std::vector<SubtitleEvent> events;
  std::string split_mode;  // "presplit", "word_matching" or "baseline_only"
};

// The events of a subtitles document (a JSON object): the reviewed
// segments one to one when its "presplit" counts as true, otherwise the
// transcript split by the splitter. The splitter's failures pass through.
SubtitleEvents build_subtitle_events(const core::Json& document, const SubtitlePolicy& policy);

// build_subtitle_events of the document at `path` under the run's policy.
// The failures a user can act on (a file that cannot be read or is no
// regular file, text that is no JSON, a value the splitter refuses, a
// missing key) become InjectorError: `refusal` followed by their message.
// A document whose top level is no object, and a value of the wrong kind
// inside it, are unexpected failures (std::runtime_error, the splitter's).
SubtitleEvents read_subtitle_events(const std::filesystem::path& path, const InjectorArgs& args,
                                    std::string_view refusal);

namespace detail {

// One event per reviewed segment of `document`'s "segments", in document
// order: the text trimmed (an empty one skips the segment), start and end
// read as numbers or texts holding one (a missing key counts as 0.0; a
// value that is no finite number skips the segment), a segment whose end is
// not after its start skipped, and the display lines of the text under the
// policy. Nothing is sorted, merged or split. A "segments" value that is
// not a list, or an item that is not an object, is std::runtime_error.
std::vector<SubtitleEvent> events_from_presplit(const core::Json& document, const SubtitlePolicy& policy);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
