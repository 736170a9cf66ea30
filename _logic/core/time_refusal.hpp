#pragma once
// Naming the time a run could not read. The time readers (fcp_time) throw
// without knowing where a text stood; a tool that meets such a failure
// reads its source again and names the first time attribute that fails
// the same way, with its element and why: "<asset-clip name='intro'>
// offset='0/0s' (분모가 0)". Every tool refuses such a time as bad input
// in the same words, each with its own tag and exit code.
#include <libxml/tree.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/rational.hpp"

namespace quillomark::core {

// The words every refusal of such a time starts with.
inline constexpr std::string_view UNREADABLE_TIME = "시간 값을 읽을 수 없다: ";

// A time of a document refused as bad input, named: what() is the whole
// message, UNREADABLE_TIME + where.
class UnreadableTime : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Whether `failure` is one a reading of a document's time throws: a zero
// denominator (DivisionByZero), a text its grammar does not read or a
// value it cannot hold (TimeTextError, but for an absent text), a time
// more than a frame count holds (TimeTooLarge).
bool is_time_reading_failure(const std::exception& failure);

// How a tool reads one time text, throwing as its reading throws; empty:
// as the failure's grammar reads it (parse_time_seconds), a zero
// denominator by any grammar, a time more than a frame count holds by the
// timeline grammar counted in the failure's frame.
using TimeReader = std::function<void(std::string_view text)>;

// Where under `root` a time lies that explains `failure`: the time
// attributes (offset, start, duration, tcStart, frameDuration, audioStart,
// audioDuration, posterOffset) read again in document order, the first
// that fails the same way named with its element and why, each text quoted
// with its controls escaped. A time more than a frame count holds in a
// frame so short that a frame count cannot hold a day names the format's
// frameDuration instead. nullopt when `failure` is no such failure, or no
// attribute fails so (it came from elsewhere).
std::optional<std::string> unreadable_time_in(const xmlNode* root, const std::exception& failure,
                                              const TimeReader& read = {});

// The refusal of `attribute` of `element`, whose reading threw `failure`
// (a reader that knows where it reads): UNREADABLE_TIME + "<tag name='…'>
// attribute='value' (why)". nullopt when `failure` is no time reading's.
std::optional<std::string> unreadable_time_at(const xmlNode* element, std::string_view attribute,
                                              const std::exception& failure);

// Runs `read` on `attribute` of `element`; a failure of the reading leaves
// as the UnreadableTime that names them, anything else as it is.
template <class Read>
decltype(auto) read_time_attribute(const xmlNode* element, std::string_view attribute, Read&& read) {
  try {
    return std::forward<Read>(read)();
  } catch (const std::exception& failure) {
    if (auto refusal = unreadable_time_at(element, attribute, failure)) throw UnreadableTime(*refusal);
    throw;
  }
}

// The same, the document read again from `source` as the user gave it (a
// run may by then have taken the element that holds the time out of its
// tree), as the refusal's whole message: UNREADABLE_TIME + where. nullopt
// when the source no longer reads, or as above.
std::optional<std::string> unreadable_time_refusal(const std::filesystem::path& source, const std::exception& failure,
                                                   const TimeReader& read = {});

// What a run's `failure` says of a time of `source` it could not read, as
// the refusal's whole message: an UnreadableTime's own (its reader knew
// where it read), else unreadable_time_refusal's. nullopt for any other
// failure.
std::optional<std::string> time_refusal_of(const std::filesystem::path& source, const std::exception& failure);

// Runs `step`, which reads the timeline parsed from `source`. A time it
// could not read, which the time readers throw without knowing where it
// stood, leaves as the tool's own refusal, `refuse(message)` (its failure
// type, with its tag and exit code) of time_refusal_of's message; the
// source is read again to find it, as the user gave it, since by then the
// run may have taken the element that holds it out of the tree. Anything
// else passes as it is.
template <class Refuse, class Step>
decltype(auto) refuse_unreadable_times(const std::filesystem::path& source, Refuse&& refuse, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& failure) {
    if (auto message = time_refusal_of(source, failure)) throw std::forward<Refuse>(refuse)(*message);
    throw;
  }
}

// The refusal of `attribute` of `element` for `why`: UNREADABLE_TIME +
// "<tag name='…'> attribute='value' (why)", the value quoted as every
// refusal of a time quotes it.
std::string unreadable_time_refusal_at(const xmlNode* element, std::string_view attribute, std::string_view why);

// Why a frame of `frame` seconds (a sequence's) counts no timeline: one
// longer than a day ("프레임이 너무 길다") shows a picture a day, which no
// format the editor exports declares; a clip of any length lies inside
// one. nullopt for any other frame.
std::optional<std::string_view> frame_too_long(const Rational& frame);

// The same for a frame a reader counts times in (frame_num / timebase
// seconds, the terms as written): also one so short that a frame count
// cannot hold a day of it ("프레임이 너무 짧다").
std::optional<std::string_view> frame_unfit_for_counts(const Rational& frame_num, const Rational& timebase);

}  // namespace quillomark::core
