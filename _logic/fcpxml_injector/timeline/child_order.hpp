#pragma once
// The canonical child order of clips. Markers, titles and connected clips
// are appended wherever the injector adds them; before a timeline is
// written, the children of every element the injector adds to (clips,
// compound clips, gaps, connected video and audio) are put back into the
// order the editor's document type allows.
#include <map>
#include <string>

#include <libxml/tree.h>

namespace quillomark::fcpxml_injector::detail {

// The rank of one child node of an asset-clip or mc-clip: its tag's
// position in DTD_CHILD_ORDER (a live drawing ranks with the connected
// clips, a hidden clip marker with the markers), 9000 for an element of
// another tag, 10000 for a node that is not an element (a comment or a
// processing instruction).
int dtd_child_rank(const xmlNode* node);

// Stable-sorts by rank the children of every asset-clip, mc-clip, clip,
// gap, video and audio element in the subtree of `root` (root included,
// nested ones and those of the resources too), leaving elements already in
// order untouched. An asset-clip or mc-clip ranks its children by
// dtd_child_rank. The others rank them by their own content model, in which
// the story items (what a compound clip plays and what is connected to an
// element) are one block that keeps its order, as are the markers and the
// video filters. Titles, storylines and the rest keep their order. The text after a child moves with it; text before
// the first child stays first; nothing is created, copied or dropped.
// Returns how many elements were reordered; with `kinds`, each one is
// also counted there under its tag ("asset-clip", "mc-clip", "gap"...).
int normalize_dtd_child_order(xmlNode* root, std::map<std::string, int>* kinds = nullptr);

}  // namespace quillomark::fcpxml_injector::detail
