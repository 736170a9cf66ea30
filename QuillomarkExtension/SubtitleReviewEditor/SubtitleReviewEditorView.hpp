#pragma once
// The subtitle review editor: one view over a loaded review model, with a
// header (title, shortcuts button, notice line, strip-periods option,
// count, cancel and apply), a video preview, a transport row, a search and
// replace bar folded away until needed, and the table of subtitle rows.
// The panel creates it, pins it over its whole root view and hands it two
// callbacks: onApply and onCancel; the editor never posts a notification.
//
//   auto editor = SubtitleReviewEditorView::create({platform, application},
//                                                  std::move(model), onApply, onCancel);
//   editor->setOnWindowResize([](platform::Window& w) { ... });
//   root->addSubview(editor);               // entering a window: minimum size,
//                                           // resize observation, onboarding
//   platform::makeFirstResponder(*window, editor->tableView().get());
//   editor->selectRow(0);
//
// The view owns four parts, each with its own state, and forwards its
// actions, keys and delegate answers to them: the table and its key map
// (ReviewTable), search and replace (ReviewSearchBar), the transport and
// preview (ReviewTransport), and the commands with the hand-off
// (ReviewCommands). The view itself keeps the window, the layout, the
// size badge and the onboarding overlay. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SubtitleReviewEditor/ReviewCellView.hpp"
#include "SubtitleReviewEditor/ReviewCommands.hpp"
#include "SubtitleReviewEditor/ReviewKeyTableView.hpp"
#include "SubtitleReviewEditor/ReviewSearchBar.hpp"
#include "SubtitleReviewEditor/ReviewTable.hpp"
#include "SubtitleReviewEditor/ReviewTransport.hpp"
#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "platform/application.hpp"
#include "platform/click_gesture.hpp"
#include "platform/controls.hpp"
#include "platform/layout_pass.hpp"
#include "platform/media_player.hpp"
#include "platform/platform.hpp"
#include "platform/popover.hpp"
#include "platform/published.hpp"
#include "platform/scroll_view.hpp"
#include "platform/stack_view.hpp"
#include "platform/text_editing.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {

// What the editor takes from its platform.
struct ReviewEditorServices {
  platform::Platform platform;
  platform::Application& application;
};

