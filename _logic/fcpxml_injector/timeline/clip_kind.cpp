/*
 * Maps each ClipKind to its element name through one four-entry table, searched linearly both
 * ways, so kinds and names stay paired.
 */
#include "fcpxml_injector/timeline/clip_kind.hpp"

#include <array>
#include <utility>

namespace quillomark::fcpxml_injector {

namespace {

constexpr std::array<std::pair<ClipKind, std::string_view>, 4> NAMES{{
    {ClipKind::asset_clip, "asset-clip"},
    {ClipKind::mc_clip, "mc-clip"},
    {ClipKind::clip, "clip"},
    {ClipKind::gap, "gap"},
}};

}  // namespace

std::string_view clip_kind_name(ClipKind kind) {
  for (const auto& [k, name] : NAMES)
    if (k == kind) return name;
  return "clip";  // unreachable: every kind has its name
}

// Only an exact match counts; any other tag, a case variant included, gives nullopt.
std::optional<ClipKind> clip_kind_of(std::string_view element_name) {
  for (const auto& [k, name] : NAMES)
    if (name == element_name) return k;
  return std::nullopt;
}

}  // namespace quillomark::fcpxml_injector
