#pragma once
// Writing subtitles into a parsed FCPXML (inject_into_tree, also called
// in-process by the timeline injector) and the file-level run of the
// command line (inject_subtitles).
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/adapters.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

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
// failure reaches the caller; nothing is rolled back. `st` is this
// injection's state. Throws a value error (InjectorFailure) for value failures ("events 또는
// transcript_data 중 하나는 필수", the spine, effect, format and time
// failures), a type error for inputs of the wrong kind.
long long inject_into_tree(InjectorState& st, xmlNode* root, const SubtitleInput& input,
                           const InjectOptions& opts = {});

// The timeline injector's form: a list of subtitle event records (anything
// with start, end and lines), with the caller's settings (the name format
// among them) and the template cache it keeps between injections. Nothing
// of one injection reaches the next.
template <class Event>
long long inject_into_tree(xmlNode* root, const std::vector<Event>& events, const InjectionSettings& settings,
                           TemplateCache& templates) {
  InjectorState st(templates, settings);
  return inject_into_tree(st, root, SubtitleInput::records(to_event_records(events)));
}

// The injection refused its input, as the command line refuses it with its
// "[ERROR] " line: a value it cannot work with (no spine, no title
// template, a time it cannot read...), or subtitles given of which not one
// became a title. what() is the reason. The failure in-process callers
// answer as a refusal; any other failure is a fault and passes as it is.
class InjectionRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the timeline injector asks of this library in its process: `events`
// (seconds from the start of the recording) written as titles into the
// tree below `root`, placed from the sequence's tcStart as the command line
// places them, named and logged by `settings` and styled from `templates`
// (a cache the caller keeps). Earlier subtitles make way; an empty list
// writes no title. Returns the number of titles written. Throws
// InjectionRefused, also when events were given and none could be placed
// (every one off the clips, or none long enough on the frame grid);
// nothing is rolled back.
long long inject_recording_events(xmlNode* root, const std::vector<EventRecord>& events,
                                  const InjectionSettings& settings, TemplateCache& templates);
template <class Event>
long long inject_recording_events(xmlNode* root, const std::vector<Event>& events, const InjectionSettings& settings,
                                  TemplateCache& templates) {
  return inject_recording_events(root, to_event_records(events), settings, templates);
}

// The command line's file-level run: reads `source_xml`, injects, creates
// the output's folders and writes the result atomically (so an output equal
// to the source is safe and a failed run leaves any old file intact), then
// prints "[OK] 저장: <output>". Times count from the sequence's tcStart;
// titles on the lane never overlap; a run with no clip to place titles on,
// or given subtitles of which none became a title (every one off the clips
// that have a length, or none long enough on the frame grid), fails
// instead of writing a timeline without them.
// Throws InjectorFailure (a missing source, "source XML 없음: <path>", or one
// that is no regular file), the failures of inject_into_tree,
// core::XmlParseError, core::XmlEntitiesRefused (a source that refers to
// entities it does not declare), core::XmlDeclarationsRefused (one with an
// internal subset, which the written <!DOCTYPE fcpxml> could not hold),
// std::runtime_error on write errors. The caller checks the output target (it may be the source);
// the file the write replaces is checked again against `inputs`.
long long inject_subtitles(InjectorState& st, const std::filesystem::path& source_xml,
                           const std::filesystem::path& output, const SubtitleInput& input,
                           const std::vector<std::filesystem::path>& inputs = {});

// The sequence's tcStart (0 when the document has no sequence or no tcStart).
namespace detail {
Rational sequence_tc_start(const xmlNode* root);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
