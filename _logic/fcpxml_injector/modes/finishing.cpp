#include "fcpxml_injector/modes/finishing.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/work_folder.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/mapping/duration_clamp.hpp"
#include "fcpxml_injector/mapping/grid_selfcheck.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/timeline/child_order.hpp"

namespace quillomark::fcpxml_injector {

std::filesystem::path selfcheck_report_path(const std::filesystem::path& work_folder) {
  return work_folder / SELFCHECK_FILE;
}

namespace {

// The kinds of element whose children were put in order, as the line names
// them: "asset-clip" where only asset clips were, else each kind in the
// order of the storyline's items ("mc-clip", "asset-clip / gap").
std::string _reordered_kinds_text(const std::map<std::string, int>& kinds) {
  static constexpr std::string_view ORDER[] = {"asset-clip", "mc-clip", "clip", "gap", "video", "audio"};
  std::string text;
  for (const std::string_view kind : ORDER) {
    if (!kinds.count(std::string(kind))) continue;
    if (!text.empty()) text += " / ";
    text += kind;
  }
  return text.empty() ? "asset-clip" : text;
}

}  // namespace

namespace detail {

void run_self_check(const RunContext& run, const std::filesystem::path& work_folder) {
  try {
    const GridReport report = selfcheck_grid(run.root());
    core::Json document = grid_report_json(report);
    document["mode"] = mode_name(run.args.mode);
    // Written relative to the work folder held, so the folder checked is
    // the folder written, however it is renamed or swapped meanwhile.
    const std::shared_ptr<const core::OpenFolder> folder = core::open_work_folder(work_folder, true);
    core::write_file_atomic(folder, std::string(SELFCHECK_FILE), selfcheck_report_path(work_folder),
                            core::dump_json(document, {.style = core::JsonStyle::one_line}), run.args.documents_read());
    run.say(selfcheck_line(report));
  } catch (const std::exception& e) {
    run.say(std::string("[selfcheck.error] ") + core::escape_controls(e.what()));
  }
}

}  // namespace detail

int finish_run(const RunContext& run, const std::string& new_name) {
  xmlNode* root = run.root();
  for (const std::string& line : run.st.closing_lines) run.say(line);
  run.say("[rename] project → " + core::escape_controls(new_name));
  strip_library_location(root);
  strip_smart_collections(root, run.st.log);

  if (run.spine) {
    const int clamped = detail::clamp_subtitle_durations(run.st, run.spine);
    if (clamped != 0)
      run.say("[tiling.final] 자막 duration 정규화 " + std::to_string(clamped) + "개 (타일링 " +
              (run.st.subtitle_tiling ? "ON" : "OFF") + ")");
  }
  // The run's notes on its titles are its own: none is written, wherever a
  // mode put the titles that carry them.
  detail::forget_title_notes(root);
  std::map<std::string, int> reordered_kinds;
  const int reordered = detail::normalize_dtd_child_order(root, &reordered_kinds);
  if (reordered != 0)
    run.say("[dtd.order] " + _reordered_kinds_text(reordered_kinds) + " 자식 순서 정규화 " + std::to_string(reordered) +
            "개");
  detail::run_self_check(run, core::work_folder());

  const std::filesystem::path& output = run.args.output_xml;
  if (output.has_parent_path()) core::make_folders(output.parent_path());
  // The inputs checked when the run began, checked again at the rename: a
  // link re-pointed meanwhile must not make one of them the file replaced.
  core::save_fcpxml(run.doc.get(), output, run.args.kept_from_output());
  run.say("[ok] " + core::escape_controls(output.string()));
  return 0;
}

}  // namespace quillomark::fcpxml_injector
