#pragma once
// The three shapes subtitles arrive in (transcript segments, the splitter's
// event mappings, event records handed over in memory), each turned into
// placements of one subtitle at a time, with counts of what could not be
// placed and what was split across clips.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

using core::Rational;

// One subtitle handed over in memory: the splitter's SubtitleEvent, or any
// record with these three fields (see to_event_records).
struct EventRecord {
  double start = 0.0;
  double end = 0.0;
  std::vector<std::string> lines;
};

// Records read by their fields start, end and lines, whatever their type.
template <class Event>
  requires requires(const Event& e) {
    static_cast<double>(e.start);
    static_cast<double>(e.end);
    e.lines.begin();
  }
std::vector<EventRecord> to_event_records(const std::vector<Event>& events) {
  std::vector<EventRecord> out;
  out.reserve(events.size());
  for (const auto& e : events)
    out.push_back(EventRecord{static_cast<double>(e.start), static_cast<double>(e.end),
                              std::vector<std::string>(e.lines.begin(), e.lines.end())});
  return out;
}

// How the adapters read times and finish a run. The defaults are the plain
// library behaviour the timeline injector relies on.
struct AdapterOptions {
  // Added to every subtitle time: document times count from the start of
  // the recording, the spine from the sequence's tcStart.
  Rational time_origin{0};
  // End each title no later than the next title on the lane starts.
  bool end_before_next = false;
};

// What an adapter saw, for callers that must tell "nothing to place" from
// "nothing could be placed".
struct AdapterStats {
  bool have_clips = false;
  // The span of the clips that have a length (of all clips when none has):
  // earliest tl_start and latest tl_end (when have_clips).
  Rational first_clip_start{0};
  Rational last_clip_end{0};
  Rational frame_duration{0};        // the sequence frame the titles were floored to (when have_clips)
  long long usable = 0;              // items with lines and end > start
  long long outside_clips = 0;       // of those, overlapping no clip that has a length
  long long titles = 0;              // titles left in the tree
  long long shortened = 0;           // titles ended early so the lane has no overlap
  long long removed = 0;             // titles dropped by that (under 0.1 s)
  // The titles that went above a card, by the lane each went to
  // (detail::lift_over_cards).
  std::map<Rational, long long> over_cards;
};

// "events" when data["events"] is a list, else "segments" when
// data["segments"] is a list; otherwise a value error (InjectorFailure)
// ("알 수 없는 입력 형식 - 'events' 또는 'segments' 키 필요").
namespace detail {
std::string detect_dict_input_format(const core::Json& data);
}  // namespace detail

// Each returns the number of titles written. `segments` / `events` must be
// JSON arrays of objects (a type error (InjectorFailure) otherwise, raised when the
// offending item is reached; earlier items keep their titles).
namespace detail {
long long inject_from_segments(InjectorState& st, xmlNode* spine, xmlNode* root, std::string_view effect_ref,
                               const core::Json& segments, const AdapterOptions& opts = {},
                               AdapterStats* stats = nullptr);
long long inject_from_event_dicts(InjectorState& st, xmlNode* spine, xmlNode* root, std::string_view effect_ref,
                                  const core::Json& events, const AdapterOptions& opts = {},
                                  AdapterStats* stats = nullptr);
long long inject_from_event_objects(InjectorState& st, xmlNode* spine, xmlNode* root, std::string_view effect_ref,
                                    const std::vector<EventRecord>& events, const AdapterOptions& opts = {},
                                    AdapterStats* stats = nullptr);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
