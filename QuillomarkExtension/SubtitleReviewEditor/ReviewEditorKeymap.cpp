// The shortcuts popover: every key of the editor with what it does.
#include "SubtitleReviewEditor/ReviewEditorKeymap.hpp"

#include "Env.hpp"
#include "SubtitleReviewEditor/ReviewEditorKeys.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/grid_view.hpp"
#include "platform/view_controller.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

// Twenty-one rows in display order; the count must match the array size declared in the header.
// Each row's key text is shown as written. Its description is looked up by its localisation key,
// with the Korean text as fallback.
const std::array<KeymapEntry, 21> KEYMAP_ENTRIES = {{
    {"Space", "ext.subtitleReview.km.play", "재생 / 일시정지"},
    {"J K L", "ext.subtitleReview.km.shuttle", "셔틀 역방향 / 정지 / 정방향 (연타 배속)"},
    {"← →  ⇧← ⇧→", "ext.subtitleReview.km.seek", "1초 / 5초 시킹"},
    {"↑ ↓", "ext.subtitleReview.km.select", "자막 선택 이동"},
    {"⌘↑ ⌘↓", "ext.subtitleReview.km.edge", "맨앞 / 맨뒤 자막"},
    {"⌥← ⌥→", "ext.subtitleReview.km.prevNext", "이전 / 다음 자막 시점으로 이동"},
    {"B  ⇧B", "ext.subtitleReview.km.outlier", "다음 / 이전 문제 자막"},
    {"Return", "ext.subtitleReview.km.edit", "편집 시작 · 편집 중엔 커밋"},
    {"Esc", "ext.subtitleReview.km.esc", "편집 취소 (원문 복원)"},
    {"Tab  ⇧Tab", "ext.subtitleReview.km.tab", "다음 / 이전 자막 편집"},
    {"⇧Return", "ext.subtitleReview.km.split", "커서 위치에서 분할"},
    {"⇧Space", "ext.subtitleReview.km.editPlay", "편집 중 재생 / 정지"},
    {"M  ⇧M", "ext.subtitleReview.km.merge", "다음 / 이전 자막과 병합"},
    {"⌫", "ext.subtitleReview.km.delete", "삭제 — 자막+영상 구간째 제거"},
    {"⌥⌫", "ext.subtitleReview.km.deleteSubOnly", "자막만 삭제 (영상 유지)"},
    {"⌥M", "ext.subtitleReview.km.marker", "재생 지점 마커 토글 (새 프로젝트에 삽입)"},
    {"⌘Z  ⇧⌘Z", "ext.subtitleReview.km.undo", "되돌리기 / 다시 실행"},
    {"P", "ext.subtitleReview.km.preview", "프리뷰 크기 순환 (40/55/70%)"},
    {"⌘F", "ext.subtitleReview.km.find", "검색·치환 열기"},
    {"Enter  ↓ ↑", "ext.subtitleReview.km.match", "(검색칸) 다음 매치 · 매치 건너뛰기"},
    {"Enter  ⌥Enter", "ext.subtitleReview.km.replace", "(바꾸기칸) 하나 치환 · 전체 치환"},
}};

namespace {

// A controller whose view is given.
class ContentViewController : public ViewController {
 public:
  // Holds the given view so a popover can take it as content without a controller class of its
  // own.
  explicit ContentViewController(std::shared_ptr<View> content) : content_(std::move(content)) {}

 protected:
  // Hands back the stored view instead of building one when the view is first needed.
  void loadView() override { setView(content_); }

 private:
  std::shared_ptr<View> content_;
};

}  // namespace

// The key text is monospaced and tinted so the shortcut column stands apart from the plain
// label-coloured descriptions.
std::pair<std::shared_ptr<TextField>, std::shared_ptr<TextField>> keymapRow(std::string_view keyText,
                                                                             std::string_view description) {
  auto key = TextField::label(std::string(keyText));
  key->font = Font::monospacedSystem(11, FontWeight::semibold);
  key->textColor = Color::rgb(0.62, 0.68, 1.0, 1.0);
  auto text = TextField::label(std::string(description));
  text->font = Font::system(11);
  text->textColor = Color::labelColor();
  return {key, text};
}

// Closes and drops the popover when it is shown; otherwise builds a new one. Opening it records
// keymapSeen in the shared defaults and hides the header's attention dot, if that dot still
// exists.
void ReviewCommands::toggleKeymapPopover() {
  // A popover that is held but no longer shown, such as a transient one closed by a click outside,
  // falls through here and is replaced by a fresh one.
  if (keymapPopover_ && keymapPopover_->isShown()) {
    keymapPopover_->close();
    keymapPopover_.reset();
    return;
  }
  if (auto defaults = editor_.services_.platform.store.openSuite(Env::appGroupID))
    defaults->setBool(ReviewEditorKey::keymapSeen, true);
  if (auto dot = keymapAttentionDot_.lock()) dot->hidden = true;

  std::vector<std::vector<std::shared_ptr<View>>> rows;
  for (const auto& entry : KEYMAP_ENTRIES) {
    auto [key, text] = keymapRow(entry.keyText, editor_.localized(entry.key, entry.defaultText));
    rows.push_back({key, text});
  }
  auto grid = GridView::withRows(rows);
  grid->translatesAutoresizingMaskIntoConstraints = false;
  grid->rowSpacing = 5;
  grid->columnSpacing = 16;
  auto container = std::make_shared<View>();
  container->addSubview(grid);
  LayoutConstraint::activate({
      grid->topAnchor().equalTo(container->topAnchor(), 14),
      grid->bottomAnchor().equalTo(container->bottomAnchor(), -14),
      grid->leadingAnchor().equalTo(container->leadingAnchor(), 16),
      grid->trailingAnchor().equalTo(container->trailingAnchor(), -16),
  });

  auto popover = std::make_shared<Popover>();
  popover->contentViewController = std::make_shared<ContentViewController>(container);
  popover->behavior = PopoverBehavior::transient;
  keymapPopover_ = popover;
  // Anchors to the header's keymap button while that button is still alive, otherwise to the whole
  // editor's bounds.
  if (auto button = keymapHeaderButton_.lock()) popover->show(button->bounds(), *button, RectEdge::maxY);
  else popover->show(editor_.bounds(), editor_, RectEdge::maxY);
}

}  // namespace quillomark::extension
