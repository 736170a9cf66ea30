/*
 * Turns a run's subtitles document into subtitle events. read_subtitle_events reads the file,
 * builds the policy from the run's options, and hands both to build_subtitle_events, which takes
 * either the reviewed-segment path or the splitter. The catch blocks decide which failures become
 * InjectorError carrying the caller's refusal prefix; every other failure passes through with its
 * own type.
 */
#include "fcpxml_injector/modes/subtitle_events.hpp"

#include <optional>
#include <stdexcept>

#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/transcript.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/document_values.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// A missing or null "text" gives "", which later skips the segment; a non-string value is kept as
// its JSON dump (a number 12 becomes "12") rather than refused.
std::string _reviewed_text(const core::Json& segment) {
  const auto it = segment.find("text");
  if (it == segment.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return core::dump_json(*it);
}

}  // namespace

SubtitlePolicy subtitle_policy(const InjectorArgs& args) {
  subtitle_splitter::PolicyOverrides overrides;
  overrides.max_chars_per_line = args.subtitle_max_chars;
  overrides.max_lines = args.subtitle_max_lines;
  return subtitle_splitter::policy_from_preset(args.subtitle_preset, overrides);
}

SubtitleEvents build_subtitle_events(const core::Json& document, const SubtitlePolicy& policy) {
  const auto presplit = document.find("presplit");
  // A "presplit" that is absent or not truthy falls through to the splitter.
  if (presplit != document.end() && json_truthy(*presplit))
    return {detail::events_from_presplit(document, policy), "presplit"};
  subtitle_splitter::TranscriptSplit split = subtitle_splitter::split_transcript(document, policy);
  return {std::move(split.events), std::move(split.mode)};
}

SubtitleEvents read_subtitle_events(const std::filesystem::path& path, const InjectorArgs& args,
                                    std::string_view refusal) {
  using subtitle_splitter::SplitterFailure;
  // refuse only builds the error; each catch throws it. For example, refusal "splitter 실패: "
  // becomes the prefix of the caught message.
  const auto refuse = [&](const std::exception& e) { return InjectorError(std::string(refusal) + e.what()); };
  core::Json document;
  try {
    document = core::read_json_file(path);
  } catch (const core::JsonReadError& e) {
    throw refuse(e);
  } catch (const core::InputRefused& e) {
    throw refuse(e);
  }
  // Thrown outside the try blocks, so it stays a runtime_error and never becomes an InjectorError.
  if (!document.is_object()) throw std::runtime_error("subtitles JSON 의 최상위가 object 가 아니다");
  try {
    return build_subtitle_events(document, subtitle_policy(args));
  } catch (const SplitterFailure& e) {
    // Only the splitter failures it classes as refusals of the input are wrapped; the others are
    // rethrown unchanged.
    if (!subtitle_splitter::refuses_input(e)) throw;
    throw refuse(e);
  } catch (const core::TranscriptError& e) {
    throw refuse(e);
  }
}

namespace detail {

std::vector<SubtitleEvent> events_from_presplit(const core::Json& document, const SubtitlePolicy& policy) {
  std::vector<SubtitleEvent> events;
  const auto segments = document.find("segments");
  // A document without "segments" yields no events rather than an error.
  if (segments == document.end()) return events;
  if (!segments->is_array()) throw std::runtime_error("reviewed segments is not a list");
  for (const core::Json& segment : *segments) {
    if (!segment.is_object()) throw std::runtime_error("reviewed segment is not an object: " + core::dump_json(segment));
    const std::string text = core::strip(_reviewed_text(segment));
    if (text.empty()) continue;
    const std::optional<double> start = document_seconds(segment, "start");
    const std::optional<double> end = document_seconds(segment, "end");
    // Equal times are skipped too: start 1.5 with end 1.5 fails the end-after-start test.
    if (!start || !end || !(*end > *start)) continue;
    events.push_back({*start, *end, subtitle_splitter::split_into_lines(text, policy)});
  }
  return events;
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
