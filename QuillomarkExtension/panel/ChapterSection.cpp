// Two places where the panel hands work over. The chapter section follows
// the helper's generation of chapter titles inside the launcher and offers
// to insert or regenerate them. The subtitle review card hands the
// recognised subtitles to the review editor, which covers the whole panel,
// and falls back to a minimal confirm-or-cancel card when the review
// document cannot be loaded. Every request leaves through the messaging
// object; the editor itself never posts.
#include "ChapterSection.hpp"

#include <cmath>

#include "CardLayout.hpp"
#include "QuillomarkExtensionViewController.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "core/paths.hpp"
#include "platform/format.hpp"
#include "platform/responder.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;
using UI = ExtensionUIState;
using layout::append;

void VC::buildChapterSection(StackView& stack) {
  append(stack, makeSectionLabel(text("ext.chapter.section.title", "", "Chapter section title")), 6);
  if (chapters_.generating()) {
    auto generating = TextField::label(text("ext.chapter.generating.label", "", "Chapter generating label"));
    generating->font = Font::system(13, FontWeight::medium);
    generating->textColor = accentColor_;
    generating->alignment = TextAlignment::center;
    append(stack, generating, 6);
    append(stack, makeBodyLabel(text("ext.chapter.generating.hint", "", "Chapter generating hint")));
    return;
  }
  auto badge = TextField::label(formatString(
      text("ext.chapter.generated.badge", "", "Chapter generated badge - %d chapters"), {chapters_.count()}));
  badge->font = Font::system(13, FontWeight::semibold);
  badge->textColor = Color::systemGreen();
  badge->alignment = TextAlignment::center;
  append(stack, badge, 10);
  append(stack,
         makeLaunchButton(text("ext.chapter.button.applyToFCP.title", "", "Apply chapters to FCP button title"),
                          text("ext.chapter.button.applyToFCP.subtitle", "", "Apply chapters to FCP button subtitle"),
                          "applyChaptersClicked:", &VC::applyChaptersClicked),
         8);
  append(stack, makeCardButton(text("ext.chapter.button.regenerate", "", "Regenerate chapters button"), std::nullopt,
                               false, "generateChaptersClicked:", &VC::generateChaptersClicked));
}

void VC::generateChaptersClicked(View&) {
  platform_.log.systemLog("[Extension VC] AI 챕터 생성 버튼 클릭");
  if (!isHelperRunning()) {
    platform_.log.systemLog("[Extension VC] 챕터 생성 차단 — Helper(본체) 미실행");
    showHelperNotRunningAlert();
    return;
  }
  showStartingState(UI::Analyzing{text("ext.chapter.phase.generating", "", "Chapter generating phase"), 0,
                                  text("ext.chapter.starting.generate", "", "Chapter generate starting message")});
  ipc_->sendGenerateChaptersRequest();
}

void VC::applyChaptersClicked(View&) {
  platform_.log.systemLog("[Extension VC] FCP에 챕터 적용 버튼 클릭");
  showStartingState(UI::ApplyingToFCP{0, UI::ApplyKind::chapters,
                                      text("ext.chapter.starting.apply", "", "Chapter apply starting message")});
  ipc_->sendApplyChaptersRequest();
}

void VC::applySplitChaptersClicked(View&) {
  platform_.log.systemLog("[Extension VC] 챕터별 영상 분할 버튼 클릭");
  ipc_->sendSplitChaptersRequest();
}

void VC::buildSubtitleReviewCard(std::int64_t segmentCount) {
  if (embedSubtitleReviewEditor()) return;
  platform_.log.systemLog("[Extension] 자막 검수 데이터 로드 실패 — 최소 카드 폴백");
  buildMinimalReviewCard(segmentCount);
}

// The review editor covers the whole panel, not just the card container;
// the next render removes it. Its closures hold the controller weakly; the
// two blocks queued at the end run after the editor is in place.
bool VC::embedSubtitleReviewEditor() {
  const auto reviewURL = subtitleReviewURL(platform_.store);
  if (!reviewURL) return false;
  auto model = SubtitleReviewModel::loadReview(*reviewURL, platform_.store, platform_.bundle);
  if (!model) return false;
  auto editor = SubtitleReviewEditorView::create({platform_, platform_.application}, std::move(model),
                                                 reviewEditorApplyHandler(), reviewEditorCancelHandler());
  editor->setOnWindowResize(reviewEditorResizeHandler());
  const auto& root = view();
  root->addSubview(editor);
  LayoutConstraint::activate(edgesPinned(*editor, *root));
  reviewEditorView_ = editor;
  preferredContentSize = defaultPanelSize(platform_.screen);
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  platform_.mainQueue.async([weak] {
    if (auto self = weak.lock()) self->growWindowForReviewEditor();
  });
  platform_.mainQueue.async([editor] { focusReviewEditor(*editor); });
  return true;
}

