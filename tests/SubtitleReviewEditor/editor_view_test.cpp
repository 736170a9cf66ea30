// The editor as built: its view tree, the header's shortcuts dot, the
// preview size, notices, onboarding, the window it enters and the
// shortcuts popover.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "editor_test_support.hpp"
#include "platform/grid_view.hpp"
#include "platform/layout_constraint.hpp"
#include "platform/responder.hpp"
#include "render/text_system.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

// The shortcut table as the popover must show it: key text (never
// translated; two blanks between a key's plain and shifted forms), the
// description's key and its Korean default.
struct KeymapRow {
  const char* keyText;
  const char* key;
  const char* defaultText;
};
// The tests index rows 0 to 20 of this table against the 21 grid rows, so its order is the order
// the popover must show.
const KeymapRow KEYMAP_TABLE[] = {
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
};

Json smallReview() {
  // The second segment lasts 0.25 s and the third has empty text; these two rows carry the badge
  // dots expected in the view-tree dump.
  return reviewOf({segment(0.0, 1.5, "안녕하세요"), segment(1.5, 1.75, "네"), segment(2.0, 3.25, "")});
}

// Each expected line must appear in the dump, in this order.
void expectLinesInOrder(const std::string& dump, const std::vector<std::string>& expected) {
  // Reads the dump once. Each line equal to the next expected one advances `next`, so other lines
  // in between are skipped. Expected {A, C} passes for a dump A, B, C but fails for C, A.
  std::istringstream in(dump);
  std::string line;
  std::size_t next = 0;
  while (next < expected.size() && std::getline(in, line))
    if (line == expected[next]) ++next;
  // On failure, reports the first expected line not found, then the whole dump.
  EXPECT_EQ(next, expected.size()) << "missing from here on: " << (next < expected.size() ? expected[next] : "")
                                   << "\n" << dump;
}

