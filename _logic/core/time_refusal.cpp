#include "core/time_refusal.hpp"

#include <cmath>

#include "core/fcp_time.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"

namespace quillomark::core {

namespace {

// The attributes whose values are times.
constexpr std::string_view TIME_ATTRIBUTES[] = {"offset",        "start",      "duration",      "tcStart",
                                                "frameDuration", "audioStart", "audioDuration", "posterOffset"};

// A frame count cannot hold a day of frames shorter than this (about
// 9.6e-12 s): no picture or sound is counted in such frames, so a time
// that overflows in one is the frame's fault, not the time's.
constexpr double SECONDS_IN_A_DAY = 86400.0;

// What a reading threw, as far as telling two failures apart goes.
struct ReadFailure {
  enum class Kind { zero_denominator, text, too_large };
  Kind kind;
  const TimeTextError* text_error = nullptr;  // for Kind::text
};

std::optional<ReadFailure> _kind_of(const std::exception& failure) {
  if (dynamic_cast<const DivisionByZero*>(&failure)) return ReadFailure{ReadFailure::Kind::zero_denominator};
  if (dynamic_cast<const TimeTooLarge*>(&failure)) return ReadFailure{ReadFailure::Kind::too_large};
  const auto* text_error = dynamic_cast<const TimeTextError*>(&failure);
  if (text_error && text_error->reason() != TimeTextError::Reason::absent)
    return ReadFailure{ReadFailure::Kind::text, text_error};
  return std::nullopt;
}

// Whether reading `text` with `read` throws as `failure` was thrown.
bool _fails_alike(const TimeReader& read, std::string_view text, const ReadFailure& failure) {
  try {
    read(text);
  } catch (const std::exception& e) {
    const auto kind = _kind_of(e);
    if (!kind || kind->kind != failure.kind) return false;
    if (failure.kind != ReadFailure::Kind::text) return true;
    return kind->text_error->grammar() == failure.text_error->grammar() &&
           std::string_view(kind->text_error->what()) == failure.text_error->what();
  }
  return false;
}

// The reading a failure came from, when its tool gives none.
TimeReader _reader_of(const std::exception& failure, const ReadFailure& kind) {
  switch (kind.kind) {
    case ReadFailure::Kind::zero_denominator:
      // Whichever reader met it: each grammar divides as it reads.
      return [](std::string_view text) {
        for (const TimeGrammar g : {TimeGrammar::timeline, TimeGrammar::injector}) {
          try {
            parse_time(text, g);
          } catch (const DivisionByZero&) {
            throw;
          } catch (const TimeTextError&) {
          }
        }
      };
    case ReadFailure::Kind::text: {
      const TimeGrammar g = kind.text_error->grammar();
      return [g](std::string_view text) { parse_time_seconds(text, g); };
    }
    case ReadFailure::Kind::too_large: {
      const auto& large = dynamic_cast<const TimeTooLarge&>(failure);
      const double frame_num = large.frame_num().to_double();
      const double timebase = large.timebase().to_double();
      const TimeTooLarge thrown = large;
      return [=](std::string_view text) {
        if (!frame_count_of(parse_time_seconds(text, TimeGrammar::timeline), frame_num, timebase)) throw thrown;
      };
    }
  }
  return {};
}

// Why a time cannot be read, in the refusal's words.
std::string _why(const ReadFailure& failure) {
  switch (failure.kind) {
    case ReadFailure::Kind::zero_denominator: return "분모가 0";
    case ReadFailure::Kind::too_large: return "값이 너무 크다";
    case ReadFailure::Kind::text: break;
  }
  if (failure.text_error->reason() == TimeTextError::Reason::out_of_range) return "값이 너무 크다";
  switch (failure.text_error->grammar()) {
    case TimeGrammar::injector: return "자막 배치는 'N/Ds' 또는 'Ns' 꼴의 시간만 읽는다";
    case TimeGrammar::frame_duration: return "'N/Ds' 꼴이 아니다";
    default: return "FCPXML 시간 표기가 아니다";
  }
}

// An element as a refusal names it: its tag, with its name or else its id.
std::string _element_named(const xmlNode* n) {
  std::string out = "<" + std::string(node_name(n));
  for (const char* key : {"name", "id"}) {
    if (const auto value = get_attr(n, key)) {
      out += " " + std::string(key) + "=" + quoted_text(*value);
      break;
    }
  }
  return out + ">";
}

std::string _named(const xmlNode* n, std::string_view attribute, std::string_view value, const std::string& why) {
  return _element_named(n) + " " + std::string(attribute) + "=" + quoted_text(value) + " (" + why + ")";
}

// The format whose frameDuration declares the frame a too large time was
// counted in, when that frame is too short for a frame count to hold a
// day: "<format …> frameDuration='…' (프레임이 너무 짧다)".
std::optional<std::string> _frame_too_short(const xmlNode* root, const TimeTooLarge& failure) {
  const double frame_num = failure.frame_num().to_double();
  const double timebase = failure.timebase().to_double();
  if (frame_count_of(SECONDS_IN_A_DAY, frame_num, timebase)) return std::nullopt;
  for (const xmlNode* n : descendants(root, "format")) {
    const auto value = get_attr(n, "frameDuration");
    if (!value || value->empty() || value->back() != 's') continue;
    const auto terms = parse_fraction_terms(value->substr(0, value->size() - 1));
    if (terms && terms->num == failure.frame_num() && terms->den == failure.timebase())
      return _named(n, "frameDuration", *value, "프레임이 너무 짧다");
  }
  return std::nullopt;
}

}  // namespace

bool is_time_reading_failure(const std::exception& failure) { return _kind_of(failure).has_value(); }

std::optional<std::string> unreadable_time_in(const xmlNode* root, const std::exception& failure,
                                              const TimeReader& read) {
  const auto kind = _kind_of(failure);
  if (!root || !kind) return std::nullopt;
  if (kind->kind == ReadFailure::Kind::too_large)
    if (auto frame = _frame_too_short(root, dynamic_cast<const TimeTooLarge&>(failure))) return frame;
  const TimeReader reader = read ? read : _reader_of(failure, *kind);
  for (const xmlNode* n : descendants(root)) {
    for (const std::string_view attribute : TIME_ATTRIBUTES) {
      // A frame is no time counted in frames.
      if (kind->kind == ReadFailure::Kind::too_large && attribute == "frameDuration") continue;
      const auto value = get_attr(n, attribute);
      if (value && _fails_alike(reader, *value, *kind)) return _named(n, attribute, *value, _why(*kind));
    }
  }
  return std::nullopt;
}

std::optional<std::string> unreadable_time_at(const xmlNode* element, std::string_view attribute,
                                              const std::exception& failure) {
  const auto kind = _kind_of(failure);
  if (!element || !kind) return std::nullopt;
  const std::string value = get_attr(element, attribute).value_or("");
  return std::string(UNREADABLE_TIME) + _named(element, attribute, value, _why(*kind));
}

std::string unreadable_time_refusal_at(const xmlNode* element, std::string_view attribute, std::string_view why) {
  const std::string value = get_attr(element, attribute).value_or("");
  return std::string(UNREADABLE_TIME) + _named(element, attribute, value, std::string(why));
}

std::optional<std::string_view> frame_too_long(const Rational& frame) {
  if (frame > Rational(static_cast<int>(SECONDS_IN_A_DAY))) return "프레임이 너무 길다";
  return std::nullopt;
}

std::optional<std::string_view> frame_unfit_for_counts(const Rational& frame_num, const Rational& timebase) {
  if (auto too_long = frame_too_long(frame_num / timebase)) return too_long;
  if (!frame_count_of(SECONDS_IN_A_DAY, frame_num.to_double(), timebase.to_double())) return "프레임이 너무 짧다";
  return std::nullopt;
}

std::optional<std::string> time_refusal_of(const std::filesystem::path& source, const std::exception& failure) {
  if (dynamic_cast<const UnreadableTime*>(&failure)) return std::string(failure.what());
  return unreadable_time_refusal(source, failure);
}

std::optional<std::string> unreadable_time_refusal(const std::filesystem::path& source, const std::exception& failure,
                                                   const TimeReader& read) {
  if (!is_time_reading_failure(failure)) return std::nullopt;
  XmlDocPtr doc;
  try {
    doc = parse_xml_file(source);
  } catch (const std::exception&) {
    return std::nullopt;  // no longer what it was: the failure stands as it is
  }
  const auto where = unreadable_time_in(root_element(doc.get()), failure, read);
  if (!where) return std::nullopt;
  return std::string(UNREADABLE_TIME) + *where;
}

}  // namespace quillomark::core
