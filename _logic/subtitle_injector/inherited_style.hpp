#pragma once
// The look of the first title already in the project: its text style, its
// own parameters and the effect it is rendered with.
#include <optional>

#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

// A copy of an element that belongs to no document, so it outlives the tree
// it was taken from.
namespace detail {
core::XmlNodePtr detached_copy(const xmlNode* n);
}  // namespace detail

// The inherited-style record of the first title below an asset-clip (any
// depth), else the first title directly in a spine; none when there is no
// such title or nothing can be taken from it. Changes nothing.
std::optional<InheritedStyle> extract_inherited_style(const xmlNode* root);

}  // namespace quillomark::subtitle_injector