TEST(EditorViewTest, TheViewTreeOfASmallReview) {
  EditorHarness h;
  // With a media path, the dump includes the preview view with its spinner and the transport bar.
  h.open(h.withPreviewFile(smallReview()));
  expectLinesInOrder(
      h.editor->dump(),
      {
          "SubtitleReviewEditorView bg=white(0.09)",
          "  NSStackView horizontal align=centerY spacing=10",
          "    NSTextField \"자막 검수\" font=system 15 semibold color=white",
          "    NSButton \"⌨ 단축키  ?\" font=system 11 regular bezel=rounded tooltip=\"전체 단축키 표 (? 키)\" "
          "action=helpClicked size=small",
          "      NSView bg=systemBlue radius=3.5",
          "    NSTextField \"\" font=system 10.5 semibold color=rgb(0.55, 0.85, 0.6)",
          "    NSButton \"끝 마침표 제거\" font=system 11 regular checkbox off bezel=rounded borderless "
          "action=stripPeriodsToggled:",
          "    NSTextField \"3개 자막\" font=system 11 regular color=secondaryLabelColor",
          "    NSButton \"취소\" font=system 13 regular bezel=rounded action=cancelClicked",
          "    NSButton \"적용\" font=system 13 regular bezel=rounded bezelColor=rgb(0.36, 0.42, 0.95) "
          "action=applyClicked",
          "  NSView bg=black click->previewClicked",
          "    NSTextField \"\" font=system 15 bold color=white align=center wraps lines<=2 fill=black a=0.55",
          "    NSProgressIndicator spinning indeterminate animating",  // the preview is loading
          "  NSView bg=white(0.13)",
          "    NSStackView horizontal align=centerY spacing=12",
          "      NSButton \"\" font=system 13 regular bezel=regularSquare borderless image=backward.end.fill(14 medium) "
          "tint=white action=prevSubtitle",
          "      NSButton \"\" font=system 13 regular bezel=regularSquare borderless image=play.fill(15 semibold) "
          "tint=white action=togglePlayClicked",
          "      NSTextField \"00:00.0 / 00:00.0\" font=monodigit 11 regular color=secondaryLabelColor",
          "      NSTextField \"1×\" font=monodigit 11 semibold color=rgb(0.55, 0.62, 1) tooltip=\"L 연타로 배속 (FCP 문법)\"",
          "      NSSlider value=0 of 0..1 action=sliderMoved",
          "      NSButton \"\" font=system 13 regular bezel=regularSquare borderless image=speaker.wave.2.fill(13 medium) "
          "tint=white action=toggleMute",
          "      NSButton \"? 단축키\" font=system 10 regular bezel=rounded tooltip=\"전체 단축키 표 (? 키)\" "
          "action=helpClicked size=small",
          "  NSView bg=rgb(0.08, 0.09, 0.13)",
          "      NSTextField #searchField \"\" placeholder=\"검색\" font=system 12 regular editable delegate "
          "next=#replaceField",
          "      NSTextField #replaceField \"\" placeholder=\"바꿀 내용\" font=system 12 regular editable delegate "
          "next=#searchField",
          "  NSScrollView vScroller noBackground insets=0,0,8,0",
          "      ReviewKeyTableView rows=3 rowHeight=44 multipleSelection style=fullWidth bg=white(0.115) noHeader "
          "columns=row(min 300) doubleAction=tableDoubleClicked action=tableClicked",
          "        ReviewRowView #rowView",
          "          ReviewCellView #cell",
          "            NSButton #timeChip tag=1 \"00:01.5 - 00:01.7\" font=monodigit 10.5 medium bezel=regularSquare "
          "borderless tint=rgb(0.56, 0.63, 1) bg=rgb(0.12, 0.13, 0.2) border=1 rgb(0.2, 0.23, 0.34) radius=5 "
          "action=chipClicked:",
          "            NSView #badgeDot bg=rgb(0.94, 0.7, 0.36) radius=5 tooltip=\"0.5초 미만 — 유령 자막 의심\"",
          "            NSTextField #indexLabel \"3\" font=monodigit 10 regular color=tertiaryLabelColor align=right",
          "            NSView #badgeDot bg=rgb(0.94, 0.49, 0.49) radius=5 tooltip=\"빈 텍스트 — 삭제 검토\"",
          "  NSButton \"↓ 현재 자막으로\" font=system 13 regular bezel=rounded action=resumeFollow size=small [hidden]",
          "  NSTextField \"\" font=monodigit 9 regular color=tertiaryLabelColor [hidden]",
      });

  // The preview takes 40 % of the editor below the table's minimum; the
  // search bar is folded away.
  const auto& e = *h.editor;
  // Priority 750 is below required, so the preview gives way to the scroll view's minimum of 160
  // when the editor is short.
  EXPECT_EQ(views(e).previewHeight()->describe(), "NSView.height = SubtitleReviewEditorView.height * 0.4 @750");
  EXPECT_TRUE(views(e).previewHeight()->isActive());
  EXPECT_EQ(views(e).searchBarHeight()->describe(), "NSView.height = 0");
  // The only height constraint on the scroll view is its minimum; its actual height comes from the
  // top and bottom pins checked below.
  ASSERT_EQ(views(e).scrollView()->constraintsAffecting(LayoutAttribute::height).size(), 1u);
  EXPECT_EQ(views(e).scrollView()->constraintsAffecting(LayoutAttribute::height)[0]->describe(),
            "NSScrollView.height >= 160");
  // Checks only membership, so the editor may add further constraints without breaking this test.
  std::vector<std::string> placed;
  for (const auto& c : e.constraints()) placed.push_back(c->describe());
  for (const char* expected : {
           "NSStackView.top = SubtitleReviewEditorView.top + 12",
           "NSView.top = NSStackView.bottom + 8",
           "NSScrollView.top = NSView.bottom + 6",
           "NSScrollView.bottom = SubtitleReviewEditorView.bottom - 8",
           "NSButton.trailing = NSScrollView.trailing - 20",
           "NSButton.bottom = NSScrollView.bottom - 16",
           "NSTextField.leading = SubtitleReviewEditorView.leading + 12",
       })
    EXPECT_NE(std::find(placed.begin(), placed.end(), expected), placed.end()) << expected;
  // The transport bar's fixed 40 is one of the terms in the size badge's fitting height.
  EXPECT_EQ(views(e).transportBar()->constraintsAffecting(LayoutAttribute::height)[0]->describe(),
            "NSView.height = 40");
  // Both fields are `NSTextField`s, so their width constraints are described by identifier.
  for (const auto& field : {views(e).searchField(), views(e).replaceField()})
    EXPECT_EQ(field->constraintsAffecting(LayoutAttribute::width)[0]->describe(),
              "#" + field->identifier + ".width = 200");
}

