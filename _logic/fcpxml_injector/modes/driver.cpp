#include "fcpxml_injector/modes/driver.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/file_checks.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/modes/analysis_stage.hpp"
#include "fcpxml_injector/modes/cut_modes.hpp"
#include "fcpxml_injector/modes/failures.hpp"
#include "fcpxml_injector/modes/finishing.hpp"
#include "fcpxml_injector/modes/marker_only_mode.hpp"
#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/validation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The result is written under a bare <!DOCTYPE fcpxml>: a reference to an
// entity of the source's own DTD would leave it unreadable. The parser
// replaces character and predefined references, so any reference left
// names such an entity.
const xmlNode* _first_entity_ref(const xmlNode* n) {
  for (const xmlNode* c = n; c != nullptr; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) return c;
    if (c->type != XML_ELEMENT_NODE) continue;
    for (const xmlAttr* a = c->properties; a != nullptr; a = a->next)
      for (const xmlNode* v = a->children; v != nullptr; v = v->next)
        if (v->type == XML_ENTITY_REF_NODE) return v;
    if (const xmlNode* r = _first_entity_ref(c->children)) return r;
  }
  return nullptr;
}

// The output may replace the source (the new timeline is complete in
// memory before it is written) but never another input of the run, and
// never a folder or special file.
void _check_output(const RunContext& run) {
  std::vector<std::filesystem::path> inputs;
  for (const auto* p : {&run.args.analysis_json, &run.args.subtitles_json, &run.args.chapters})
    if (*p) inputs.push_back(**p);
  core::check_output_target(run.args.output_xml, inputs);
  if (const xmlNode* ref = _first_entity_ref(run.root()))
    throw InjectorError("source FCPXML 의 자체 DTD entity &" + std::string(core::node_name(ref)) +
                        "; 는 <!DOCTYPE fcpxml> 아래에 기록할 수 없다");
}

std::string _clip_kind_log(const std::optional<std::vector<ClipEntry>>& entries) {
  if (!entries || entries->empty()) return "subtitle-mode";
  std::set<std::string> kinds;
  for (const ClipEntry& e : *entries) kinds.insert(e.kind);
  return kinds.size() == 1 ? *kinds.begin() : "mixed";
}

// A mode this build does not carry yet.
[[noreturn]] void _not_built(const RunContext& run) {
  throw InjectorError(run.args.mode + " 모드는 이 빌드에서 아직 지원하지 않는다");
}

std::string _dispatch(RunContext& run) {
  const std::string& mode = run.args.mode;
  if (mode == "chapter_only") {
    if (!run.args.chapters) throw InjectorError("chapter_only 모드는 --chapters 옵션이 필요하다");
    _not_built(run);
  }
  if (mode == "subtitle" || mode == "unified" || mode == "confirmed_cut") _not_built(run);
  require_analysis_json(run);
  if (mode == "marker_only") return run_marker_only(run);
  return run_cut_mode(run);
}

}  // namespace

int run_injector(const InjectorArgs& args) {
  RunContext run;
  run.args = args;
  run.st.subtitle_tiling = !run.args.no_subtitle_tiling;
  if (run.args.split_preview_out) throw InjectorError("split preview 실패: 이 빌드에서 아직 지원하지 않는다");

  run.doc = core::parse_xml_file(run.args.source_xml);
  if (run.args.validate_only) {
    report_violations([&] { return validate_constraints(run.st, run.root(), true); });
    run.say("[validate] OK");
    return 0;
  }
  _check_output(run);
  set_timebase_from_root(run.st, run.root());

  const bool allow_markers = run.args.mode != "marker_only";
  if (run.args.mode != "subtitle")
    run.clip_entries = report_violations([&] { return validate_constraints(run.st, run.root(), allow_markers); });
  run.clip_kind_log = _clip_kind_log(run.clip_entries);
  run.say("[input] mode=" + run.args.mode + ", clip_kind=" + run.clip_kind_log);
  run.spine = primary_spine(run.st);

  const std::string new_name = _dispatch(run);
  return finish_run(run, new_name);
}

}  // namespace quillomark::fcpxml_injector
