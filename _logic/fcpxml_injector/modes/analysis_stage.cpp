#include "fcpxml_injector/modes/analysis_stage.hpp"

#include <string>

#include "fcpxml_injector/modes/failures.hpp"
#include "fcpxml_injector/modes/xml_text.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"

namespace quillomark::fcpxml_injector {

void require_analysis_json(const RunContext& run) {
  if (!run.args.analysis_json) throw InjectorError(std::string(mode_name(run.args.mode)) + " 모드는 --analysis-json이 필수다");
}

Analysis load_mode_analysis(const RunContext& run) {
  require_analysis_json(run);
  Analysis analysis = load_analysis(*run.args.analysis_json);
  run.say("[input] analysis_type=" + analysis.analysis_type + ", segments=" + std::to_string(analysis.segments.size()));
  run.say("[input] subtitles=" + std::string(bool_text(run.args.subtitles)));
  // The texts that become subtitle markers go into the timeline.
  for (std::size_t i = 0; i < analysis.segments.size(); ++i)
    if (should_emit_subtitle(analysis, i, analysis.segments[i], run.args.subtitles))
      require_xml_text(analysis.segments[i].text);
  return analysis;
}

}  // namespace quillomark::fcpxml_injector
