#pragma once
// Writing subtitles into a parsed FCPXML (inject_into_tree, also called
// in-process by the timeline injector) and the file-level run of the
// command line (inject_subtitles).
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/adapters.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

// The source FCPXML is not an existing regular file.
struct SourceNotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The subtitles of one injection. `events` wins over `transcript_data` when
// both are given; the event list is either records or mappings.
struct SubtitleInput {
  std::optional<std::vector<EventRecord>> event_records;  // `events` as records
  const core::Json* event_dicts = nullptr;                // `events` as mappings (a JSON array)
  const core::Json* transcript_data = nullptr;  // an events or transcript document; null JSON = absent

  static SubtitleInput records(std::vector<EventRecord> events) {
    SubtitleInput in;
    in.event_records = std::move(events);
    return in;
  }
  static SubtitleInput dicts(const core::Json& events) {
    SubtitleInput in;
    in.event_dicts = &events;
    return in;
  }
  static SubtitleInput document(const core::Json& data) {
    SubtitleInput in;
    in.transcript_data = &data;
    return in;
  }
};

struct InjectOptions {
  AdapterOptions adapter;             // time origin, lane overlap clean-up
  AdapterStats* stats = nullptr;      // filled by the adapter that ran
};

// Writes the subtitles into the tree below `root` (edited in place) and
// returns the number of titles written. The steps run in a fixed order:
// lane, argument check, inherited style, effect, spine, frame-rate report,
// style report, removal of earlier subtitles, dispatch to an adapter. Every
// failure reaches the caller; nothing is rolled back. `clip_name` is never
// used. Throws std::invalid_argument for value failures ("events 또는
// transcript_data 중 하나는 필수", the spine, effect, format and time
// failures), InjectorTypeError for inputs of the wrong kind.
long long inject_into_tree(InjectorState& st, xmlNode* root, std::string_view clip_name,
                           const SubtitleInput& input, const InjectOptions& opts = {});

// The timeline injector's form: a list of subtitle event records (anything
// with start, end and lines), with the process-wide state.
template <class Event>
long long inject_into_tree(xmlNode* root, std::string_view clip_name, const std::vector<Event>& events) {
  return inject_into_tree(default_state(), root, clip_name,
                          SubtitleInput::records(to_event_records(events)));
}

// The command line's file-level run: reads `source_xml`, injects, creates
// the output's folders and writes the result atomically (so an output equal
// to the source is safe and a failed run leaves any old file intact), then
// prints "[OK] 저장: <output>". Times count from the sequence's tcStart;
// titles on the lane never overlap; a run whose every usable subtitle lies
// outside the clips' span (before the first, after the last) fails instead
// of writing a timeline without them.
// Throws SourceNotFound ("source XML 없음: <path>"), the failures of
// inject_into_tree, core::XmlParseError, std::runtime_error on write errors
// and for a source that references entities of its own DTD (the written
// <!DOCTYPE fcpxml> could not declare them).
long long inject_subtitles(InjectorState& st, const std::filesystem::path& source_xml,
                           std::string_view clip_name, const std::filesystem::path& output,
                           const SubtitleInput& input);

// The sequence's tcStart (0 when the document has no sequence or no tcStart).
Rational _sequence_tc_start(const xmlNode* root);

}  // namespace quillomark::subtitle_injector
