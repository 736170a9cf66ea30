#pragma once
// One run of the injector from its parsed command line: the set-up steps
// in their fixed order, the dispatch to the chosen mode and the finish.
//
// Before the dispatch the storyline's titles are noted for the clamp (a
// title card, a title past the storyline's end: note_titles), while they
// stand as the source has them. Attributes of those names the source
// itself carries are removed first, from every element: the notes are
// the run's alone (title_notes.hpp follows them to the finish).
//
// A mode is a function RunContext& -> new project name: it edits the tree
// in place, renames the project as its last step and hands the name to the
// finish (finishing.hpp). A mode that refuses throws an InjectorError
// before renaming; the parts of a mode whose violations the helper
// application expects as a wire line run inside report_violations
// (failure.hpp).
#include "fcpxml_injector/modes/injector_args.hpp"

namespace quillomark::fcpxml_injector {

// The run's exit code: 0 after the finish or a passed --validate-only.
// Refusals and failures are thrown (to_failure gives their line and code).
int run(const InjectorArgs& args);

}  // namespace quillomark::fcpxml_injector
