#pragma once
// The table of subtitle rows and its key map: building the table in its
// scroll view, the selection (with the seek it asks for), clicks and
// chips, editing a row's text in its cell (Return, Tab, ⇧Return, Esc,
// ⇧Space) and the follow rule that keeps the selection on the playhead
// until the user scrolls away during playback.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "SubtitleReviewEditor/ReviewCellView.hpp"
#include "SubtitleReviewEditor/ReviewKeyTableView.hpp"
#include "platform/application.hpp"
#include "platform/controls.hpp"
#include "platform/published.hpp"
#include "platform/scroll_view.hpp"
#include "platform/text_editing.hpp"

namespace quillomark::extension {

class SubtitleReviewEditorView;

class ReviewTable {
 public:
  explicit ReviewTable(SubtitleReviewEditorView& editor) : editor_(editor) {}
  ~ReviewTable();

  // Building: the key map's handlers, the table in its scroll view, the
  // pill that resumes following.
  void connectKeyTable();
  void buildTable();
  void buildFollowPill();
  const std::shared_ptr<ReviewKeyTableView>& view() const { return tableView_; }
  const std::shared_ptr<platform::ScrollView>& scroller() const { return scrollView_; }
  const std::shared_ptr<platform::Button>& pill() const { return followPill_; }

  // Selection: a row selected by the editor itself (no seek), centred, or
  // the row under the playhead while following.
  void selectRow(std::int64_t row);
  void centerRow(std::int64_t row);
  void followPlayhead(std::int64_t row);
  void forgetHighlight() { highlightedRow_ = -1; }
  void selectionDidChange(platform::TableView& table);
  void scrollChanged();
  void resumeFollow();

  // Clicks.
  void chipClicked(platform::View& sender);
  void tableClicked();
  void tableDoubleClicked();
  ReviewCellContext cellContext();

  // Editing a row's text.
  std::int64_t editingRow() const { return editingRow_; }
  void beginEditing(std::int64_t row);
  void commitOpenEdit();
  void endEditing(bool revert);
  bool textCellCommand(platform::EditableTextField& field, platform::TextView& fieldEditor, std::string_view selector);
  void textCellDidEndEditing(platform::EditableTextField& field);

 private:
  friend struct ReviewEditorTestAccess;
  bool mouseInTextZone() const;
  void commitEditAndMove(std::int64_t row, int direction, platform::TextView& fieldEditor);
  bool splitAtCaret(std::int64_t row, platform::TextView& fieldEditor);
  // The row's text field stops being edited, its field editor's copy of
  // the text dropped (the model holds the text by then).
  void abortRowFieldEditing(std::int64_t row);
  void installEditKeyMonitor();
  void removeEditKeyMonitor();

  SubtitleReviewEditorView& editor_;
  const std::shared_ptr<ReviewKeyTableView> tableView_ = std::make_shared<ReviewKeyTableView>();
  const std::shared_ptr<platform::ScrollView> scrollView_ = std::make_shared<platform::ScrollView>();
  const std::shared_ptr<platform::Button> followPill_ = std::make_shared<platform::Button>();
  platform::Cancellable scrollObservation_;
  bool followSuspended_ = false;
  bool programmaticScroll_ = false;
  std::int64_t highlightedRow_ = -1;
  bool selectionJustChanged_ = false;
  std::int64_t editingRow_ = -1;
  std::string editingOriginalText_;
  std::optional<platform::Application::MonitorToken> editKeyMonitor_;
};

}  // namespace quillomark::extension
