#pragma once
// Text-style references through a cut. A caption or title may name a style
// defined on another item of the storyline; the cut renames the styles of
// every copy it makes, or drops the item with its style, so such a
// reference can be left naming nothing. Each piece owns its styles, as the
// copies the cut makes already do: a reference that no longer resolves gets
// a copy of the definition it named, inside the item that refers to it,
// under a made id. References that still resolve stay as they are.
#include <map>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"

namespace quillomark::fcpxml_injector::detail {

// Copies of the text-style definitions on the storyline, by id (the first
// of an id), taken before the cut changes it.
using StyleDefs = std::map<std::string, core::XmlNodePtr, std::less<>>;
StyleDefs storyline_style_defs(const xmlNode* spine);

// Gives every text-style inside `pieces` whose ref names no id in the
// document under `root`, and one of `defs`, a copy of that definition: it
// goes into the nearest title or caption holding the reference (one copy
// per item and id), with id + the suffix the item's copy was renamed with,
// made by `ids`. Returns the number of references pointed anew.
int resolve_style_refs(const xmlNode* root, const std::vector<xmlNode*>& pieces, const StyleDefs& defs, MadeIds& ids);

}  // namespace quillomark::fcpxml_injector::detail
