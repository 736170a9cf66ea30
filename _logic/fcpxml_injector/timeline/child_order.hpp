#pragma once
// The canonical child order of clips. Markers, titles and connected clips
// are appended wherever the injector adds them; before a timeline is
// written, the children of every asset-clip and mc-clip are put back into
// the order the editor's document type allows.
#include <libxml/tree.h>

namespace quillomark::fcpxml_injector::detail {

// The rank of one child node of a clip: its tag's position in
// DTD_CHILD_ORDER, 9000 for an element of another tag, 10000 for a node
// that is not an element (a comment or a processing instruction).
int dtd_child_rank(const xmlNode* node);

// Stable-sorts by rank the children of every asset-clip and mc-clip in the
// subtree of `root` (root included, nested clips and the resources' clips
// too), leaving clips already in order untouched. The text after a child
// moves with it; text before the first child stays first; nothing is
// created, copied or dropped. Returns how many clips were reordered.
int normalize_dtd_child_order(xmlNode* root);

}  // namespace quillomark::fcpxml_injector::detail
