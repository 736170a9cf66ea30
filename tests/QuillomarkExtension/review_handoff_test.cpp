// The subtitle review hand-off: the editor put over the whole panel when
// the review documents load (window grown, table focused, first row
// selected), its Apply and Cancel turned into the panel's requests, and the
// edits that a later opening of the editor restores.
#include <gtest/gtest.h>

#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "core/json.hpp"
#include "panel_fixture.hpp"
#include "platform/window.hpp"
#include "testkit.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;
using extension::SubtitleReviewEditorView;
using UI = extension::ExtensionUIState;

const std::string REVIEW_DOC =
    R"({"segments": [{"start": 0, "end": 1.5, "text": "안녕하세요"}, {"start": 1.5, "end": 3, "text": "반갑습니다"}],
        "helperKey": 7})";

struct ReviewHandOffTest : PanelFixture {
  testkit::TempDir container;
  std::unique_ptr<Window> window;

  ReviewHandOffTest() {
    t.store.setContainer(container.path());
    d->setBool("QMSubtitleReviewOnboarded", true);
  }
  fs::path review() const { return container / "subtitle_review.json"; }
  fs::path edited() const { return container / "subtitle_review_edited.json"; }

  // The panel in a window smaller than the default size, showing the
  // review state.
  void openReview() {
    load();
    window = std::make_unique<Window>(Rect{{40, 100}, {1000, 600}});
    window->setContentView(vc->view());
    publish(stateJson("subtitleReview", 0, R"("segmentCount": 2)"));
  }
  std::shared_ptr<SubtitleReviewEditorView> editor() const {
    return std::dynamic_pointer_cast<SubtitleReviewEditorView>(vc->reviewEditor());
  }
  void clickInEditor(const std::string& action) {
    auto found = editor()->findAll([&](const View& v) {
      auto* c = dynamic_cast<const Control*>(&v);
      return c && c->action().name == action;
    });
    ASSERT_EQ(found.size(), 1u) << action;
    static_cast<Control*>(found[0])->performClick();
    t.queue.runPending();
  }
};

TEST_F(ReviewHandOffTest, TheEditorCoversThePanelGrowsTheWindowAndTakesTheFocus) {
  testkit::write_text(review(), REVIEW_DOC);
  openReview();
  auto e = editor();
  ASSERT_TRUE(e) << "the review documents loaded";
  EXPECT_EQ(e->superview(), vc->view().get()) << "over the root view, not the card container";
  EXPECT_EQ(t.log.systemCount("[Extension] 자막 검수 데이터 로드 실패 — 최소 카드 폴백"), 0u);
  EXPECT_TRUE(cardTexts().empty()) << "no minimal card under it";
  EXPECT_EQ(e->model()->rows().size(), 2u);
  // The default panel size is 1267 x 792; the top edge (y + height) stays.
  EXPECT_EQ(vc->preferredContentSize, (Size{1267, 792}));
  EXPECT_EQ(window->frame(), (Rect{{40, 100 - 192}, {1267, 792}}));
  EXPECT_EQ(window->firstResponder(), e->tableView().get());
  EXPECT_EQ(e->tableView()->selectedRow(), 0);
  // Pinned to all four edges of the root view.
  std::size_t pins = 0;
  for (const auto& c : vc->view()->constraints())
    if (c->firstItem.lock() == e && c->secondItem.lock() == vc->view()) ++pins;
  EXPECT_EQ(pins, 4u);
}

TEST_F(ReviewHandOffTest, ApplyConfirmsWithTheEditedDocumentAndTheEditorStays) {
  testkit::write_text(review(), REVIEW_DOC);
  openReview();
  ASSERT_TRUE(editor());
  t.notifications.clearPosted();
  clickInEditor("applyClicked");
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewConfirm"});
  EXPECT_EQ(t.log.systemCount("[Extension] 자막 검수 확정 (편집기)"), 1u);
  const core::Json saved = core::parse_json(testkit::read_text(edited()));
  EXPECT_EQ(saved["segments"].size(), 2u);
  EXPECT_EQ(saved["helperKey"], 7) << "the helper's own keys come back";
  EXPECT_TRUE(vc->uiState().as<UI::SubtitleReview>());
  EXPECT_TRUE(editor()) << "until the helper publishes the next state";
}

TEST_F(ReviewHandOffTest, CancelPathsPostTheirRequests) {
  struct Case {
    const char* name;
    bool edit;
    int answer;
    std::vector<std::string> posted;
    bool idle;
    bool editedLeft;
  };
  const Case cases[] = {
      {"nothing changed", false, -1, {"subtitleReviewCancel"}, true, false},
      {"keep editing", true, 0, {}, false, true},
      {"apply the original", true, 1, {"subtitleReviewConfirm"}, false, false},
      {"abort", true, 2, {"subtitleReviewCancel"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(edited());
    testkit::write_text(review(), REVIEW_DOC);
    openReview();
    auto e = editor();
    ASSERT_TRUE(e);
    if (c.edit) {
      ASSERT_TRUE(e->model()->deleteSubtitlesOnly({1}));
      e->refreshAfterEdit(0, false);
    }
    if (c.answer >= 0) t.alerts.answerNext(c.answer);
    t.notifications.clearPosted();
    clickInEditor("cancelClicked");
    EXPECT_EQ(takePosted(), c.posted);
    EXPECT_EQ(vc->uiState().isIdle(), c.idle);
    EXPECT_EQ(editor() == nullptr, c.idle) << "the launcher replaces the editor at once";
    if (c.idle) {
      EXPECT_EQ(e->superview(), nullptr);
    }
    EXPECT_EQ(fs::exists(edited()), c.editedLeft);
  }
}

TEST_F(ReviewHandOffTest, TheNextOpeningRestoresTheEditsAndAnEmptyDocumentGivesTheMinimalCard) {
  testkit::write_text(review(), REVIEW_DOC);
  openReview();
  ASSERT_TRUE(editor()->model()->deleteSubtitlesOnly({0}));
  editor()->refreshAfterEdit(0, false);
  // The helper publishes the review state again: a new editor on the saved edits.
  publish(stateJson("subtitleReview", 0, R"("segmentCount": 2)"));
  ASSERT_TRUE(editor());
  EXPECT_TRUE(editor()->model()->restoredFromEdited());
  EXPECT_EQ(editor()->model()->rows().size(), 1u);

  // Neither document holds segments: the minimal card with the published count.
  testkit::write_text(review(), R"({"segments": []})");
  testkit::write_text(edited(), R"({"segments": []})");
  publish(stateJson("subtitleReview", 0, R"("segmentCount": 5)"));
  EXPECT_FALSE(editor());
  EXPECT_TRUE(cardShows("5개 자막이 인식되었습니다. 검토 후 적용하세요."));
  EXPECT_EQ(t.log.systemCount("[Extension] 자막 검수 데이터 로드 실패 — 최소 카드 폴백"), 1u);
}

}  // namespace
}  // namespace quillomark::extension_tests
