#pragma once
// The timeline a tool works on. A compound clip keeps a storyline of its own
// (media -> sequence -> spine) in the resources, ahead of the project in
// document order, so "the first sequence in the document" is often a
// compound's, whose clips and markers are nowhere on the project's timeline.
#include <libxml/tree.h>

namespace quillomark::core {

// The first project's sequence (`root` may itself be the project); without
// a project, or a project without one, the first sequence in document order
// (`root` included). nullptr when the document has none.
xmlNode* project_sequence(const xmlNode* root);

// The spine of project_sequence(), or nullptr when either is missing.
xmlNode* project_spine(const xmlNode* root);

}  // namespace quillomark::core