TEST(EditorViewTest, MissingSymbolsGiveTheFallbackTitles) {
  EditorHarness h;
  // The four names given here come out as text titles on their buttons, while `nextSubtitle`,
  // whose symbol is not listed, keeps its image.
  h.t.symbols = Symbols({"magnifyingglass", "play.fill", "speaker.wave.2.fill", "backward.end.fill"});
  auto& e = h.open(smallReview());
  // Looks up the first transport-bar button with that action name. Its title is returned only when
  // it has no image; "(image)" is returned otherwise, and also when no button is found.
  auto titled = [&](const std::string& action) {
    auto found = views(e).transportBar()->findAll([&](const View& v) {
      auto* b = dynamic_cast<const Button*>(&v);
      return b && b->action().name == action;
    });
    auto* b = found.empty() ? nullptr : dynamic_cast<Button*>(found.front());
    return b && !b->image ? b->title : std::string("(image)");
  };
  EXPECT_EQ(titled("toggleSearchBar"), "🔍");
  EXPECT_EQ(titled("togglePlayClicked"), ">");
  EXPECT_EQ(titled("toggleMute"), "소리");
  EXPECT_EQ(titled("prevSubtitle"), "|<");
  EXPECT_EQ(titled("nextSubtitle"), "(image)");
}

TEST(EditorViewTest, TheShortcutsDotShowsOnTheFirstThreeOpeningsUntilSeen) {
  EditorHarness h;
  std::vector<bool> shown;
  // Each opening adds one to the stored launch count. The dot shows for counts 1 to 3 and hides at
  // the fourth.
  for (int launch = 1; launch <= 4; ++launch) {
    h.open(smallReview());
    shown.push_back(!views(h.editor).keymapAttentionDot()->hidden);
    EXPECT_EQ(h.defaults()->typedInteger("subtitleReview.keymapLaunchCount"), launch);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false}));

  // The count is reset to 0, but `keymapSeen` is true, so the dot is hidden at the first opening:
  // seen outranks the count.
  h.defaults()->setInteger("subtitleReview.keymapLaunchCount", 0);
  h.defaults()->setBool("subtitleReview.keymapSeen", true);
  h.open(smallReview());
  EXPECT_TRUE(views(h.editor).keymapAttentionDot()->hidden) << "seen: hidden from the first opening";

  // Without the suite the dot shows and nothing is counted.
  h.t.store.setSuitesAvailable(false);
  h.open(smallReview());
  EXPECT_FALSE(views(h.editor).keymapAttentionDot()->hidden);
  h.t.store.setSuitesAvailable(true);
  // The 1 comes from the opening just before; the opening without the suite neither read nor added
  // to the count.
  EXPECT_EQ(h.defaults()->typedInteger("subtitleReview.keymapLaunchCount"), 1);
}

