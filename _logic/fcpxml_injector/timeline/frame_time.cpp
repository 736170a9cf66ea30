/*
 * Converts between time texts, seconds, sequence frames and exact fractions for the timeline core.
 * set_timebase_from_root must run first: it indexes the document and takes the sequence frame from
 * its format's frameDuration, which the frame-based conversions then multiply or divide by.
 * require_readable_sequence_frame checks that same attribute on its own and throws when it cannot
 * serve. The detail helpers read attributes as exact fractions and write times back as frame
 * counts where they land on whole frames, else as reduced fractions.
 */
#include "fcpxml_injector/timeline/frame_time.hpp"

#include <cmath>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "core/time_refusal.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The sequence frame a frameDuration text declares, or nullopt to leave the
// frame as it is: one final s, then "N/D" or a whole number of seconds,
// every term a whole number above 0. The terms are kept as written.
std::optional<SequenceFrame> _frame_of(std::string_view text) {
  // Without a final 's', including the empty text, the frame is left as it was.
  if (text.empty() || text.back() != 's') return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - 1);
  // A slash selects the fraction form: "1001/30000s" gives frame_num 1001 and timebase 30000,
  // unreduced; a term at or below zero rejects the text.
  if (body.find('/') != std::string_view::npos) {
    const auto terms = core::parse_fraction_terms(body);
    if (!terms || terms->num.sign() <= 0 || terms->den.sign() <= 0) return std::nullopt;
    return SequenceFrame(terms->num, terms->den);
  }
  // Otherwise whole seconds: "2s" gives 2/1.
  auto seconds = core::parse_int_text(body);
  if (!seconds || seconds->sign() <= 0) return std::nullopt;
  return SequenceFrame(*seconds, Rational(1));
}

}  // namespace

void set_timebase_from_root(RunState& st, xmlNode* root) {
  st.root = root;
  // The index is rebuilt before format_of reads it; with no sequence, no format or an unaccepted
  // frameDuration, st.frame keeps its previous value.
  st.index = DocumentIndex::build(root);
  if (!st.index.sequence) return;
  const xmlNode* format = st.index.format_of(st.index.sequence);
  if (!format) return;
  if (auto frame = _frame_of(core::get_attr(format, "frameDuration").value_or(""))) st.frame = *frame;
}

void require_readable_sequence_frame(const RunState& st) {
  const xmlNode* format = st.index.format_of(st.index.sequence);
  const std::optional<std::string> text = format ? core::get_attr(format, "frameDuration") : std::nullopt;
  // An absent frameDuration is not checked; an empty one is an invalid frame duration, not an
  // unreadable time.
  if (!text) return;
  if (text->empty())
    throw ConstraintViolation(ViolationCode::invalidFrameDuration, detail::unreadable_frame_detail(*text));
  const auto refuse = [&](std::string_view why) {
    throw core::UnreadableTime(core::unreadable_time_refusal_at(format, "frameDuration", why));
  };
  // Even a frame _frame_of accepts is refused when frame_unfit_for_counts finds it unusable for
  // frame counts.
  if (const std::optional<SequenceFrame> frame = _frame_of(*text)) {
    if (const auto unfit = core::frame_unfit_for_counts(frame->frame_num(), frame->timebase())) refuse(*unfit);
    return;
  }
  // Otherwise the text is parsed as a general time only to choose the refusal: UnreadableTime
  // where unreadable_time_at gives one, too long for a positive frame frame_too_long rejects, else
  // invalid frame duration.
  Rational declared;
  try {
    declared = core::parse_time(*text, core::TimeGrammar::timeline);
  } catch (const std::exception& failure) {
    if (auto refusal = core::unreadable_time_at(format, "frameDuration", failure)) throw core::UnreadableTime(*refusal);
    throw;
  }
  if (declared.sign() > 0)
    if (const auto too_long = core::frame_too_long(declared)) refuse(*too_long);
  throw ConstraintViolation(ViolationCode::invalidFrameDuration, detail::unreadable_frame_detail(*text));
}

namespace detail {

std::string unreadable_frame_detail(std::string_view text) {
  return "frameDuration " + core::quoted_text(text) + " 이 0 보다 긴 프레임 길이로 읽히지 않는다";
}

}  // namespace detail

Frames sec_to_frames(const RunState& st, double sec) {
  // NaN is refused first; frame_count_of does the conversion.
  if (std::isnan(sec)) throw std::invalid_argument("cannot convert float NaN to integer");
  const auto too_large = [&](const std::string& message) {
    return core::TimeTooLarge(message, st.frame.frame_num(), st.frame.timebase());
  };
  // A frame whose terms overflow a double cannot give a count.
  if (!std::isfinite(st.frame.timebase_double()) || !std::isfinite(st.frame.frame_num_double()))
    throw too_large("sequence frame too large for a float");
  const auto count = core::frame_count_of(sec, st.frame.frame_num_double(), st.frame.timebase_double());
  if (count) return static_cast<Frames>(*count);
  // Why not, in the words the failure has always had.
  const double q = sec * st.frame.timebase_double() / st.frame.frame_num_double();
  if (std::isnan(q)) throw std::invalid_argument("cannot convert float NaN to integer");
  if (std::isinf(q)) throw too_large("cannot convert float infinity to integer");
  throw too_large("time too large for a frame count: " + core::format_float(sec) + " s");
}

std::string frames_to_fcp_time(const RunState& st, Frames frames) {
  return core::format_frames(Rational(frames), st.frame.frame_num(), st.frame.timebase(), core::ZeroForm::bare);
}

std::string seq_frame_seconds_text(const RunState& st, SeqFrames f) {
  return core::seconds_text(Rational(f.count()) * st.frame.duration());
}

double frames_to_sec(const RunState& st, Frames frames) {
  // Exact until the final to_double: 3 frames at 1001/30000 give 3003/30000 = 0.1001 s.
  return (Rational(frames) * st.frame.frame_num() / st.frame.timebase()).to_double();
}

double fcp_time_to_sec(std::optional<std::string_view> text) {
  return core::parse_time_seconds(text, core::TimeGrammar::timeline);
}

Frames fcp_time_to_frames(const RunState& st, std::optional<std::string_view> text) {
  return sec_to_frames(st, fcp_time_to_sec(text));
}

namespace detail {

Rational fcp_time_to_fraction(std::optional<std::string_view> text) {
  return core::parse_time(text, core::TimeGrammar::timeline);
}

Rational time_attribute(const xmlNode* n, std::string_view name) {
  // A missing attribute reads as zero, so a clip without a start starts at 0.
  return fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
}

std::string reduced_time_text(const Rational& time) {
  // Zero is written "0s", never "0/1s".
  if (time.is_zero()) return "0s";
  return time.num().to_string() + "/" + time.den().to_string() + "s";
}

Frames whole_frames(const Rational& frames) {
  const auto n = frames.to_int64();
  // When to_int64 gives nothing, the count becomes an overflow_error.
  if (!n) throw std::overflow_error("frame count out of range");
  return static_cast<Frames>(*n);
}

std::string frame_or_reduced_time_text(const RunState& st, const Rational& time) {
  // The time divided by the frame length: at 1001/30000, 2002/30000 s is 2 frames and goes through
  // frames_to_fcp_time, while 1/60 s is not whole and stays "1/60s".
  const Rational frames = time / st.frame.duration();
  if (const auto whole = frames.is_integer() ? frames.to_int64() : std::nullopt)
    return frames_to_fcp_time(st, static_cast<Frames>(*whole));
  return reduced_time_text(time);
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
