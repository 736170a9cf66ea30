#pragma once
// The constant tables of the timeline core: marker types, the gap that
// earns a cut marker, the clip children every piece of a split keeps whole
// or cut to its media, the tags of connected clips and the canonical order
// of a clip's children.
#include <array>
#include <optional>
#include <string_view>

namespace quillomark::fcpxml_injector {

// Least silence (seconds, compared "at least") after a kept segment for
// which a cut marker is placed.
inline constexpr double GAP_THRESHOLD_SEC = 0.1;

inline constexpr std::string_view MARKER_SILENCE_CUT = "silence_cut";
inline constexpr std::string_view MARKER_NOISE_CUT = "noise_cut";
inline constexpr std::string_view MARKER_SUBTITLE = "subtitle";

// Clip children that belong on every piece of a split clip: what describes
// the clip's picture, sound and notes, each holding for every frame of the
// clip, so each piece keeps it whole.
inline constexpr std::array<std::string_view, 30> PRESERVE_CHILD_TAGS{
    // Its note and rate conform.
    "note", "conform-rate",
    // Its picture: the shapes its adjustments and masks follow, and every
    // video adjustment.
    "object-tracker", "adjust-crop", "adjust-corners", "adjust-conform", "adjust-transform", "adjust-blend",
    "adjust-stabilization", "adjust-rollingShutter", "adjust-360-transform", "adjust-reorient", "adjust-orientation",
    "adjust-cinematic", "adjust-colorConform", "adjust-stereo-3D",
    // Its sound: level, pan and enhancements.
    "adjust-volume", "adjust-panner", "adjust-loudness", "adjust-noiseReduction", "adjust-humReduction", "adjust-EQ",
    "adjust-matchEQ", "adjust-voiceIsolation",
    // Its multicam source selection, audio channel sources, filters and
    // metadata.
    "mc-source", "audio-channel-source", "filter-video", "filter-video-mask", "filter-audio", "metadata"};

// Clip children that describe a stretch of the clip's own time (start and
// duration, the whole clip when they have neither): keywords, ratings and
// the editor's analysis. A piece keeps the part of each that its own media
// covers.
inline constexpr std::array<std::string_view, 3> RANGED_ITEM_TAGS{"keyword", "rating", "analysis-marker"};

// Tags of clip children that are connected clips (when they carry a lane).
inline constexpr std::array<std::string_view, 6> CONNECTED_CLIP_TAGS{
    "asset-clip", "clip", "title", "audio", "video", "video-clip"};

// The connected items a cut carries through its pieces: the connected
// clips above, and connected multicam and synchronised clips and live
// drawings (FCPXML 1.11 and later), whose own start and length select what
// they show exactly as a connected clip's do. Leaving them out would drop
// them from a clip's pieces, or copy them whole into every piece of a clip
// container.
inline constexpr std::array<std::string_view, 9> CARRIED_CONNECTED_TAGS{
    "asset-clip", "clip", "title", "audio", "video", "video-clip", "mc-clip", "sync-clip", "live-drawing"};

// The order the editor's document type allows for a clip's children; a
// tag's position is its rank.
inline constexpr std::array<std::string_view, 48> DTD_CHILD_ORDER{
    "note",           "conform-rate",         "timeMap",           "object-tracker",
    "adjust-crop",    "adjust-corners",       "adjust-conform",    "adjust-transform",
    "adjust-blend",   "adjust-stabilization", "adjust-rollingShutter", "adjust-360-transform",
    "adjust-reorient", "adjust-orientation",  "adjust-cinematic",  "adjust-colorConform",
    "adjust-stereo-3D", "adjust-volume",      "adjust-panner",     "adjust-loudness",
    "adjust-noiseReduction", "adjust-humReduction", "adjust-EQ",   "adjust-matchEQ",
    "mc-source",      "audio",                "video",             "clip",
    "title",          "caption",              "mc-clip",           "ref-clip",
    "sync-clip",      "asset-clip",           "gap",               "spine",
    "audition",       "transition",           "marker",            "chapter-marker",
    "keyword",        "rating",               "analysis-marker",   "audio-channel-source",
    "filter-video",   "filter-video-mask",    "filter-audio",      "metadata"};

// The rank of a tag in DTD_CHILD_ORDER (exact, case-sensitive), or nullopt.
std::optional<int> dtd_child_rank_of(std::string_view tag);

bool is_preserved_child_tag(std::string_view tag);
bool is_ranged_item_tag(std::string_view tag);
bool is_connected_clip_tag(std::string_view tag);
bool is_carried_connected_tag(std::string_view tag);

}  // namespace quillomark::fcpxml_injector
