#pragma once
// The names the timeline injector notes on titles while a run of it works
// on a tree, and their removal. They live here, in the library both
// injectors link, because both must rid an input of them: no document the
// editor exports holds them (its document type has no such attribute), so
// a copy in an input is hand-made, must steer nothing and must not be
// written back, where it would make the timeline invalid. What the notes
// mean and when the timeline injector makes, moves and removes them is its
// own (fcpxml_injector/mapping/title_notes.hpp).
#include <string_view>

#include <libxml/tree.h>

namespace quillomark::subtitle_injector {

// On a title card (a title on a gap showing no picture) as the run found
// it; its value is "1".
inline constexpr std::string_view TITLE_CARD_NOTE = "quillomark-title-card";
// On a title that ran past the storyline's end: where it ends, a time.
inline constexpr std::string_view TITLE_END_NOTE = "quillomark-end-past-storyline";
// On a title of the storyline before a cut moved it: where it showed on the
// exported timeline, as the lines name a place (core::item_place). The
// title injector's look line names that place where a title carries it.
inline constexpr std::string_view TITLE_PLACE_NOTE = "quillomark-source-place";

// Removes every attribute of these names from `root` and every element
// below it; nothing else changes. Looks only where the names can be: a
// document whose names libxml2 keeps in a dictionary (every parsed one)
// holds neither name anywhere unless the dictionary holds it, and then
// each element's own attributes are compared, without a lookup per
// element.
void remove_run_notes(xmlNode* root);

}  // namespace quillomark::subtitle_injector