TEST(EditorViewTest, TheShortcutsPopoverTogglesAndRemembersItWasSeen) {
  EditorHarness h;
  // Onboarding is marked done so no overlay appears when the editor enters the window.
  h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
  auto& e = h.open(smallReview());
  h.showInWindow();
  auto header = views(e).keymapHeaderButton();
  // Clicking the header button opens the popover, hides the dot and stores `keymapSeen` as true.
  header->performClick();
  ASSERT_TRUE(in(e).keymapPopover);
  auto first = in(e).keymapPopover;
  EXPECT_TRUE(first->isShown());
  // A transient popover anchored to the header button, on its `maxY` edge.
  EXPECT_EQ(first->behavior, PopoverBehavior::transient);
  EXPECT_EQ(first->positioningView(), header.get());
  EXPECT_EQ(first->preferredEdge(), RectEdge::maxY);
  EXPECT_TRUE(views(e).keymapAttentionDot()->hidden);
  EXPECT_EQ(h.defaults()->typedBool("subtitleReview.keymapSeen"), true);

  auto content = first->contentViewController->view();
  auto grids = content->descendantsOfType<GridView>();
  ASSERT_EQ(grids.size(), 1u);
  GridView& grid = *grids.front();
  // One grid row per `KEYMAP_TABLE` entry: column 0 holds the key text, column 1 the description.
  EXPECT_EQ(grid.numberOfRows(), 21);
  EXPECT_EQ(grid.rowSpacing, 5);
  EXPECT_EQ(grid.columnSpacing, 16);
  for (std::int64_t r = 0; r < 21; ++r) {
    const KeymapRow& row = KEYMAP_TABLE[static_cast<std::size_t>(r)];
    EXPECT_EQ(grid.cellAt(0, r)->displayedText(), row.keyText) << r;
    EXPECT_EQ(grid.cellAt(1, r)->displayedText(), row.defaultText) << r;
  }
  auto* key = dynamic_cast<TextField*>(grid.cellAt(0, 0));
  auto* text = dynamic_cast<TextField*>(grid.cellAt(1, 0));
  EXPECT_EQ(key->displayedText(), "Space");
  EXPECT_EQ(key->font, Font::monospacedSystem(11, FontWeight::semibold));
  EXPECT_EQ(key->textColor, Color::rgb(0.62, 0.68, 1.0, 1.0));
  EXPECT_EQ(text->displayedText(), "재생 / 일시정지");
  EXPECT_EQ(text->font, Font::system(11));
  EXPECT_EQ(text->textColor, Color::labelColor());
  EXPECT_EQ(grid.cellAt(0, 20)->displayedText(), "Enter  ⌥Enter");
  EXPECT_EQ(grid.constraints().size(), 0u);
  EXPECT_EQ(content->constraints().size(), 4u) << "the grid pinned to the margins";

  // "?" in the table closes it and forgets it; the next toggle builds anew.
  makeFirstResponder(*h.window, e.tableView().get());
  // Shift+slash is "?". With the table as first responder it toggles the popover, so this press
  // closes the open one and clears the pointer.
  h.key(KeyCode::slash, Modifier::shift);
  EXPECT_FALSE(first->isShown());
  EXPECT_EQ(in(e).keymapPopover, nullptr);
  // Pressed again, it builds a new popover object instead of reusing the first.
  h.key(KeyCode::slash, Modifier::shift);
  ASSERT_TRUE(in(e).keymapPopover);
  EXPECT_NE(in(e).keymapPopover, first);
  // Closed by a click elsewhere, it stays until the next toggle replaces it.
  auto second = in(e).keymapPopover;
  // `clickOutside` closes the popover but leaves `keymapPopover` pointing at it. `helpClicked`
  // then treats it as closed and builds a new, shown popover rather than closing.
  second->clickOutside();
  e.helpClicked();
  EXPECT_NE(in(e).keymapPopover, second);
  EXPECT_TRUE(in(e).keymapPopover->isShown());

  // Every later opening of the editor keeps the dot hidden.
  h.open(smallReview());
  EXPECT_TRUE(views(h.editor).keymapAttentionDot()->hidden);
}

// Each description is looked up by its own key: a string table that
// translates every key shows every translation, in the table's order, while
// the key texts stay as they are.
TEST(EditorViewTest, TheShortcutsPopoverLooksUpEachDescriptionByItsKey) {
  EditorHarness h;
  std::map<std::string, std::string, std::less<>> translations;
  // Each key maps to "T:" plus itself, so a cell showing another row's description fails the
  // per-row check.
  for (const KeymapRow& row : KEYMAP_TABLE) translations.emplace(row.key, std::string("T:") + row.key);
  // Set before `open`, so the model and editor are created with this bundle.
  h.t.bundle = Bundle(Strings(translations), {});
  h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
  auto& e = h.open(smallReview());
  h.showInWindow();
  e.helpClicked();
  ASSERT_TRUE(in(e).keymapPopover);
  auto grids = in(e).keymapPopover->contentViewController->view()->descendantsOfType<GridView>();
  ASSERT_EQ(grids.size(), 1u);
  ASSERT_EQ(grids.front()->numberOfRows(), 21);
  for (std::int64_t r = 0; r < 21; ++r) {
    const KeymapRow& row = KEYMAP_TABLE[static_cast<std::size_t>(r)];
    EXPECT_EQ(grids.front()->cellAt(0, r)->displayedText(), row.keyText) << r;
    EXPECT_EQ(grids.front()->cellAt(1, r)->displayedText(), std::string("T:") + row.key) << r;
  }
}

