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
// Its operations are spread over files by area: creation, window, layout,
// notices here; the view tree and the onboarding overlay in
// ReviewEditorInterface.cpp; the table, search and text fields in
// ReviewEditorTable.cpp; row editing in ReviewEditorEditing.cpp; the
// shortcuts popover in ReviewEditorKeymap.cpp; the preview's source in
// ReviewEditorPreview.cpp; playback and the transport in
// ReviewEditorTransport.cpp; apply, cancel and export in
// ReviewEditorHandOff.cpp. Main thread only.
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
  std::shared_ptr<ReviewKeyTableView> tableView() const { return tableView_; }
  // The preview's player; none when the review has nothing to preview.
  std::shared_ptr<platform::MediaPlayer> player() const { return transport_.player(); }
  // The row whose text is being edited, or -1.
  std::int64_t editingRow() const { return editingRow_; }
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

  // ---- Construction, window, layout, notices ----
  void viewDidMoveToWindow() override;
  void hostWindowResized();
  void cyclePreviewClicked() { transport_.cyclePreview(); }
  void showNotice(const std::string& text) { commands_.showNotice(text); }
  void showOnboardingIfNeeded();
  void dismissOnboarding();
  void refreshSizeBadge();
  void markSubtreeNeedsDisplay(platform::View& view);
  // Keeps the video layer sized to its host view.
  void layout() override;

  // ---- Search, replace and clicks ----
  void refreshSearch(bool keep, bool jump) { search_.refresh(keep, jump); }
  void replaceOne();
  void replaceAllClicked();
  void chipClicked(platform::View& sender);
  void tableClicked();
  void tableDoubleClicked();
  bool mouseInTextZone() const;
  void commitEditAndMove(std::int64_t row, int direction, platform::TextView& fieldEditor);
  bool splitAtCaret(std::int64_t row, platform::TextView& fieldEditor);

  // ---- Row editing and the refresh after an edit ----
  void commitOpenEdit();
  void beginEditing(std::int64_t row);
  // Return on the table: the selected row's text, when a row is selected.
  void beginEditingSelectedRow();
  void endEditing(bool revert);
  void installEditKeyMonitor();
  void removeEditKeyMonitor();
  void refreshAfterEdit(std::int64_t row, bool clearSelection);
  void refreshCountLabel() { commands_.refreshCountLabel(); }
  void toggleSearchBar();
  void stepSearchMatch(std::int64_t delta);
  void stripPeriodsToggled(platform::View&) { commands_.stripPeriodsToggled(); }
  void addRepeatedSpeechMarkersClicked() { commands_.addRepeatedSpeechMarkers(); }

  // ---- Shortcuts popover ----
  void helpClicked() { commands_.toggleKeymapPopover(); }

  // ---- Playback, transport and keyboard commands ----
  void selectRow(std::int64_t row);
  void centerRow(std::int64_t row);
  void togglePlayback() { transport_.togglePlayback(); }
  void shuttleReverse() { transport_.shuttleReverse(); }
  void shuttleStop() { transport_.shuttleStop(); }
  void shuttleForward() { transport_.shuttleForward(); }
  void seekBy(double seconds) { transport_.seekBy(seconds); }
  void jumpToEdge(bool first) { transport_.jumpToEdge(first); }
  void jumpToOutlier(bool forward) { transport_.jumpToOutlier(forward); }
  void pageMove(std::int64_t pages) { transport_.pageMove(pages); }
  void syncPlayhead(double seconds) { transport_.syncPlayhead(seconds); }
  void playheadTick(double seconds) { transport_.playheadTick(seconds); }
  void jumpToPreviousSubtitle() { transport_.jumpToPreviousSubtitle(); }
  void jumpToNextSubtitle() { transport_.jumpToNextSubtitle(); }
  void togglePlayClicked() { transport_.togglePlayback(); }
  void previewClicked() { transport_.previewClicked(); }
  void sliderMoved() { transport_.sliderMoved(); }
  void toggleMute() { transport_.toggleMute(); }
  void refreshOverlay() { transport_.refreshOverlay(); }
  void mergeSelectedWithNext() { commands_.mergeSelectedWithNext(); }
  void mergeSelectedWithPrevious() { commands_.mergeSelectedWithPrevious(); }
  void deleteSelectedRanges() { commands_.deleteSelectedRanges(); }
  void scrollChanged();
  void resumeFollow();

  // ---- Commands that change or hand over the document ----
  void toggleMarkerAtPlayhead() { commands_.toggleMarkerAtPlayhead(); }
  void deleteSelectedSubtitlesOnly() { commands_.deleteSelectedSubtitlesOnly(); }
  bool performKeyEquivalent(const platform::KeyEvent& event) override { return commands_.performKeyEquivalent(event); }
  void applyClicked() { commands_.apply(); }
  void cancelClicked() { commands_.cancel(); }
  void exportSRTClicked() { commands_.exportSRT(); }

  // ---- Helpers ----
  std::string localized(std::string_view key, std::string_view defaultText = "", std::string_view comment = "") const;
  void beep() const { services.application.beep(); }
  // Saves the edited review document when the App Group has a container.
  void saveEdited() const;
  // An exact seek of the player, when there is one, to `seconds` (0 when
  // negative).
  void seekPlayerExactly(double seconds) const { transport_.seekExactly(seconds); }
  std::weak_ptr<SubtitleReviewEditorView> weakSelf();
  bool isRow(std::int64_t row) const { return row >= 0 && static_cast<std::size_t>(row) < model_->rows().size(); }
  // What the table's cells are configured with now.
  ReviewCellContext cellContext();

 protected:
  SubtitleReviewEditorView(const ReviewEditorServices& services, std::unique_ptr<SubtitleReviewModel> model,
                           std::function<void()> onApply, std::function<void()> onCancel);

 private:
  void buildInterface();
  void connectKeyTable();
  void buildTable();
  void activateLayout();
  std::shared_ptr<platform::Button> makeSymbolButton(const std::string& symbol, double pointSize,
                                                     const std::string& fallback, const std::string& actionName,
                                                     void (SubtitleReviewEditorView::*action)());
  // The action handler that calls `method` while the editor lives.
  std::function<void(platform::View&)> action(void (SubtitleReviewEditorView::*method)());
  std::function<void(platform::View&)> action(void (SubtitleReviewEditorView::*method)(platform::View&));
  // The row's text field stops being edited, its field editor's copy of
  // the text dropped (the model holds the text by then).
  void abortRowFieldEditing(std::int64_t row);
  void focus(platform::View* view);

  // ---- Stored state ----
  friend struct ReviewEditorTestAccess;
  friend class ReviewSearchBar;
  friend class ReviewCommands;
  friend class ReviewTransport;
  const ReviewEditorServices services;
  const std::unique_ptr<SubtitleReviewModel> model_;
  const std::function<void()> onApply;
  const std::function<void()> onCancel;
  const std::shared_ptr<ReviewKeyTableView> tableView_ = std::make_shared<ReviewKeyTableView>();
  const std::shared_ptr<platform::ScrollView> scrollView = std::make_shared<platform::ScrollView>();
  const std::shared_ptr<platform::Button> followPill = std::make_shared<platform::Button>();
  bool followSuspended = false;
  std::function<void(platform::Window&)> onWindowResize_;
  const std::shared_ptr<platform::TextField> sizeBadge = platform::TextField::label("");
  std::int64_t resizeEventCount = 0;
  bool programmaticScroll = false;
  std::int64_t highlightedRow = -1;
  bool selectionJustChanged = false;
  std::int64_t editingRow_ = -1;
  std::string editingOriginalText;
  std::optional<platform::Application::MonitorToken> editKeyMonitor;
  std::shared_ptr<platform::View> onboardingOverlay;
  std::weak_ptr<platform::Button> onboardingDontShowCheck;
  bool onboardingChecked = false;
  ReviewSearchBar search_{*this};
  ReviewCommands commands_{*this};
  ReviewTransport transport_{*this};
  platform::Window* observedWindow_ = nullptr;
  platform::Cancellable windowResizeObservation_;
  platform::Cancellable scrollObservation_;
};

}  // namespace quillomark::extension
