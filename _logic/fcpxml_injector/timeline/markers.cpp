/*
 * Builds marker elements for the run's document and maps analysis types to marker types and label
 * prefixes; the frame-count overload only formats its start and defers to the text overload, which
 * checks the type.
 */
#include "fcpxml_injector/timeline/markers.hpp"

#include <stdexcept>

#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector {

core::XmlNodePtr make_marker(const RunState& st, std::string_view marker_type, SrcFrames time_frames,
                             std::string_view value) {
  // Written with the sequence frame, never reduced: 30 frames at 1001/30000 s give "30030/30000s".
  return make_marker(st, marker_type, frames_to_fcp_time(st, time_frames), value);
}

core::XmlNodePtr make_marker(const RunState& st, std::string_view marker_type, const std::string& start,
                             std::string_view value) {
  const bool subtitle = marker_type == MARKER_SUBTITLE;
  // Checked before any element is made, so an unknown type creates nothing.
  if (!subtitle && marker_type != MARKER_SILENCE_CUT && marker_type != MARKER_NOISE_CUT)
    throw std::invalid_argument("unknown marker_type: " + std::string(marker_type));
  // With no root yet read, the element is made with a null document.
  core::XmlNodePtr m = core::new_element(st.root ? st.root->doc : nullptr, subtitle ? "chapter-marker" : "marker");
  core::set_attr(m.get(), "start", start);
  // One sequence frame, "1001/30000s" at the default frame.
  core::set_attr(m.get(), "duration", frames_to_fcp_time(st, Frames{1}));
  core::set_attr(m.get(), "value", value);
  // A noise cut is a to-do marker not yet done; the editor crashes on a
  // chapter marker without a poster offset.
  if (marker_type == MARKER_NOISE_CUT) core::set_attr(m.get(), "completed", "0");
  if (subtitle) core::set_attr(m.get(), "posterOffset", "0s");
  return m;
}

std::string_view cut_marker_type_for(std::string_view analysis_type) {
  if (analysis_type == "silence" || analysis_type == "smart_cut") return MARKER_SILENCE_CUT;
  if (analysis_type == "transcript") return MARKER_NOISE_CUT;
  throw std::invalid_argument("unknown analysis_type: " + core::quoted_text(analysis_type));
}

std::string_view cut_label_prefix_for(std::string_view analysis_type) {
  if (analysis_type == "silence" || analysis_type == "smart_cut") return "묵음";
  // Every other type, unknown ones included, gets this prefix without throwing, unlike
  // cut_marker_type_for.
  return "필러";
}

}  // namespace quillomark::fcpxml_injector
