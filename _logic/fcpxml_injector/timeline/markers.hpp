#pragma once
// The marker elements the injector shows its proposals with: cut markers
// where a silence or filler would go, subtitle (chapter) markers where a
// subtitle starts; and the marker type and label word of an analysis type.
#include <string>
#include <string_view>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// A new element belonging to no tree yet, one sequence frame long at
// `time_frames` (in the time of the clip that will hold it), attributes in
// this order:
//   "silence_cut": <marker start duration value>
//   "noise_cut":   <marker start duration value completed="0">  (a to-do)
//   "subtitle":    <chapter-marker start duration value posterOffset="0s">
// Any other type is std::invalid_argument "unknown marker_type: <type>".
// The element is made for the run's document.
core::XmlNodePtr make_marker(const RunState& st, std::string_view marker_type, SrcFrames time_frames,
                             std::string_view value);
// The same at a start given as time text (a point off the frame grid of
// the clip's own time, where a piece's start lies off it).
core::XmlNodePtr make_marker(const RunState& st, std::string_view marker_type, const std::string& start,
                             std::string_view value);

// "silence" and "smart_cut": "silence_cut"; "transcript": "noise_cut";
// anything else std::invalid_argument "unknown analysis_type: '<type>'".
std::string_view cut_marker_type_for(std::string_view analysis_type);

// "silence" and "smart_cut": "묵음"; anything else "필러".
std::string_view cut_label_prefix_for(std::string_view analysis_type);

}  // namespace quillomark::fcpxml_injector
