// The commands that change or hand over the whole document: the marker at
// the playhead, deleting subtitles only, the Command-key shortcuts, apply,
// cancel and the SRT export.
#include <cmath>
#include <system_error>

#include "SharedSettings.hpp"
#include "SubtitleReviewEditor/ReviewSrt.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "core/file_checks.hpp"
#include "core/paths.hpp"
#include "platform/format.hpp"
#include "platform/responder.hpp"
#include "platform/save_panel.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

// The answers of Cancel's confirmation, in the order of its buttons.
enum CancelAnswer { keepEditing = 0, applyOriginal = 1, abortReview = 2 };

// Command-arrow keys are left to the text field while a row's text is being edited.
bool _isArrowKey(std::uint16_t code) {
  return code == KeyCode::leftArrow || code == KeyCode::rightArrow || code == KeyCode::downArrow ||
         code == KeyCode::upArrow;
}

// The Command-key shortcuts: key, and what it does (false: not taken).
struct CommandKey {
  std::uint16_t keyCode;
  bool (*run)(Editor& editor, const KeyEvent& event);
};

// Looked up by key code alone. G works only while the search bar is open and returns false
// otherwise; Shift steps backwards through the matches. Shift-Z redoes.
const CommandKey COMMAND_KEYS[] = {
    {KeyCode::f, [](Editor& e, const KeyEvent&) { return e.toggleSearchBar(), true; }},
    {KeyCode::g,
     [](Editor& e, const KeyEvent& event) {
       if (!e.searchBarOpen()) return false;
       e.stepSearchMatch(event.has(Modifier::shift) ? -1 : +1);
       return true;
     }},
    {KeyCode::z, [](Editor& e, const KeyEvent& event) { return e.undoOrRedo(event.has(Modifier::shift)), true; }},
    {KeyCode::leftArrow, [](Editor& e, const KeyEvent&) { return e.jumpToPreviousSubtitle(), true; }},
    {KeyCode::rightArrow, [](Editor& e, const KeyEvent&) { return e.jumpToNextSubtitle(), true; }},
    {KeyCode::downArrow, [](Editor& e, const KeyEvent&) { return e.jumpToEdge(false), true; }},
    {KeyCode::upArrow, [](Editor& e, const KeyEvent&) { return e.jumpToEdge(true), true; }},
};

}  // namespace

void ReviewCommands::toggleMarkerAtPlayhead() {
  const double t = editor_.transport_.currentTime();
  // A NaN, infinite or negative playhead beeps and leaves the markers unchanged.
  if (!std::isfinite(t) || t < 0) {
    editor_.beep();
    return;
  }
  // The row under the playhead, else the last one begun before it.
  std::string label;
  const SubtitleReviewModel::Row* before = nullptr;
  const SubtitleReviewModel::Row* under = nullptr;
  // For rows [1,3) and [5,7) and t = 4, no row is under the playhead, so the label comes from the
  // first row. Before every row, the label stays empty.
  for (const SubtitleReviewModel::Row& r : editor_.model_->rows()) {
    if (r.start <= t && t < r.end && !under) under = &r;
    if (r.start <= t) before = &r;
  }
  if (under) label = under->text;
  else if (before) label = before->text;
  // The same call adds a marker or removes the existing one; the result tells the notice which
  // happened.
  const bool added = editor_.model_->toggleMarker(label, t);
  editor_.saveEdited();
  editor_.tableView()->reloadData();
  if (added)
    showNotice(formatString(
        editor_.localized("ext.subtitleReview.marker.notice",
                          "마커 추가 %@ — 새 프로젝트 타임라인에 들어갑니다 (⌥M 재입력 = 제거)", "marker added notice"),
        {clockText(t)}));
  else showNotice(editor_.localized("ext.subtitleReview.marker.removed", "마커 제거됨", "marker removed notice"));
}

// Like the range delete, but the media stays. The selection becomes the smaller of the first
// selected index and the last row. For example, deleting rows 3 and 4 of five leaves three rows,
// so row 2 is selected.
void ReviewCommands::deleteSelectedSubtitlesOnly() {
  editor_.commitOpenEdit();
  const std::set<std::int64_t> selected = editor_.tableView()->selectedRowIndexes();
  if (selected.empty() || !editor_.model_->deleteSubtitlesOnly(selected)) {
    editor_.beep();
    return;
  }
  const auto rowCount = static_cast<std::int64_t>(editor_.model_->rows().size());
  editor_.refreshAfterEdit(std::min(*selected.begin(), rowCount - 1), false);
  showNotice(formatString(editor_.localized("ext.subtitleReview.subtitleOnlyDelete.notice",
                                            "자막만 %d개 삭제 — 영상은 유지됩니다", "subtitle-only delete notice"),
                          {static_cast<std::int64_t>(selected.size())}));
}

bool ReviewCommands::performKeyEquivalent(const KeyEvent& event) {
  // Where the standard handling decides, the editor declines: the platform
  // then offers the key to the editor's subviews, which is that handling.
  if (!event.has(Modifier::command)) return false;
  Window* w = editor_.window();
  // While a field editor has focus, Command-arrows go to it so the caret moves within the text.
  if (w && dynamic_cast<TextView*>(w->firstResponder()) && _isArrowKey(event.keyCode)) return false;
  for (const CommandKey& k : COMMAND_KEYS)
    if (k.keyCode == event.keyCode) return k.run(editor_, event);
  // Any other Command key is offered to the subviews, and the editor reports it as taken whatever
  // they do.
  performKeyEquivalentInSubviews(editor_, event);
  return true;
}

