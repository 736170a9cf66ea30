#include "fcpxml_injector/modes/split_preview.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/subtitle_events.hpp"

namespace quillomark::fcpxml_injector {

int run_split_preview(const InjectorArgs& args, std::FILE* out) {
  if (!args.subtitles_json) throw InjectorError("--split-preview-out 은 --subtitles-json 필요");
  const std::filesystem::path& target = *args.split_preview_out;
  // Only the transcript is read here, but a preview must replace no file
  // that another option names, whichever of its values if it was given
  // more than once: the timeline, its output or a side document given by
  // mistake is the user's, not a place for the preview.
  std::vector<std::filesystem::path> inputs = args.documents_read();
  if (!args.output_xml.empty()) inputs.push_back(args.output_xml);
  inputs.insert(inputs.end(), args.replaced_output_xml.begin(), args.replaced_output_xml.end());
  core::check_output_target(target, inputs);
  const SubtitleEvents split = read_subtitle_events(*args.subtitles_json, args, "split preview 실패: ");

  core::Json segments = core::Json::array();
  for (const SubtitleEvent& ev : split.events)
    segments.push_back({{"start", ev.start}, {"end", ev.end}, {"text", ev.plain_text()}});
  const core::Json document = {{"presplit", true},
                               {"preset", args.subtitle_preset},
                               {"split_mode", split.split_mode},
                               {"segments", std::move(segments)}};
  if (target.has_parent_path()) core::make_folders(target.parent_path());
  core::write_json_file(target, document, {.style = core::JsonStyle::one_line}, inputs);
  core::write_line(out, "", "[split-preview] mode=" + split.split_mode + ", events=" + std::to_string(split.events.size()));
  return 0;
}

}  // namespace quillomark::fcpxml_injector
