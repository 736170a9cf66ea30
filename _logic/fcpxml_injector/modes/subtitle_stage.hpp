#pragma once
// Subtitles into the run's timeline: the subtitles document turned into
// events, written as titles by the title injector (linked in-process) on
// the project's own storyline, with one summary line. The subtitle mode is
// this stage on the uncut timeline; the unified mode runs it after its cut
// and moves the events onto the cut timeline first.
#include <functional>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/modes/subtitle_events.hpp"

namespace quillomark::fcpxml_injector {

// The lines in which the two users of the stage differ.
struct SubtitleStageLines {
  std::string no_subtitles_json;  // refusal without --subtitles-json
  std::string no_clips;           // refusal when the spine holds no clip (then what it holds that takes none)
  std::string no_clip_name;       // refusal when no clip name can be had
  std::string summary_tag;        // tag of the summary line
};

extern const SubtitleStageLines SUBTITLE_MODE_LINES;
extern const SubtitleStageLines UNIFIED_STAGE_LINES;

// The titles the stage's clean-up leaves as cards: those the run found to
// be cards before it changed the tree (title_notes.hpp), also where a cut
// hung a piece of a music bed or of b-roll on a card's gap. A run that
// asks beforehand what that clean-up takes out asks with the same.
extern bool (*const STAGE_KEEPS_TITLE)(const xmlNode* title);

// Moves the events onto the timeline they are injected into.
using EventMove = std::function<std::vector<SubtitleEvent>(std::vector<SubtitleEvent>)>;

// The stage on run.spine, in this order, each refusal an InjectorError:
// no --subtitles-json; no regular file there ("subtitles JSON 없음: <path>");
// no spine clip (naming the synchronised and compound clips it holds
// instead, which take no subtitles, and what to do); the events (the
// splitter's refusals, an unreadable or malformed document: "splitter 실패:
// <message>"); no clip name (from --clip-name, else the first spine clip's
// name); then `move` (when set, which may refuse too), the injection with
// titles placed from the sequence's tcStart ("subtitle 주입 실패:
// <message>" for its value failures, and when events were given and not
// one became a title) and the summary line.
// Returns the number of titles written.
long long run_subtitle_stage(RunContext& run, const SubtitleStageLines& lines, const EventMove& move = {});

namespace detail {

// The spine's clips for subtitles: its asset-clip, mc-clip and clip
// children and its gaps that carry connected media, in document order.
std::vector<xmlNode*> spine_clips(const xmlNode* spine);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
