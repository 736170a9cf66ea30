#pragma once
// One run of the injector: the command line, the one document tree every
// step edits, and what the set-up learnt about it. The set-up fills it,
// exactly one mode edits the tree, and the finish writes it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/modes/injector_args.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

struct RunContext {
  InjectorArgs args;     // as parsed; a reroute may rewrite the mode's fields
  core::XmlDocPtr doc;   // the source document, parsed once
  RunState st;           // its sequence frame, lookups and the run's switches
  // The storyline's clips from the main validation; absent in subtitle mode.
  std::optional<std::vector<ClipEntry>> clip_entries;
  xmlNode* spine = nullptr;  // the primary storyline, or nullptr
  std::string clip_kind_log;  // the entries' one kind, "mixed" or "subtitle-mode"
  // Whether the document as read held any title: the subtitle stage's
  // style line judges the source by it, not the tree a cut left.
  bool source_held_titles = false;

  xmlNode* root() const { return core::root_element(doc.get()); }
  // One line on the run's log (standard error), written whole and flushed.
  void say(std::string_view line) const;
};

// "True" or "False", as the injector's lines write a switch.
std::string_view bool_text(bool value);

}  // namespace quillomark::fcpxml_injector