class SubtitleReviewEditorView : public platform::View,
                                 public platform::KeyResponder,
                                 public platform::CustomLayout,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public platform::TextFieldDelegate {
 public:
  using Row = SubtitleReviewModel::Row;
  using SearchMatch = SubtitleReviewModel::SearchMatch;

  // The only way to make an editor: builds the interface, sets up the
  // preview and shows the restored notice when the model was restored.
  static std::shared_ptr<SubtitleReviewEditorView> create(const ReviewEditorServices& services,
                                                          std::unique_ptr<SubtitleReviewModel> model,
                                                          std::function<void()> onApply,
                                                          std::function<void()> onCancel);
  ~SubtitleReviewEditorView() override;
  std::string className() const override { return "SubtitleReviewEditorView"; }

  // ---- What the panel and the host reach ----
  SubtitleReviewModel* model() const { return model_.get(); }
  std::shared_ptr<ReviewKeyTableView> tableView() const { return table_.view(); }
  // The preview's player; none when the review has nothing to preview.
  std::shared_ptr<platform::MediaPlayer> player() const { return transport_.player(); }
  // The row whose text is being edited, or -1.
  std::int64_t editingRow() const { return table_.editingRow(); }
  bool isRow(std::int64_t row) const { return row >= 0 && static_cast<std::size_t>(row) < model_->rows().size(); }
  // Told whenever the window the editor is in changes its size.
  void setOnWindowResize(std::function<void(platform::Window&)> handler) { onWindowResize_ = std::move(handler); }

  // ---- Table data source and delegate, text field delegate ----
  std::int64_t numberOfRowsInTableView(platform::TableView& table) override;
  std::shared_ptr<platform::TableRowView> tableViewRowViewForRow(platform::TableView& table, std::int64_t row) override;
  std::shared_ptr<platform::View> tableViewViewFor(platform::TableView& table, const platform::TableColumn* column,
                                                   std::int64_t row) override;
  void tableViewSelectionDidChange(platform::TableView& table) override;
  bool controlTextViewDoCommandBySelector(platform::EditableTextField& field, platform::TextView& fieldEditor,
                                          std::string_view selector) override;
  void controlTextDidChange(platform::EditableTextField& field) override;
  void controlTextDidEndEditing(platform::EditableTextField& field) override;
  bool performKeyEquivalent(const platform::KeyEvent& event) override { return commands_.performKeyEquivalent(event); }

  // ---- Window, layout, notices, size badge ----
  void viewDidMoveToWindow() override;
  // Keeps the video layer sized to its host view.
  void layout() override;
  void showNotice(const std::string& text) { commands_.showNotice(text); }
  void refreshSizeBadge();

  // ---- The table: selection, clicks, row editing ----
  void selectRow(std::int64_t row) { table_.selectRow(row); }
  void chipClicked(platform::View& sender) { table_.chipClicked(sender); }
  void tableClicked() { table_.tableClicked(); }
  void tableDoubleClicked() { table_.tableDoubleClicked(); }
  void resumeFollow() { table_.resumeFollow(); }
  void beginEditing(std::int64_t row) { table_.beginEditing(row); }
  void endEditing(bool revert) { table_.endEditing(revert); }
  // What the table's cells are configured with now.
  ReviewCellContext cellContext() { return table_.cellContext(); }
  // After every edit: save, reload, select `row` (or none), count, search
  // again, overlay.
  void refreshAfterEdit(std::int64_t row, bool clearSelection);

  // ---- Search and replace ----
  void refreshSearch(bool keep, bool jump) { search_.refresh(keep, jump); }
  void toggleSearchBar() { search_.toggle(); }
  void stepSearchMatch(std::int64_t delta) { search_.step(delta); }
  bool searchBarOpen() const { return search_.isOpen(); }
  void replaceOne() { search_.replaceOne(); }
  void replaceAllClicked() { search_.replaceAll(); }

  // ---- Playback and the transport ----
  void togglePlayback() { transport_.togglePlayback(); }
  void togglePlayClicked() { transport_.togglePlayback(); }
  void shuttleReverse() { transport_.shuttleReverse(); }
  void shuttleStop() { transport_.shuttleStop(); }
  void shuttleForward() { transport_.shuttleForward(); }
  void seekBy(double seconds) { transport_.seekBy(seconds); }
  void jumpToEdge(bool first) { transport_.jumpToEdge(first); }
  void jumpToOutlier(bool forward) { transport_.jumpToOutlier(forward); }
  void pageMove(std::int64_t pages) { transport_.pageMove(pages); }
  void jumpToPreviousSubtitle() { transport_.jumpToPreviousSubtitle(); }
  void jumpToNextSubtitle() { transport_.jumpToNextSubtitle(); }
  void syncPlayhead(double seconds) { transport_.syncPlayhead(seconds); }
  void playheadTick(double seconds) { transport_.playheadTick(seconds); }
  void previewClicked() { transport_.previewClicked(); }
  void sliderMoved() { transport_.sliderMoved(); }
  void toggleMute() { transport_.toggleMute(); }
  void cyclePreviewClicked() { transport_.cyclePreview(); }

  // ---- Commands that change or hand over the document ----
  void mergeSelectedWithNext() { commands_.mergeSelectedWithNext(); }
  void mergeSelectedWithPrevious() { commands_.mergeSelectedWithPrevious(); }
  void deleteSelectedRanges() { commands_.deleteSelectedRanges(); }
  void deleteSelectedSubtitlesOnly() { commands_.deleteSelectedSubtitlesOnly(); }
  void toggleMarkerAtPlayhead() { commands_.toggleMarkerAtPlayhead(); }
  void addRepeatedSpeechMarkersClicked() { commands_.addRepeatedSpeechMarkers(); }
  void stripPeriodsToggled(platform::View&) { commands_.stripPeriodsToggled(); }
  void helpClicked() { commands_.toggleKeymapPopover(); }
  void applyClicked() { commands_.apply(); }
  void cancelClicked() { commands_.cancel(); }
  void exportSRTClicked() { commands_.exportSRT(); }
  void undoOrRedo(bool redo) { commands_.undoOrRedo(redo); }

 protected:
  SubtitleReviewEditorView(const ReviewEditorServices& services, std::unique_ptr<SubtitleReviewModel> model,
                           std::function<void()> onApply, std::function<void()> onCancel);

 private:
  friend struct ReviewEditorTestAccess;
  friend class ReviewTable;
  friend class ReviewSearchBar;
  friend class ReviewTransport;
  friend class ReviewCommands;

  // ---- For the parts ----
  std::string localized(std::string_view key, std::string_view defaultText = "", std::string_view comment = "") const;
  void beep() const { services_.application.beep(); }
  // Saves the edited review document when the App Group has a container.
  void saveEdited() const;
  void refreshCountLabel() { commands_.refreshCountLabel(); }
  void refreshOverlay() { transport_.refreshOverlay(); }
  void centerRow(std::int64_t row) { table_.centerRow(row); }
  void commitOpenEdit() { table_.commitOpenEdit(); }
  // An exact seek of the player, when there is one, to `seconds` (0 when
  // negative).
  void seekPlayerExactly(double seconds) const { transport_.seekExactly(seconds); }
  std::weak_ptr<SubtitleReviewEditorView> weakSelf();
  void focus(platform::View* view);
  // The action handler that calls `method` while the editor lives.
  std::function<void(platform::View&)> action(void (SubtitleReviewEditorView::*method)());
  std::function<void(platform::View&)> action(void (SubtitleReviewEditorView::*method)(platform::View&));
  std::shared_ptr<platform::Button> makeSymbolButton(const std::string& symbol, double pointSize,
                                                     const std::string& fallback, const std::string& actionName,
                                                     void (SubtitleReviewEditorView::*action)());

  // ---- The view's own: building, window, onboarding ----
  void buildInterface();
  void activateLayout();
  void hostWindowResized();
  void markSubtreeNeedsDisplay(platform::View& view);
  void showOnboardingIfNeeded();
  // The onboarding card's texts and buttons, and the row of buttons in it.
  std::pair<std::shared_ptr<platform::StackView>, std::shared_ptr<platform::StackView>> makeOnboardingText();
  void dismissOnboarding();

  const ReviewEditorServices services_;
  const std::unique_ptr<SubtitleReviewModel> model_;
  const std::function<void()> onApply_;
  const std::function<void()> onCancel_;
  std::function<void(platform::Window&)> onWindowResize_;
  const std::shared_ptr<platform::TextField> sizeBadge_ = platform::TextField::label("");
  std::int64_t resizeEventCount_ = 0;
  std::shared_ptr<platform::View> onboardingOverlay_;
  std::weak_ptr<platform::Button> onboardingDontShowCheck_;
  bool onboardingChecked_ = false;
  platform::Cancellable windowResizeObservation_;

  ReviewTable table_{*this};
  ReviewSearchBar search_{*this};
  ReviewCommands commands_{*this};
  ReviewTransport transport_{*this};
};

}  // namespace quillomark::extension