TEST(EditorViewTest, ThePopoverOpensWithoutTheSuite) {
  EditorHarness h;
  h.t.store.setSuitesAvailable(false);
  auto& e = h.open(smallReview());
  e.helpClicked();
  ASSERT_TRUE(in(e).keymapPopover);
  EXPECT_TRUE(in(e).keymapPopover->isShown());
  h.t.store.setSuitesAvailable(true);
  // `nullopt` means nothing was stored: opening the popover with no suite wrote no `keymapSeen`,
  // and nothing wrote it later.
  EXPECT_EQ(h.defaults()->typedBool("subtitleReview.keymapSeen"), std::nullopt);
}

TEST(EditorViewTest, PreviewRatioFromTheStoreAndItsCycle) {
  struct Load {
    std::optional<double> stored;
    double ratio;
  } const loads[] = {{std::nullopt, 0.4}, {0.55, 0.55}, {0.7, 0.7}, {0.5, 0.4}, {0.405, 0.405}, {0.0, 0.4}};
  EditorHarness h;
  for (const auto& l : loads) {
    // The value must be removed when a case has none, because the suite keeps what the previous
    // case stored.
    if (l.stored) h.defaults()->setDouble("subtitleReview.playerRatio", *l.stored);
    else h.defaults()->removeObjectForKey("subtitleReview.playerRatio");
    h.open(h.withPreviewFile(smallReview()));
    // The stored ratio and the live constraint's multiplier must agree.
    EXPECT_EQ(in(h.editor).playerRatio, l.ratio) << l.stored.value_or(-1);
    EXPECT_EQ(views(h.editor).previewHeight()->multiplier, l.ratio);
  }

  // From 0.70 the cycle returns to 0.40 (here by the P key).
  h.defaults()->setDouble("subtitleReview.playerRatio", 0.7);
  auto& e = h.open(h.withPreviewFile(smallReview()));
  h.showInWindow();
  makeFirstResponder(*h.window, e.tableView().get());
  // Kept so the test can check that the P key activates a new constraint and deactivates this one.
  auto old = views(e).previewHeight();
  h.key(KeyCode::p);
  EXPECT_EQ(views(e).previewHeight()->multiplier, 0.4);
  EXPECT_EQ(h.defaults()->typedDouble("subtitleReview.playerRatio"), 0.4);
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "프리뷰 40%");
  EXPECT_FALSE(old->isActive());
  EXPECT_TRUE(views(e).previewHeight()->isActive());
  EXPECT_EQ(views(e).previewHeight()->describe(), "NSView.height = SubtitleReviewEditorView.height * 0.4 @750");
  e.cyclePreviewClicked();
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "프리뷰 55%");
  e.cyclePreviewClicked();
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "프리뷰 70%");
  in(e).playerRatio = 0.3;
  e.cyclePreviewClicked();
  EXPECT_EQ(views(e).previewHeight()->multiplier, 0.55) << "any other size goes to 55 %";
  // A single height constraint on the preview container: replaced constraints do not pile up.
  EXPECT_EQ(views(e).playerContainer()->constraintsAffecting(LayoutAttribute::height).size(), 1u);

  // Without the suite the cycle still works and is not remembered.
  h.t.store.setSuitesAvailable(false);
  e.cyclePreviewClicked();
  EXPECT_EQ(views(e).previewHeight()->multiplier, 0.7);
  h.t.store.setSuitesAvailable(true);
  // The 0.7 took effect, but the store still holds 0.55, the last value written while the suite
  // was present.
  EXPECT_EQ(h.defaults()->typedDouble("subtitleReview.playerRatio"), 0.55);
}

TEST(EditorViewTest, NoticesClearAfterFourSecondsEachOnItsOwnTime) {
  EditorHarness h;
  // An edited document already in the container is restored on `open`, which raises the restore
  // notice.
  testkit::write_text(h.editedPath(), reviewOf({segment(0, 1, "고친 자막")}).dump());
  auto& e = h.open(smallReview());
  EXPECT_EQ(h.text(0), "고친 자막");
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "이전 편집을 복원했습니다");
  // Still shown at 3.9 s; cleared exactly at 4.0 s.
  h.t.queue.advance(3.9);
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "이전 편집을 복원했습니다");
  h.t.queue.advance(0.1);
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "");

  // The first notice is shown at 0 s and the second at 3 s. The first notice's clear fires at 4 s,
  // one second into the second notice.
  e.showNotice("하나");
  h.t.queue.advance(3.0);
  e.showNotice("둘");
  h.t.queue.advance(1.0);
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "") << "the first notice's time clears the second";

  // A notice whose editor is gone clears nothing.
  e.showNotice("셋");
  // The pending clear fires after the last owning reference is gone; the test only requires that
  // this runs without touching the released editor.
  h.editor.reset();
  h.t.queue.advance(4.0);
}

