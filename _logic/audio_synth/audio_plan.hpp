#pragma once
// The audio plan of a dropped timeline: which media plays where, read from
// the FCPXML, or the reason why one ffmpeg mix cannot reproduce it (the
// helper application then falls back to the editor's own audio export).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/rational.hpp"

namespace quillomark::audio_synth {

// A structure the one-run mix does not reproduce; what() is the reason the
// fallback answer carries.
class ComplexTimelineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One audible clip. Times are exact seconds.
struct TimelineClip {
  std::string name;      // the element's name, "?" without one
  std::string src_path;  // the media file
  core::Rational tl_offset;
  core::Rational src_start;
  core::Rational duration;  // > 0
  std::string role;         // lower-case main audio role ("dialogue")
};

struct TimelineAudioPlan {
  std::vector<TimelineClip> clips;  // timeline order
  core::Rational total_duration;    // end of the latest element that counts
};

// The element names that count as connected audio.
inline constexpr std::string_view AUDIO_TAGS[] = {"asset-clip", "audio"};

// Reads the whole document (its own declaration decides the encoding) and
// gives the plan of the project's storyline. Throws ComplexTimelineError
// for a structure the mix does not reproduce; core::XmlParseError for a
// document that is not XML and core::UnreadableTime, naming the element and
// attribute, for a time it cannot read.
TimelineAudioPlan parse_fcpxml(std::string_view xml_data, bool dialogue_only = false);

namespace detail {
// A time attribute (absent, "" and "0s" are 0; every trailing s dropped;
// "N/D" or an exact decimal).
core::Rational t2f(const std::optional<std::string>& text);
// The file path of a media URL: scheme, host, query and fragment dropped,
// percent-escapes decoded to their bytes. Text without a scheme is a path
// already and stays as it is.
std::string src_path_from_url(std::string_view url);
}  // namespace detail

}  // namespace quillomark::audio_synth
