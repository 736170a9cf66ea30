#pragma once
// A gap on the storyline that holds the editor's captions. Its stretch of
// timeline is where those captions show, so the cuts treat it as they treat
// a gap carrying connected media: a storyline item whose kept pieces stay,
// with the captions cut through them, instead of an empty gap that goes.
#include <libxml/tree.h>

namespace quillomark::fcpxml_injector::detail {

// A `gap` with a connected caption child (its lane attribute present, even
// empty).
bool holds_connected_captions(const xmlNode* element);

}  // namespace quillomark::fcpxml_injector::detail
