#pragma once
// Fixed values of the title injector: fallback frame, effect identity,
// template locations, style defaults and the child order FCPXML demands.
#include <array>
#include <string_view>
#include <utility>

namespace quillomark::subtitle_injector {

// Fallback sequence frame 1001/30000 s (29.97 fps) and its timescale.
inline constexpr long long FRAME_NUM = 1001;
inline constexpr long long TIMEBASE = 30000;

inline constexpr std::string_view SUBTITLE_EFFECT_NAME = "Quillomark_white";
// The identity the editor knows the title by: relative to its titles
// folder, never a disk path.
inline constexpr std::string_view SUBTITLE_EFFECT_UID =
    "~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti";

// Searched in this order, first hit wins; "~" is the user's home folder.
// The sandboxed container of the editor comes first.
inline constexpr std::array<std::string_view, 2> MOTI_DISK_PATHS = {
    "~/Library/Containers/com.apple.FinalCut/Data/Movies/Motion Templates.localized/"
    "Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti",
    "~/Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white/"
    "Quillomark_white.moti",
};

inline constexpr std::string_view DEFAULT_FONT = "Helvetica Neue";
inline constexpr std::string_view DEFAULT_FONT_SIZE = "52";
inline constexpr std::string_view DEFAULT_FONT_COLOR = "0.999993 0.999993 0.999993 1";
inline constexpr std::string_view DEFAULT_BOLD = "1";
// 3603.6 s: 108000 frames of 1001/30000 s. The editor starts its own
// titles there too (an hour of timecode at 23.976, 29.97 and 59.94), so
// the start tells nothing about who made a title.
inline constexpr std::string_view DEFAULT_TITLE_START = "108108000/30000s";
// The role of every subtitle, the run's own mark on it: a subrole of the
// editor's Titles role, which the editor never gives a title it makes
// (those have the plain Titles role). The editor keeps a clip's role
// through its export and import (making the subrole where a library lacks
// it) and a cut copies a title whole, so a subtitle trimmed, moved or
// split keeps it; in the editor's timeline index the user sees the
// subtitles under it and can switch them off together. Compared after NFC.
inline constexpr std::string_view SUBTITLE_ROLE = "titles.Quillomark";

// Tolerance of the clip lookups and of segment splitting: 1/SPLIT_EPSILON_DEN s.
inline constexpr long long SPLIT_EPSILON_DEN = 1000000;
inline constexpr long long INPUT_FLOAT_DENOM_LIMIT = 30000;

// Template paragraph alignment code -> text-style alignment word.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4>
    MOTI_ALIGNMENT_MAP = {{{"0", "left"}, {"1", "center"}, {"2", "right"}, {"3", "justified"}}};

// Attributes the editor accepts from an inherited attribute map.
inline constexpr std::array<std::string_view, 12> SAFE_STYLE_KEYS = {
    "font",        "fontSize",    "fontColor", "bold",     "italic",   "lineSpacing",
    "alignment",   "strokeColor", "strokeWidth", "kerning", "baseline", "capitalization"};

// Children that must stay after a clip's titles (the FCPXML content model).
inline constexpr std::array<std::string_view, 6> DTD_TRAILING_TAGS = {
    "marker", "chapter-marker", "rating", "keyword", "analysis-marker", "metadata"};

inline constexpr std::string_view DEFAULT_SUBTITLE_NAME_FORMAT = "자막{n}";

bool is_safe_style_key(std::string_view name);
bool is_dtd_trailing_tag(std::string_view name);

}  // namespace quillomark::subtitle_injector