TEST(EditorViewTest, OnboardingOncePerEditorUntilDeclined) {
  EditorHarness h;
  auto& e = h.open(smallReview());
  EXPECT_EQ(views(e).onboardingOverlay(), nullptr) << "decided when the editor enters a window";
  h.showInWindow();
  ASSERT_TRUE(views(e).onboardingOverlay());
  // Added as the last subview, so it sits above the rest.
  EXPECT_EQ(e.subviews().back(), views(e).onboardingOverlay()) << "front-most";
  EXPECT_TRUE(views(e).onboardingOverlay()->findByText("자막을 확인하고 넣을 수 있습니다"));
  EXPECT_TRUE(
      views(e).onboardingOverlay()->findByText("1. 자막을 더블클릭하면 바로 수정할 수 있습니다\n"
                                               "2. Space 로 영상을 재생하며 대조하세요\n"
                                               "3. 끝나면 오른쪽 위 [적용] - 새 프로젝트가 만들어집니다"));
  auto* start = dynamic_cast<Button*>(views(e).onboardingOverlay()->findByText("시작하기"));
  ASSERT_TRUE(start);
  // A key equivalent of "\r" lets Return press the button.
  EXPECT_EQ(start->keyEquivalent, "\r");

  // Out of the window and back: no second overlay.
  auto overlay = views(e).onboardingOverlay();
  const std::size_t subviews = e.subviews().size();
  // Removing and re-adding the editor makes it enter a window again. The overlay object and the
  // subview count must both stay the same.
  h.root->removeAllSubviews();
  h.root->addSubview(h.editor);
  EXPECT_EQ(views(e).onboardingOverlay(), overlay);
  EXPECT_EQ(e.subviews().size(), subviews);

  // Return presses the start button, even with the table focused: the
  // first row is selected and the table has the focus.
  makeFirstResponder(*h.window, e.tableView().get());
  // The button's key equivalent takes Return before the table does. Dismissing the overlay selects
  // row 0 when nothing is selected and gives the table the focus.
  h.key(KeyCode::returnKey);
  EXPECT_EQ(views(e).onboardingOverlay(), nullptr);
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(e.editingRow(), -1) << "Return went to the overlay, not to the table";
  EXPECT_EQ(e.tableView()->selectedRowIndexes(), (std::set<std::int64_t>{0}));
  EXPECT_EQ(h.window->firstResponder(), e.tableView().get());
  // With the box left off, the key stays unset rather than being stored as false.
  EXPECT_EQ(h.defaults()->typedBool("QMSubtitleReviewOnboarded"), std::nullopt) << "the box was left off";

  // The next editor shows it again; ticking the box ends it for good.
  h.open(smallReview());
  h.showInWindow();
  ASSERT_TRUE(views(h.editor).onboardingOverlay());
  views(h.editor).onboardingDontShowCheck()->performClick();
  // Row 2 is selected before pressing start, so dismissal must keep it rather than move to row 0.
  h.editor->tableView()->selectRowIndexes({2}, false);
  dynamic_cast<Button*>(views(h.editor).onboardingOverlay()->findByText("시작하기"))->performClick();
  EXPECT_EQ(h.editor->tableView()->selectedRowIndexes(), (std::set<std::int64_t>{2})) << "a selection stays";
  EXPECT_EQ(h.defaults()->typedBool("QMSubtitleReviewOnboarded"), true);
  h.open(smallReview());
  h.showInWindow();
  EXPECT_EQ(views(h.editor).onboardingOverlay(), nullptr);

  // Without the suite it shows every time.
  h.t.store.setSuitesAvailable(false);
  // Without the suite, the stored true cannot be read, so the overlay shows again.
  h.open(smallReview());
  h.showInWindow();
  EXPECT_TRUE(views(h.editor).onboardingOverlay());
}

