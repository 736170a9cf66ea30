#pragma once
// The kinds of spine clip a cut works on. The element name is read once,
// where a clip entry is made, and written back only by clip_kind_name, so
// the rest of the injector compares values instead of texts.
#include <optional>
#include <string_view>

namespace quillomark::fcpxml_injector {

enum class ClipKind {
  asset_clip,  // "asset-clip": one asset's media
  mc_clip,     // "mc-clip": a multicam angle
  clip,        // "clip": a clip container, whose own time its start says (0 without one)
  gap,         // "gap": a gap carrying connected video or audio
};

// The element name of a kind ("asset-clip", "mc-clip", "clip", "gap").
std::string_view clip_kind_name(ClipKind kind);

// The kind an element name names, or nullopt for any other element.
std::optional<ClipKind> clip_kind_of(std::string_view element_name);

}  // namespace quillomark::fcpxml_injector
