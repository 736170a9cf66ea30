#pragma once
// Texts from outside (analysis texts, review labels, a project name given
// on the command line) that the run writes into the timeline. A character
// XML 1.0 cannot hold (a control character, U+FFFE, a malformed byte)
// would leave the written timeline unreadable to the editor, so such a
// text ends the run before anything is written.
#include <string_view>

namespace quillomark::fcpxml_injector {

// Throws std::invalid_argument ("All strings must be XML compatible: ...")
// unless every character of `text` is one XML 1.0 allows.
void require_xml_text(std::string_view text);

}  // namespace quillomark::fcpxml_injector
