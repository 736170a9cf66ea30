// The editor's commands that change the document (merges, deletes,
// repeated-speech markers), the count and the notices, and the header
// they show in.
#include "SubtitleReviewEditor/ReviewCommands.hpp"

#include <set>

#include "Env.hpp"
#include "SharedSettings.hpp"
#include "SubtitleReviewEditor/ReviewEditorKeys.hpp"
#include "SubtitleReviewEditor/ReviewEditorWidgets.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"
#include "platform/stack_view.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

// How long a notice stays in the header.
constexpr double NOTICE_SECONDS = 4.0;
// Openings of the editor that show the shortcuts dot at most.
constexpr std::int64_t KEYMAP_DOT_LAUNCHES = 3;

}  // namespace

// Commits the open edit first so its typed text is in the model before the merge. It beeps when no
// row is selected or the model declines the merge. Afterwards the merged row stays selected.
void ReviewCommands::mergeSelectedWithNext() {
  editor_.commitOpenEdit();
  const std::int64_t row = editor_.tableView()->selectedRow();
  if (row < 0 || !editor_.model_->mergeWithNext(row)) {
    editor_.beep();
    return;
  }
  editor_.refreshAfterEdit(row, false);
}

// Merges the row before the selection into the selection. Selecting row 3 merges rows 2 and 3 and
// then selects row 2. Row 0 has nothing before it, so `row <= 0` beeps.
void ReviewCommands::mergeSelectedWithPrevious() {
  editor_.commitOpenEdit();
  const std::int64_t row = editor_.tableView()->selectedRow();
  if (row <= 0 || !editor_.model_->mergeWithNext(row - 1)) {
    editor_.beep();
    return;
  }
  editor_.refreshAfterEdit(row - 1, false);
}

// Deletes the selected rows together with their media ranges. The selection moves to the first
// selected index if that index still exists, else to the last row. For example, with rows 0–9,
// deleting 8 and 9 leaves eight rows, so 8 is no longer a row and row 7 is selected. Deleting
// every row gives -1, which refreshAfterEdit treats as no selection.
void ReviewCommands::deleteSelectedRanges() {
  editor_.commitOpenEdit();
  const std::set<std::int64_t> selected = editor_.tableView()->selectedRowIndexes();
  if (selected.empty() || !editor_.model_->deleteRowsWithMedia(selected)) {
    editor_.beep();
    return;
  }
  const std::int64_t first = *selected.begin();
  editor_.refreshAfterEdit(editor_.isRow(first) ? first : static_cast<std::int64_t>(editor_.model_->rows().size()) - 1,
                           false);
  showNotice(
      formatString(editor_.localized("ext.subtitleReview.rangeDelete.notice",
                                     "자막+영상 구간 %d개 삭제 (⌘Z 복구 · 자막만 지우려면 ⌥⌫)", "range delete notice"),
                   {static_cast<long long>(selected.size())}));
}

// Does nothing until buildHeader has made the label. The dirty count is put in front of the row
// count only when at least one row is dirty.
void ReviewCommands::refreshCountLabel() {
  if (!countLabel_) return;
  std::string text = formatString(editor_.localized("ext.subtitleReview.editor.count", "%d개 자막"),
                                  {static_cast<long long>(editor_.model_->rows().size())});
  if (const std::int64_t dirty = editor_.model_->dirtyCount(); dirty > 0)
    text = formatString(editor_.localized("ext.subtitleReview.editor.dirtyCount", "%d개 수정됨 · "), {dirty}) + text;
  countLabel_->stringValue = text;
}

// Does nothing before buildHeader creates the box. The store call keeps the box's current state
// for the next opening.
void ReviewCommands::stripPeriodsToggled() {
  if (stripPeriodsCheck_) storeStripPeriodsOption(editor_.services_.platform.store, *stripPeriodsCheck_);
}

// Saves and reloads even when no marker was added. The notice then reports a count of zero.
void ReviewCommands::addRepeatedSpeechMarkers() {
  editor_.commitOpenEdit();
  const std::int64_t added = editor_.model_->addRepeatedSpeechMarkers();
  editor_.saveEdited();
  editor_.tableView()->reloadData();
  // The string table gives the result its text.
  showNotice(formatString(editor_.localized("ext.subtitleReview.repeat.result"), {added}));
}

void ReviewCommands::showNotice(const std::string& text) {
  if (noticeLabel_) noticeLabel_->stringValue = text;
  // Each notice clears the line when its own time is up.
  editor_.services_.platform.mainQueue.asyncAfter(NOTICE_SECONDS, [weak = editor_.weakSelf()] {
    if (auto self = weak.lock(); self && self->commands_.noticeLabel_) self->commands_.noticeLabel_->stringValue = "";
  });
}