void ReviewCommands::undoOrRedo(bool redo) {
  // Commits first so the typed text enters the model before the snapshot step. Beeps when there is
  // nothing to undo or redo.
  editor_.commitOpenEdit();
  const bool stepped = redo ? editor_.model_->redo() : editor_.model_->undo();
  if (stepped) editor_.refreshAfterEdit(editor_.tableView()->selectedRow(), false);
  else editor_.beep();
}

// The order matters: empty rows are removed and periods stripped before the save, so the document
// onApply_ hands over is the cleaned, saved one.
void ReviewCommands::apply() {
  editor_.commitOpenEdit();
  editor_.transport_.pause();
  editor_.model_->removeEmptyRows();
  if (stripPeriodsCheck_ && stripPeriodsCheck_->state == ControlState::on) editor_.model_->stripTrailingPeriods();
  editor_.saveEdited();
  if (editor_.onApply_) editor_.onApply_();
}

void ReviewCommands::cancel() {
  editor_.commitOpenEdit();
  editor_.transport_.pause();
  const std::int64_t dirty = editor_.model_->dirtyCount();
  // Leaves without asking only when no row is dirty and the segment count equals the original
  // count.
  if (dirty == 0 && static_cast<std::int64_t>(editor_.model_->segmentCount()) == editor_.model_->originalCount()) {
    if (editor_.onCancel_) editor_.onCancel_();
    return;
  }
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText =
      formatString(editor_.localized("ext.subtitleReview.cancelConfirm.title", "편집한 내용이 %d건 있습니다"), {dirty});
  alert.informativeText =
      editor_.localized("ext.subtitleReview.cancelConfirm.body",
                        "작업을 취소하면 자막이 생성되지 않습니다. 편집만 버리고 인식된 원본 그대로 적용할 수도 "
                        "있습니다.");
  alert.buttons = {editor_.localized("ext.subtitleReview.cancelConfirm.keep", "계속 편집"),
                   editor_.localized("ext.subtitleReview.cancelConfirm.original", "원본으로 적용"),
                   editor_.localized("ext.subtitleReview.cancelConfirm.abort", "작업 취소")};
  // The editor may be released by what the answer leads to.
  const auto keep = editor_.shared_from_this();
  // The answer is the index of the pressed button, mapped through CancelAnswer. Keep editing and
  // any other answer leave the editor open.
  switch (editor_.services_.platform.alerts.runModal(alert)) {
    case applyOriginal:
      // Without an edited copy the helper takes the recognised document.
      if (auto edited = subtitleReviewEditedURL(editor_.services_.platform.store)) {
        std::error_code ec;
        std::filesystem::remove(*edited, ec);
      }
      if (editor_.onApply_) editor_.onApply_();
      return;
    case abortReview:
      if (editor_.onCancel_) editor_.onCancel_();
      return;
    default:
      return;  // keep editing
  }
}

void ReviewCommands::exportSRT() {
  editor_.commitOpenEdit();
  SrtDocument srt = buildSrt(editor_.model_->rows());
  // A document with no cues beeps. The sheet also needs a window, so without one nothing happens.
  if (srt.cueCount == 0) {
    editor_.beep();
    return;
  }
  Window* w = editor_.window();
  if (!w) return;
  SavePanel panel;
  panel.nameFieldStringValue = suggestedSrtFileName(editor_.services_.platform.mainQueue.now());
  panel.allowedFileTypes = {"srt"};
  panel.canCreateDirectories = true;
  // Never over the review documents themselves, nor over the recording the
  // review plays (under whatever name: a link, a hard link, another spelling).
  std::vector<std::filesystem::path> reviewInputs;
  for (auto url :
       {subtitleReviewURL(editor_.services_.platform.store), subtitleReviewEditedURL(editor_.services_.platform.store)})
    if (url) reviewInputs.push_back(*url);
  for (const auto& media : {editor_.model_->mediaPath(), editor_.model_->wavPath()})
    if (media && !media->empty()) reviewInputs.emplace_back(*media);
  Log& log = editor_.services_.platform.log;
  Application& application = editor_.services_.application;
  // The closure owns the SRT text and a copy of the protected paths, and refers to the log and the
  // application. It holds the editor only weakly, so the saved notice appears only while the
  // editor is still open.
  editor_.services_.platform.savePanels.beginSheet(
      panel, *w,
      [weak = editor_.weakSelf(), srt = std::move(srt), reviewInputs, reads = editor_.model_->readThrough(), &log,
       &application](const std::optional<std::filesystem::path>& location) {
        if (!location) return;
        try {
          // A target among the review inputs throws here, and so does any failed write. Either is
          // logged with a beep and no notice. The read-through record is noted again just before
          // the write.
          core::check_output_target(*location, reviewInputs);
          reads.note_again();
          core::write_file_atomic(*location, srt.text, reviewInputs);
        } catch (const std::exception& e) {
          log.systemLog(formatString("[Editor] SRT 저장 실패: %@", {std::string(e.what())}));
          application.beep();
          return;
        }
        if (auto self = weak.lock())
          self->showNotice(formatString(self->localized("ext.subtitleReview.srt.saved", "SRT 저장됨 (%d개 자막)"),
                                        {srt.cueCount}));
      });
}

}  // namespace quillomark::extension
