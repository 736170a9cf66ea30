#pragma once
// The injector's command line as one record: a field per option, named
// after it. The helper application starts the program once per step, so
// this is everything a run is told.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/named_inputs.hpp"
#include "fcpxml_injector/modes/run_mode.hpp"

namespace quillomark::fcpxml_injector {

using std::filesystem::path;

struct InjectorArgs {
  path source_xml;                          // the exported timeline (empty: not given, a split preview)
  std::optional<path> analysis_json;        // kept ranges: silence, transcript or Smart Cut analysis
  path output_xml;                          // where the new timeline goes (empty: not given, a split preview)
  RunMode mode = RunMode::auto_cut;
  bool apply_silence_cut = false;           // unified: cut the silences
  bool inject_subtitles = false;            // unified: write subtitle titles
  bool no_subtitle_tiling = false;          // titles end where their speech ends
  bool add_cut_markers = false;             // unified: markers at the cuts
  bool subtitles = false;                   // subtitle markers in marker-only and cut modes
  std::optional<path> chapters;             // chapters document of the chapter-only mode
  std::optional<path> subtitles_json;       // transcript or reviewed subtitles
  std::optional<long long> subtitle_max_chars;
  std::optional<long long> subtitle_max_lines;
  std::optional<path> split_preview_out;    // the split preview's document
  std::string subtitle_preset = "lecture";
  std::optional<std::string> clip_name;
  std::optional<std::string> subtitle_name_format;
  std::optional<std::string> project_name;  // base name given from outside
  bool validate_only = false;               // structure check only

  // Every file --source-xml, --analysis-json, --subtitles-json and
  // --chapters named, each value of an option given again: only its last
  // value is used, but each is a file the user named in that place, kept
  // from the run's writes. A document the run reads in an option's place
  // (a review's synthetic analysis) is added here.
  core::NamedInputs inputs;
  // The outputs --output-xml named before it was given again, which the
  // split preview replaces no more than the one it holds.
  std::vector<path> replaced_output_xml;

  // What a side file of the run (a report, a preview) may never replace:
  // every document the run was told to read.
  std::vector<path> documents_read() const { return inputs.files(); }

  // What the timeline may not replace: the same but the timeline it is
  // made from, which it may (the new timeline is complete in memory before
  // it is written). A timeline --source-xml named before is another file.
  std::vector<path> kept_from_output() const { return inputs.files_except_read("--source-xml"); }
};

}  // namespace quillomark::fcpxml_injector