TEST(EditorViewTest, TheWindowItEntersAndItsResizes) {
  EditorHarness h;
  h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
  // The size badge counts the resizes the editor was told of ("e:").
  h.defaults()->setBool("subtitleReview.debugSizeBadge", true);
  auto& e = h.open(smallReview());
  // Refreshes the badge and parses the number after " e:". In "... e:2  min:..." `stoi` reads 2
  // and stops at the blank; it returns -1 when " e:" is absent.
  const auto resizeEvents = [&e] {
    e.refreshSizeBadge();
    const std::string& badge = views(e).sizeBadge()->stringValue;
    const auto at = badge.find(" e:");
    return at == std::string::npos ? -1 : std::stoi(badge.substr(at + 3));
  };
  std::vector<Size> told;
  e.setOnWindowResize([&](Window& w) { told.push_back(w.frame().size); });
  h.showInWindow({1000, 760});
  EXPECT_EQ(h.window->contentMinSize, (Size{900, 700}));
  // Entering calls the callback once with the window's size. That call is not in the "e:" count:
  // after one real resize, "e:" reads 1 while `told` holds two sizes.
  EXPECT_EQ(told, (std::vector<Size>{{1000, 760}}));

  h.window->setFrame(Rect{{100, 100}, {1300, 900}});
  h.window->setFrame(Rect{{50, 50}, {1300, 900}});  // moved, not resized
  EXPECT_EQ(resizeEvents(), 1);
  EXPECT_EQ(told.back(), (Size{1300, 900}));
  EXPECT_EQ(told.size(), 2u);

  // The relayout 0.4 s after entering: the table follows its scroll view.
  views(e).scrollView()->frame.size.width = 640;
  h.t.queue.advance(0.39);
  EXPECT_EQ(e.tableView()->frame.size.width, 1000);
  h.t.queue.advance(0.01);
  EXPECT_EQ(e.tableView()->frame.size.width, 640);

  // In another window, only that window's resizes count.
  Window other(Rect{{0, 0}, {1100, 800}});
  auto otherRoot = std::make_shared<View>();
  other.setContentView(otherRoot);
  // Moved into `other`: resizes of the first window no longer count, and resizing `other` raises
  // "e:" to 2.
  otherRoot->addSubview(h.editor);
  h.window->setFrame(Rect{{100, 100}, {1400, 950}});
  EXPECT_EQ(resizeEvents(), 1);
  other.setFrame(Rect{{0, 0}, {1200, 800}});
  EXPECT_EQ(resizeEvents(), 2);
}

