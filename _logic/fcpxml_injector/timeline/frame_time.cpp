#include "fcpxml_injector/timeline/frame_time.hpp"

#include <cmath>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The sequence frame a frameDuration text declares, or nullopt to leave the
// frame as it is: one final s, then "N/D" or a whole number of seconds,
// every term a whole number above 0. The terms are kept as written.
std::optional<SequenceFrame> _frame_of(std::string_view text) {
  if (text.empty() || text.back() != 's') return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - 1);
  if (body.find('/') != std::string_view::npos) {
    const auto terms = core::parse_fraction_terms(body);
    if (!terms || terms->num.sign() <= 0 || terms->den.sign() <= 0) return std::nullopt;
    return SequenceFrame(terms->num, terms->den);
  }
  auto seconds = core::parse_int_text(body);
  if (!seconds || seconds->sign() <= 0) return std::nullopt;
  return SequenceFrame(*seconds, Rational(1));
}

// The attributes whose values are times.
constexpr std::string_view TIME_ATTRIBUTES[] = {"offset",        "start",      "duration",      "tcStart",
                                                "frameDuration", "audioStart", "audioDuration", "posterOffset"};

// What a reading of `text` by `grammar` throws, as the refusal says it;
// nullopt when it reads.
struct TimeReadFailure {
  bool zero_denominator = false;
  std::string message;  // a TimeTextError's
};
std::optional<TimeReadFailure> _time_read_failure(std::string_view text, core::TimeGrammar grammar) {
  try {
    core::parse_time_seconds(text, grammar);
  } catch (const core::DivisionByZero&) {
    return TimeReadFailure{true, ""};
  } catch (const core::TimeTextError& e) {
    return TimeReadFailure{false, e.what()};
  }
  return std::nullopt;
}

// Why a time the injector met cannot be read, in the refusal's words.
std::string _why_unreadable(const core::TimeTextError* error) {
  if (!error) return "분모가 0";
  if (error->reason() == core::TimeTextError::Reason::out_of_range) return "값이 너무 크다";
  switch (error->grammar()) {
    case core::TimeGrammar::injector: return "자막 배치는 'N/Ds' 또는 'Ns' 꼴의 시간만 읽는다";
    case core::TimeGrammar::frame_duration: return "'N/Ds' 꼴이 아니다";
    default: return "FCPXML 시간 표기가 아니다";
  }
}

// An element as a refusal names it: its tag, with its name or else its id.
std::string _element_named(const xmlNode* n) {
  std::string out = "<" + std::string(core::node_name(n));
  for (const char* key : {"name", "id"}) {
    if (const auto value = core::get_attr(n, key)) {
      out += " " + std::string(key) + "=" + core::quoted_text(*value);
      break;
    }
  }
  return out + ">";
}

}  // namespace

bool is_time_reading_failure(const std::exception& failure) {
  if (dynamic_cast<const core::DivisionByZero*>(&failure)) return true;
  const auto* text_error = dynamic_cast<const core::TimeTextError*>(&failure);
  return text_error && text_error->reason() != core::TimeTextError::Reason::absent;
}

std::optional<std::string> unreadable_time_in(const xmlNode* root, const std::exception& failure) {
  if (!root || !is_time_reading_failure(failure)) return std::nullopt;
  const auto* text_error = dynamic_cast<const core::TimeTextError*>(&failure);
  const bool zero = text_error == nullptr;
  for (const xmlNode* n : core::descendants(root)) {
    for (const std::string_view attribute : TIME_ATTRIBUTES) {
      const auto value = core::get_attr(n, attribute);
      if (!value) continue;
      bool same = false;
      if (zero) {
        // Whichever reader met it: each grammar divides as it reads.
        for (const core::TimeGrammar g : {core::TimeGrammar::timeline, core::TimeGrammar::injector})
          if (const auto f = _time_read_failure(*value, g)) same = same || f->zero_denominator;
      } else if (const auto f = _time_read_failure(*value, text_error->grammar())) {
        same = !f->zero_denominator && f->message == text_error->what();
      }
      if (!same) continue;
      return _element_named(n) + " " + std::string(attribute) + "=" + core::quoted_text(*value) + " (" +
             _why_unreadable(text_error) + ")";
    }
  }
  return std::nullopt;
}

void set_timebase_from_root(RunState& st, xmlNode* root) {
  st.root = root;
  st.index = DocumentIndex::build(root);
  if (!st.index.sequence) return;
  const xmlNode* format = st.index.format_of(st.index.sequence);
  if (!format) return;
  if (auto frame = _frame_of(core::get_attr(format, "frameDuration").value_or(""))) st.frame = *frame;
}

Frames sec_to_frames(const RunState& st, double sec) {
  if (std::isnan(sec)) throw std::invalid_argument("cannot convert float NaN to integer");
  if (!std::isfinite(st.frame.timebase_double()) || !std::isfinite(st.frame.frame_num_double()))
    throw std::overflow_error("sequence frame too large for a float");
  // The product first, then the quotient: the order fixes the last bit.
  const double product = sec * st.frame.timebase_double();
  const double q = product / st.frame.frame_num_double();
  if (std::isinf(q)) throw std::overflow_error("cannot convert float infinity to integer");
  if (std::isnan(q)) throw std::invalid_argument("cannot convert float NaN to integer");
  const double r = std::nearbyint(q);
  if (std::fabs(r) > static_cast<double>(FRAME_LIMIT))
    throw std::overflow_error("time too large for a frame count: " + core::format_float(sec) + " s");
  return static_cast<Frames>(r);
}

std::string frames_to_fcp_time(const RunState& st, Frames frames) {
  return core::format_frames(Rational(frames), st.frame.frame_num(), st.frame.timebase(), core::ZeroForm::bare);
}

std::string seq_frame_seconds_text(const RunState& st, SeqFrames f) {
  return core::seconds_text(Rational(f.count()) * st.frame.duration());
}

double frames_to_sec(const RunState& st, Frames frames) {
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

std::string reduced_time_text(const Rational& time) {
  if (time.is_zero()) return "0s";
  return time.num().to_string() + "/" + time.den().to_string() + "s";
}

Frames whole_frames(const Rational& frames) {
  const auto n = frames.to_int64();
  if (!n) throw std::overflow_error("frame count out of range");
  return static_cast<Frames>(*n);
}

std::string frame_or_reduced_time_text(const RunState& st, const Rational& time) {
  const Rational frames = time / st.frame.duration();
  if (const auto whole = frames.is_integer() ? frames.to_int64() : std::nullopt)
    return frames_to_fcp_time(st, static_cast<Frames>(*whole));
  return reduced_time_text(time);
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
