#include "fcpxml_injector/modes/split_preview.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/transcript.hpp"
#include "fcpxml_injector/modes/failures.hpp"
#include "fcpxml_injector/modes/subtitle_events.hpp"

namespace quillomark::fcpxml_injector {

namespace {

using subtitle_splitter::SplitterFailure;

// The transcript split, with the failures a reviewer can act on (a file
// that cannot be read, text that is no JSON, a value the splitter refuses,
// a missing key) turned into the preview's refusal.
SubtitleEvents _split(const InjectorArgs& args) {
  try {
    const core::Json transcript = core::read_json_file(*args.subtitles_json);
    return build_subtitle_events(transcript, subtitle_policy(args));
  } catch (const SplitterFailure& e) {
    if (e.kind() == SplitterFailure::Kind::wrong_type) throw;
    throw InjectorError(std::string("split preview 실패: ") + e.what());
  } catch (const core::JsonReadError& e) {
    throw InjectorError(std::string("split preview 실패: ") + e.what());
  } catch (const core::InputRefused& e) {
    throw InjectorError(std::string("split preview 실패: ") + e.what());
  } catch (const core::TranscriptError& e) {
    throw InjectorError(std::string("split preview 실패: ") + e.what());
  }
}

}  // namespace

int run_split_preview(const InjectorArgs& args, std::FILE* out) {
  if (!args.subtitles_json) throw InjectorError("--split-preview-out 은 --subtitles-json 필요");
  const std::filesystem::path& target = *args.split_preview_out;
  core::check_output_target(target, {*args.subtitles_json, args.source_xml});
  const SubtitleEvents split = _split(args);

  core::Json segments = core::Json::array();
  for (const SubtitleEvent& ev : split.events)
    segments.push_back({{"start", ev.start}, {"end", ev.end}, {"text", ev.plain_text()}});
  const core::Json document = {{"presplit", true},
                               {"preset", args.subtitle_preset},
                               {"split_mode", split.split_mode},
                               {"segments", std::move(segments)}};
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  core::write_json_file(target, document, {.style = core::JsonStyle::one_line});
  core::write_line(out, "", "[split-preview] mode=" + split.split_mode + ", events=" + std::to_string(split.events.size()));
  return 0;
}

}  // namespace quillomark::fcpxml_injector
