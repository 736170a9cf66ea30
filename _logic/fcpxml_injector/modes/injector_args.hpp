#pragma once
// The injector's command line as one record: a field per option, named
// after it. The helper application starts the program once per step, so
// this is everything a run is told.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

  // The files an option named before it was given again: only its last
  // value is used, but each is a file the user named in that place, kept
  // from the run's writes wherever the last one is.
  std::vector<path> replaced_source_xml;
  std::vector<path> replaced_output_xml;
  std::vector<path> replaced_side_documents;  // of --analysis-json, --subtitles-json, --chapters

  // The documents the run reads besides its timeline, and those a side
  // document's option named before it was given again: nothing the run
  // writes may replace one of them.
  std::vector<path> side_documents() const {
    std::vector<path> documents;
    for (const auto* p : {&analysis_json, &subtitles_json, &chapters})
      if (*p) documents.push_back(**p);
    documents.insert(documents.end(), replaced_side_documents.begin(), replaced_side_documents.end());
    return documents;
  }

  // The side documents and the timeline, each name --source-xml was
  // given: what a side file of the run (a report, a preview) may never
  // replace. The result itself may replace the timeline.
  std::vector<path> documents_read() const {
    std::vector<path> documents = side_documents();
    if (!source_xml.empty()) documents.push_back(source_xml);
    documents.insert(documents.end(), replaced_source_xml.begin(), replaced_source_xml.end());
    return documents;
  }
};

}  // namespace quillomark::fcpxml_injector
