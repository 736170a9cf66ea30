#pragma once
// The editor's commands and its hand-off: the header (title, shortcuts
// button with its attention dot, the notice line, the strip-periods
// option, the count, Cancel and Apply), the notices, merges and deletes,
// the marker at the playhead, repeated-speech markers, the Command-key
// shortcuts and undo, the shortcuts popover, and Apply, Cancel and the SRT
// export that hand the document over.
#include <memory>
#include <string>

#include "platform/controls.hpp"
#include "platform/key_event.hpp"
#include "platform/popover.hpp"
#include "platform/shared_store.hpp"

namespace quillomark::extension {

class SubtitleReviewEditorView;

class ReviewCommands {
 public:
  explicit ReviewCommands(SubtitleReviewEditorView& editor) : editor_(editor) {}

  std::shared_ptr<platform::View> buildHeader();
  // A short notice in the header, cleared when its own time is up.
  void showNotice(const std::string& text);
  void refreshCountLabel();

  void mergeSelectedWithNext();
  void mergeSelectedWithPrevious();
  void deleteSelectedRanges();
  void deleteSelectedSubtitlesOnly();
  void toggleMarkerAtPlayhead();
  void addRepeatedSpeechMarkers();
  void stripPeriodsToggled();
  bool performKeyEquivalent(const platform::KeyEvent& event);
  void toggleKeymapPopover();

  void apply();
  void cancel();
  void exportSRT();
  // ⌘Z and ⇧⌘Z, after the open edit is committed.
  void undoOrRedo(bool redo);

 private:
  friend struct ReviewEditorTestAccess;
  // The shortcuts dot: shown on the first openings of the editor until the
  // user has opened the shortcuts once.
  void addKeymapAttentionDot(platform::Button& keymapButton, platform::UserDefaults* defaults);

  SubtitleReviewEditorView& editor_;
  std::shared_ptr<platform::TextField> noticeLabel_;
  std::shared_ptr<platform::TextField> countLabel_;
  std::shared_ptr<platform::Button> stripPeriodsCheck_;
  std::weak_ptr<platform::Button> keymapHeaderButton_;
  std::weak_ptr<platform::View> keymapAttentionDot_;
  std::shared_ptr<platform::Popover> keymapPopover_;
};

}  // namespace quillomark::extension
