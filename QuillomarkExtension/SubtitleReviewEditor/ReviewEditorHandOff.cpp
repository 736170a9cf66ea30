// The commands that change or hand over the whole document: the marker at
// the playhead, deleting subtitles only, the Command-key shortcuts, apply,
// cancel and the SRT export. They are not wired yet: until they are, each
// beeps as a command that cannot act, and key equivalents take the
// standard path.
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"

namespace quillomark::extension {

using Editor = SubtitleReviewEditorView;

void Editor::toggleMarkerAtPlayhead() { beep(); }
void Editor::deleteSelectedSubtitlesOnly() { beep(); }
bool Editor::performKeyEquivalent(const platform::KeyEvent&) { return false; }
void Editor::applyClicked() { beep(); }
void Editor::cancelClicked() { beep(); }
void Editor::exportSRTClicked() { beep(); }

}  // namespace quillomark::extension
