#pragma once
// What the two storyline rebuilds (the automatic cut and the confirmed
// cut) share: the clip kind they report, the piece numbering, the removal
// of the spine's empty gaps and the layout of the new pieces in the
// written document.
#include <cstddef>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// The one kind all entries share, or "mixed" (also for no entries).
std::string kind_label(const std::vector<ClipEntry>& entries);

// `n` in decimal with at least two digits ("03", "12", "105").
std::string padded2(std::size_t n);

// The indentation of the spine's children and of its closing tag, read
// before the old clips leave, so the pieces can be laid out like the rest
// of the document (it keeps its own blank text, so the writer indents
// nothing by itself).
struct SpineLayout {
  std::string child = "\n";  // before each child
  std::string close = "\n";  // before </spine>
};
SpineLayout spine_layout(const xmlNode* spine);

// Detaches every entry's element from the spine (the caller keeps them
// alive while pieces are cut from them) and removes the spine's empty
// gaps for good: pieces laid end to end from the start must not follow a
// gap that still holds its old offset. Other children stay.
std::vector<core::XmlNodePtr> clear_storyline(xmlNode* spine, const std::vector<ClipEntry>& entries);

// Where the spine's last item ends, in frames from the sequence's tcStart
// (an empty gap counts: it is storyline too); 0 for a spine without
// items. Read before a cut clears the storyline.
SeqFrames storyline_end(const RunState& st, const xmlNode* spine);

// How far the sequence holding `spine` lasts past `end` (the storyline's
// end as storyline_end read it): the editor lasts a sequence until the
// last item hanging past its storyline ends. 0 when the sequence ends
// there or before, or when there is no sequence or it has no duration; a
// duration that is no time throws the conversion's error.
SeqFrames run_past_storyline(const RunState& st, const xmlNode* spine, SeqFrames end);

// Appends the pieces to the spine in order; returns them as they stand in
// the spine.
std::vector<xmlNode*> append_pieces(xmlNode* spine, std::vector<core::XmlNodePtr> pieces);

// Puts the spine's children, and the children of each piece, on lines of
// their own, one indentation step deeper per level. Runs last, when the
// pieces carry everything they will.
void lay_out(xmlNode* spine, const std::vector<xmlNode*>& pieces, const SpineLayout& layout);

// The last steps of a rebuild, once the pieces carry everything: the
// connected titles clamped (said as "[cut.clamp] ..." when any changed),
// the duration of the sequence holding the spine set to `total` frames,
// and the pieces laid out.
void finish_rebuild(const RunState& st, xmlNode* spine, const std::vector<xmlNode*>& pieces, const SpineLayout& layout,
                    SeqFrames total);

}  // namespace quillomark::fcpxml_injector::detail