TEST(EditorViewTest, TheSizeBadgeWhenAskedFor) {
  EditorHarness h;
  render::TextSystem fonts;  // the fitting heights are measured with the pictures' fonts
  // Real font measurement is needed to compute the "fit:" height.
  h.t.textMeasurer = &fonts;
  h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
  h.defaults()->setBool("subtitleReview.debugSizeBadge", true);
  // The bundle version shows as "b42"; harnesses without it show "b?".
  h.t.bundle = Bundle({}, {{"CFBundleVersion", DefaultsValue("42")}});
  auto& e = h.open(smallReview());
  EXPECT_FALSE(views(e).sizeBadge()->hidden);
  e.refreshSizeBadge();
  // Without media the editor needs 254: the header's 12 + 30, 8, the
  // notice's line of 30 where the preview would be, 6, the table's
  // minimum of 160 and 8 below it.
  EXPECT_EQ(views(e).sizeBadge()->stringValue, "b42 w:- s:- v:0x0 e:0  min:- max:- fit:254 rf:-");
  // A window built by hand, without `showInWindow`, so that no constraint ties the editor to its
  // superview yet.
  h.window = std::make_unique<Window>(Rect{{0, 0}, {1200, 800}});
  h.window->contentMaxSize = Size{4000, 3000};
  h.root = std::make_shared<View>();
  h.window->setContentView(h.root);
  e.frame = h.root->bounds();
  h.root->addSubview(h.editor);
  // Nothing ties the superview to the editor yet: it needs nothing.
  EXPECT_EQ(views(e).sizeBadge()->stringValue,
            "b42 w:1200x800 s:1200x800 v:1200x800 e:0  min:900x700 max:4000x3000 fit:254 rf:0");
  // Pinned to its edges, as the panel holds it: the superview needs what the editor needs.
  LayoutConstraint::activate(edgesPinned(e, *h.root));
  e.refreshSizeBadge();
  EXPECT_EQ(views(e).sizeBadge()->stringValue,
            "b42 w:1200x800 s:1200x800 v:1200x800 e:0  min:900x700 max:4000x3000 fit:254 rf:254");

  // With a preview the fixed 264 (the header's 42, 8, the transport's 40,
  // 6, 160 and 8) are what the preview's share leaves: 264 / 0.6 at 40 %,
  // 264 / 0.3 at 70 %.
  EditorHarness p;
  p.t.textMeasurer = &fonts;
  p.defaults()->setBool("QMSubtitleReviewOnboarded", true);
  p.defaults()->setBool("subtitleReview.debugSizeBadge", true);
  auto& previewed = p.open(p.withPreviewFile(smallReview()));
  previewed.refreshSizeBadge();
  EXPECT_EQ(views(previewed).sizeBadge()->stringValue, "b? w:- s:- v:0x0 e:0  min:- max:- fit:440 rf:-");
  // Two steps of the cycle from 0.4 go through 0.55 to 0.7.
  previewed.cyclePreviewClicked();
  previewed.cyclePreviewClicked();
  ASSERT_DOUBLE_EQ(views(previewed).previewHeight()->multiplier, 0.70);
  previewed.refreshSizeBadge();
  EXPECT_EQ(views(previewed).sizeBadge()->stringValue, "b? w:- s:- v:0x0 e:0  min:- max:- fit:880 rf:-");

  // A platform that cannot measure texts cannot tell.
  EditorHarness blind;
  blind.defaults()->setBool("subtitleReview.debugSizeBadge", true);
  auto& unmeasured = blind.open(smallReview());
  unmeasured.refreshSizeBadge();
  // With no text measurer, "fit:" reads "-" like the window fields.
  EXPECT_EQ(views(unmeasured).sizeBadge()->stringValue, "b? w:- s:- v:0x0 e:0  min:- max:- fit:- rf:-");
}

TEST(EditorViewTest, ReturnInTheTableEditsAndNeverApplies) {
  EditorHarness h;
  h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
  auto& e = h.open(smallReview());
  h.showInWindow();
  makeFirstResponder(*h.window, e.tableView().get());
  e.selectRow(0);
  // Return starts editing row 0. `applied` stays 0, so Return does not apply, and no beep means
  // the key was handled.
  h.key(KeyCode::returnKey);
  EXPECT_EQ(e.editingRow(), 0);
  EXPECT_EQ(h.applied, 0);
  EXPECT_EQ(h.app.beepCount(), 0);
}

TEST(EditorViewTest, TheRepeatedSpeechButtonMarksSavesAndTells) {
  EditorHarness h;
  // The bundle's format string fills %d with the marker count.
  h.t.bundle = Bundle(Strings{{"ext.subtitleReview.repeat.result", "반복 %d곳"}}, {});
  // One marker results from the first segment's repeated phrase; the second segment has none.
  auto& e = h.open(reviewOf({segment(0, 3, "제가 말씀드리고 싶은, 제가 말씀드리고 싶은 것은"), segment(3, 4, "네")}));
  auto* button = dynamic_cast<Button*>(views(e)
                                           .transportBar()
                                           ->findAll([](const View& v) {
                                             auto* b = dynamic_cast<const Button*>(&v);
                                             return b && b->action().name == "addRepeatedSpeechMarkersClicked";
                                           })
                                           .front());
  // One click adds the marker to the model, saves it under `user_markers` in the edited document,
  // shows the count notice and shows row 0's badge dot.
  button->performClick();
  EXPECT_EQ(e.model()->markerCount(), 1u);
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "반복 1곳");
  const Json saved = core::parse_json(testkit::read_text(h.editedPath()));
  EXPECT_EQ(saved["user_markers"].size(), 1u);
  auto* badge = e.tableView()->viewAtRow(0, false)->findByIdentifier("badgeDot");
  EXPECT_FALSE(badge->hidden);
}

}  // namespace
}  // namespace quillomark::review_tests