void VC::focusReviewEditor(SubtitleReviewEditorView& editor) {
  if (Window* w = editor.window()) makeFirstResponder(*w, editor.tableView().get());
  if (!editor.model()->rows().empty() && editor.tableView()->selectedRow() < 0) editor.selectRow(0);
}

void VC::buildMinimalReviewCard(std::int64_t segmentCount) {
  auto stack = layout::cardStack();
  append(*stack, makeHeadlineLabel(text("ext.subtitleReview.headline", "자막 검수", "Subtitle review headline")), 4);
  append(*stack,
         makeBodyLabel(
             formatString(text("ext.subtitleReview.message.body", "%d개 자막이 인식되었습니다. 검토 후 적용하세요.",
                               "Subtitle review body - %d segments"),
                          {segmentCount})),
         20);
  append(*stack,
         makeCardButton(text("ext.subtitleReview.button.confirm.title", "적용", "Subtitle review confirm title"),
                        text("ext.subtitleReview.button.confirm.subtitle", "이 자막으로 계속 진행합니다",
                             "Subtitle review confirm subtitle"),
                        true, "subtitleReviewConfirmClicked:", &VC::subtitleReviewConfirmClicked),
         12);
  append(*stack, makeTextButton(text("ext.subtitleReview.button.cancel", "취소", "Subtitle review cancel"),
                                "subtitleReviewCancelClicked:", &VC::subtitleReviewCancelClicked));
  embedCardStack(stack);
}

void VC::subtitleReviewConfirmClicked(View&) {
  platform_.log.systemLog("[Extension] 자막 검수 확정 (1차: 무수정 통과)");
  // Nothing could be edited here: the recognised document goes on as the
  // reviewed one. A failed copy still confirms; the helper then finds
  // whatever reviewed document was there before, or none.
  const auto source = subtitleReviewURL(platform_.store);
  const auto edited = subtitleReviewEditedURL(platform_.store);
  if (source && edited) {
    try {
      core::write_file_atomic(*edited, core::read_file(*source));
    } catch (const std::exception&) {
    }
  }
  ipc_->sendSubtitleReviewConfirm();
}

void VC::subtitleReviewCancelClicked(View&) {
  platform_.log.systemLog("[Extension] 자막 검수 취소");
  showLauncherDisarmed();
  ipc_->sendSubtitleReviewCancel();
}

namespace {
constexpr std::string_view EDITOR_APPLIED = "[Extension] 자막 검수 확정 (편집기)";
constexpr std::string_view EDITOR_CANCELLED = "[Extension] 자막 검수 취소 (편집기)";
}  // namespace

void VC::reviewEditorDidApply() {
  platform_.log.systemLog(EDITOR_APPLIED);
  // The editor stays until the helper publishes the next state.
  ipc_->sendSubtitleReviewConfirm();
}

void VC::reviewEditorDidCancel() {
  platform_.log.systemLog(EDITOR_CANCELLED);
  showLauncherDisarmed();
  ipc_->sendSubtitleReviewCancel();
}

void VC::reviewEditorWindowDidResize() { followHostWindowSize(); }

// The editor may outlive the panel for a moment: its closures hold the
// controller weakly and then only log.
std::function<void()> VC::reviewEditorApplyHandler() {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  Log& log = platform_.log;
  return [weak, &log] {
    if (auto self = weak.lock()) self->reviewEditorDidApply();
    else log.systemLog(EDITOR_APPLIED);
  };
}

std::function<void()> VC::reviewEditorCancelHandler() {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  Log& log = platform_.log;
  return [weak, &log] {
    if (auto self = weak.lock()) self->reviewEditorDidCancel();
    else log.systemLog(EDITOR_CANCELLED);
  };
}

std::function<void(Window&)> VC::reviewEditorResizeHandler() {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  return [weak](Window&) {
    if (auto self = weak.lock()) self->reviewEditorWindowDidResize();
  };
}

void VC::growWindowForReviewEditor() {
  Window* window = view()->window();
  if (!window) return;
  const Size target = defaultPanelSize(platform_.screen);
  const Rect frame = window->frame();
  const double w = frame.size.width;
  const double h = frame.size.height;
  if (!(h < target.height - 1 || w < target.width - 1)) return;
  // Only grows, and keeps the top edge where it is (y is the bottom edge).
  const Size requested{std::max(target.width, w), std::max(target.height, h)};
  window->setFrame(Rect{{frame.origin.x, frame.origin.y - std::max(target.height - h, 0.0)}, requested}, true, false);
  platform_.log.systemLog("[SIZE-DIRECT] setFrame → " + stringFromSize(requested) + " (now " +
                          stringFromSize(window->frame().size) + ")");
}

bool ChapterProgress::update(std::optional<bool> generating, std::optional<std::int64_t> count) {
  const bool newFlag = generating.value_or(generating_);
  const std::int64_t newCount = count.value_or(count_);
  const bool changed = newFlag != generating_ || newCount != count_;
  generating_ = newFlag;
  count_ = newCount;
  return changed;
}

}  // namespace quillomark::extension
