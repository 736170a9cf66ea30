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

// The title the look is taken from: the first title below an asset-clip
// (any depth, in document order: a compound clip's in the resources ahead
// of the project's), else the first title directly in a spine; none when
// there is no such title.
const xmlNode* style_source_title(const xmlNode* root);

// The inherited-style record of style_source_title; none when there is no
// such title or nothing can be taken from it. Changes nothing.
std::optional<InheritedStyle> extract_inherited_style(const xmlNode* root);

}  // namespace quillomark::subtitle_injector
