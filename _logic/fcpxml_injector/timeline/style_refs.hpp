#pragma once
// References through a cut. A caption or title may name a style defined on
// another item, of the storyline or anywhere in the library, and a
// transform or a mask may follow a shape tracked on a clip. The cut renames
// the styles of every copy it makes, drops an item with its definitions,
// keeps a clip's object tracker only in the pieces of a compound clip and
// puts some copies (a compound clip's own items, a connected clip two
// pieces show) into several pieces whole. So a reference can be left
// naming nothing, and an id can be held twice; the editor refuses both.
// Each piece owns its definitions, as the copies the cut makes already do:
// a repeated id is made anew in every piece but the first, and a reference
// in a piece that no longer resolves gets a copy of the definition it
// named, in the item that refers to it, under a made id. A reference
// outside the pieces (another project, a compound clip's media) brings its
// definition back once, under its own id, into the first item that refers
// to it, so it and every other reference to it read as before. References
// that still resolve stay as they are.
#include <functional>
#include <vector>

#include <libxml/tree.h>

#include "core/id_refs.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"

namespace quillomark::fcpxml_injector::detail {

// Copies of the definitions on the storyline (text styles and tracked
// shapes), by id (the first of an id), taken before the cut changes it.
core::DefinitionCopies storyline_definitions(const xmlNode* spine);

// Every element inside `pieces` whose id an element before it in the
// document under `root` holds gets a new id made by `ids` (id + the suffix
// of the renamed copy holding it), and the references inside its piece
// follow. Returns the number of ids made.
int unique_piece_ids(const xmlNode* root, const std::vector<xmlNode*>& pieces, MadeIds& ids);

// Gives every reference in the document under `root` that names no id of
// the document but one of `defs` a copy of that definition (see
// core::resolve_dangling_refs), the references inside `pieces` first: a
// holder inside a piece gets id + the suffix its copy was renamed with,
// made by `ids`, one copy per holder; outside the pieces the first holder
// of each definition gets its own id. A tracking shape goes back to the
// element for which `stands_for(element, owner)` answers true (the piece
// cut from the clip that had it), else to the nearest element holding the
// reference that may have an object tracker. Returns the number of
// references pointed anew.
int resolve_cut_refs(xmlNode* root, const std::vector<xmlNode*>& pieces, const core::DefinitionCopies& defs,
                     MadeIds& ids, const std::function<bool(const xmlNode*, const xmlNode*)>& stands_for);

}  // namespace quillomark::fcpxml_injector::detail
