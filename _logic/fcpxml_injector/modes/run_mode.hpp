#pragma once
// The injector's modes. The --mode text is read once, on the command line,
// and written back only by mode_name (in status lines and the self-check
// document), so the rest of the run compares values instead of texts.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quillomark::fcpxml_injector {

enum class RunMode {
  marker_only,    // markers on the clips, nothing cut
  auto_cut,       // cut to a silence or transcript analysis
  smart_cut,      // cut to a Smart Cut analysis
  confirmed_cut,  // cut at the cut markers the user accepted in the editor
  chapter_only,   // chapter markers from a chapters document
  subtitle,       // subtitle titles only
  unified,        // cut, subtitles and markers as the flags ask
};

// The modes in the order the usage lists them, with their --mode texts.
inline constexpr std::array<std::pair<RunMode, std::string_view>, 7> RUN_MODES{{
    {RunMode::marker_only, "marker_only"},
    {RunMode::auto_cut, "auto_cut"},
    {RunMode::smart_cut, "smart_cut"},
    {RunMode::confirmed_cut, "confirmed_cut"},
    {RunMode::chapter_only, "chapter_only"},
    {RunMode::subtitle, "subtitle"},
    {RunMode::unified, "unified"},
}};

// The --mode text of a mode.
constexpr std::string_view mode_name(RunMode mode) {
  for (const auto& [m, name] : RUN_MODES)
    if (m == mode) return name;
  return "auto_cut";  // unreachable: every mode has its text
}

// The mode a --mode text names, or nullopt.
constexpr std::optional<RunMode> mode_of(std::string_view name) {
  for (const auto& [m, text] : RUN_MODES)
    if (text == name) return m;
  return std::nullopt;
}

}  // namespace quillomark::fcpxml_injector
