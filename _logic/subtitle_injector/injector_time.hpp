#pragma once
// The injector's time toolkit: FCPXML time strings to exact rationals and
// back, document seconds to rationals, and the frame durations of formats
// and of the sequence.
#include <optional>
#include <string>
#include <string_view>

#include "core/rational.hpp"
#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

using core::Rational;

// Tolerance of the clip lookups and of segment splitting (1 microsecond).
inline const Rational SPLIT_EPSILON{1, SPLIT_EPSILON_DEN};

// "0s", "" and none read as 0; otherwise "N/Ds" or "Ns" from the first
// character, digits being any Unicode decimal digits, one trailing line
// feed tolerated. Throws a value error (InjectorFailure)
// ("FCP 시간 표기 파싱 실패: " + text), core::DivisionByZero for "N/0s".
namespace detail {
Rational parse_fcp_time(std::optional<std::string_view> time_str);
}  // namespace detail

// Reduced time text: "0s", "3s", "1001/30000s", "-1/2s".
namespace detail {
std::string format_fcp_fraction(const Rational& value);
}  // namespace detail

// Time text on lcm(target_denom, value's denominator), never rounded:
// 1/7 on 30000 gives "30000/210000s"; 0 (or a target of 0) gives "0s".
namespace detail {
std::string format_on_denom(const Rational& value, const Rational& target_denom);
}  // namespace detail

// "N/Ds" at the start of the text (anything after the s ignored), reduced.
// Throws a value error (InjectorFailure) ("frameDuration 파싱 실패: " + text),
// core::DivisionByZero for a zero denominator.
namespace detail {
Rational parse_frame_duration_fraction(std::string_view frame_duration);
}  // namespace detail

// The closest rational with denominator <= INPUT_FLOAT_DENOM_LIMIT to the
// exact binary value of the double (a tie goes to the last convergent).
// Throws a value error (InjectorFailure) for NaN and infinities.
namespace detail {
Rational float_to_fraction(double value);
}  // namespace detail

// A format's frame duration (reduced) and the denominator exactly as the
// document writes it (0 when nothing was found).
struct FrameDurationPair {
  std::optional<Rational> frame_duration;
  Rational raw_denom = 0;
};

// Lookups made once per injection over the whole document, so no clip
// needs a document-wide search of its own.
struct DocIndex {
  // The sequence whose frame the titles are placed on: the project's own
  // (core::project_sequence), never a compound clip's in the resources.
  xmlNode* sequence = nullptr;
  // Every id of the document, the first element in document order winning
  // (ids are unique in a valid document).
  core::IdIndex ids;

  static DocIndex build(const xmlNode* root);
  // The element of that id when it is a `format` / a `media`, else null.
  xmlNode* find_format(std::string_view id) const;
  xmlNode* find_media(std::string_view id) const;
};

namespace detail {
FrameDurationPair get_format_frame_duration_with_denom(const DocIndex& index,
                                                        std::string_view format_id);
FrameDurationPair get_format_frame_duration_with_denom(const xmlNode* root,
                                                        std::string_view format_id);
std::optional<Rational> get_format_frame_duration(const DocIndex& index,
                                                   std::string_view format_id);
std::optional<Rational> get_format_frame_duration(const xmlNode* root,
                                                   std::string_view format_id);
}  // namespace detail

// The sequence frame duration; sets st.SEQ_RAW_TIMESCALE. Without a usable
// sequence format: a warning line, 1001/30000 and a timescale of 30000. A
// frameDuration of another form throws (the timescale keeps its value), and
// one longer than a day is core::UnreadableTime naming it.
namespace detail {
Rational get_sequence_frame_duration(InjectorState& st, const DocIndex& index);
Rational get_sequence_frame_duration(InjectorState& st, const xmlNode* root);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