// Creates the notice and count labels and the strip-periods box that the other commands write
// into. Until this runs, showNotice, refreshCountLabel and stripPeriodsToggled change nothing. The
// box starts off when the shared defaults cannot be opened.
std::shared_ptr<View> ReviewCommands::buildHeader() {
  auto title = TextField::label(editor_.localized("ext.subtitleReview.headline", "자막 검수"));
  title->font = Font::system(15, FontWeight::semibold);
  title->textColor = REVIEW_WHITE;

  auto keymapButton =
      reviewPushButton(editor_.localized("ext.subtitleReview.km.button", "⌨ 단축키  ?"), ControlSize::small, 11);
  keymapButton->setAction("helpClicked", editor_.action(&Editor::helpClicked));
  keymapButton->toolTip = editor_.localized("ext.subtitleReview.km.button.tooltip", "전체 단축키 표 (? 키)");
  keymapHeaderButton_ = keymapButton;

  noticeLabel_ = TextField::label("");
  noticeLabel_->font = Font::system(10.5, FontWeight::semibold);
  noticeLabel_->textColor = Color::rgb(0.55, 0.85, 0.6, 1);

  auto spacer = std::make_shared<View>();

  // Opened once here and used both for the box's saved state and for the attention dot's launch
  // count.
  auto defaults = editor_.services_.platform.store.openSuite(Env::appGroupID);
  stripPeriodsCheck_ = Button::checkbox(
      editor_.localized("ext.subtitleReview.option.stripPeriods", "끝 마침표 제거", "strip trailing periods option"));
  stripPeriodsCheck_->setAction("stripPeriodsToggled:", editor_.action(&Editor::stripPeriodsToggled));
  stripPeriodsCheck_->font = Font::system(11);
  stripPeriodsCheck_->state =
      defaults && defaults->boolForKey(ReviewEditorKey::stripTrailingPeriods) ? ControlState::on : ControlState::off;

  countLabel_ = TextField::label("");
  countLabel_->font = Font::system(11);
  countLabel_->textColor = Color::secondaryLabelColor();

  auto cancel = reviewPushButton(editor_.localized("ext.subtitleReview.button.cancel", "취소"), ControlSize::regular,
                                 std::nullopt);
  cancel->setAction("cancelClicked", editor_.action(&Editor::cancelClicked));
  auto apply = reviewPushButton(editor_.localized("ext.subtitleReview.button.confirm.title", "적용"),
                                ControlSize::regular, std::nullopt);
  apply->setAction("applyClicked", editor_.action(&Editor::applyClicked));
  apply->keyEquivalent = "";  // Return edits a row; it never applies
  apply->bezelColor = REVIEW_ACCENT_BEZEL;

  // Each call counts as one more opening of the editor, because the dot's helper increments the
  // stored launch count.
  addKeymapAttentionDot(*keymapButton, defaults.get());

  auto row = StackView::horizontal(10);
  for (const auto& v : std::vector<std::shared_ptr<View>>{title, keymapButton, noticeLabel_, spacer, stripPeriodsCheck_,
                                                          countLabel_, cancel, apply})
    row->addArrangedSubview(v);
  return row;
}

// Increments and stores the launch count on every call. For example, a stored 2 becomes 3, and
// since 3 is not above the limit the dot shows; a stored 3 becomes 4 and hides it. Once the
// shortcuts have been marked seen, the dot hides regardless of the count. Without defaults,
// nothing is counted and the dot is always shown.
void ReviewCommands::addKeymapAttentionDot(Button& keymapButton, UserDefaults* defaults) {
  bool dotHidden = false;
  if (defaults) {
    const std::int64_t launches = defaults->integerForKey(ReviewEditorKey::keymapLaunchCount) + 1;
    defaults->setInteger(ReviewEditorKey::keymapLaunchCount, launches);
    dotHidden = launches > KEYMAP_DOT_LAUNCHES || defaults->boolForKey(ReviewEditorKey::keymapSeen);
  }
  auto dot = std::make_shared<View>();
  dot->translatesAutoresizingMaskIntoConstraints = false;
  dot->wantsLayer = true;
  dot->layer.backgroundColor = Color::systemBlue();
  // A radius of 3.5 is half the 7-point side, which makes the dot a circle. The constraints below
  // push it one point past the button's top-trailing corner.
  dot->layer.cornerRadius = 3.5;
  dot->hidden = dotHidden;
  keymapButton.addSubview(dot);
  LayoutConstraint::activate({
      dot->widthAnchor().equalToConstant(7),
      dot->heightAnchor().equalToConstant(7),
      dot->topAnchor().equalTo(keymapButton.topAnchor(), -1),
      dot->trailingAnchor().equalTo(keymapButton.trailingAnchor(), 1),
  });
  // Kept weakly because the button owns the dot as a subview.
  keymapAttentionDot_ = dot;
}

}  // namespace quillomark::extension
