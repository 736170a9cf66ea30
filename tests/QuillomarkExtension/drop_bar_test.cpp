// The drop bar: timelines dragged in are handed to the helper through
// "drop_source.fcpxml", results it announces are offered for dragging out
// (held back while it is busy), and every look and message on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "panel/DropIntakeBar.hpp"
#include "panel_fixture.hpp"
#include "testkit.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;
using extension::DropIntakeBar;

// The one pasteboard type the bar registers for; a drag offering only another type is refused
// without any change of look.
const std::string FCPXML_TYPE = "com.apple.finalcutpro.xml";
// Its byte count appears in the hand-off log line, so changing this text changes the expected
// message.
const std::string TIMELINE = "<?xml version=\"1.0\"?>\n<fcpxml version=\"1.11\"/>\n";

// The four visible properties compared as one value; colours are optional because the layer or
// label may have none set.
struct Look {
  std::optional<Color> background;
  std::optional<Color> border;
  std::string text;
  std::optional<Color> textColor;
  bool operator==(const Look&) const = default;
};

// Lets gtest print a Look on failure, with "-" for an unset colour.
std::ostream& operator<<(std::ostream& out, const Look& l) {
  return out << (l.background ? l.background->describe() : "-") << " / " << (l.border ? l.border->describe() : "-")
             << " / " << l.text << " / " << (l.textColor ? l.textColor->describe() : "-");
}

// Label texts are keys, and the tests expect the label to show them exactly as written.
const Look IDLE{Color::systemTeal().withAlpha(0.1), Color::systemTeal().withAlpha(0.55), "ext.drop.idle",
                Color::systemTeal()};
const Look BUSY{Color::systemGray().withAlpha(0.08), Color::systemGray().withAlpha(0.35), "ext.drop.working",
                Color::systemGray()};
const Look DRAG_OUT{Color::systemBlue().withAlpha(0.15), Color::systemBlue(), "ext.drop.dragOut", Color::systemBlue()};

// Each test gets its own empty container, set in the store before the bar is created, so every
// exchange file the bar touches lands there.
struct DropBarTest : ::testing::Test {
  TestPlatform t;
  testkit::TempDir container;
  std::shared_ptr<DropIntakeBar> bar;

  DropBarTest() {
    t.store.setContainer(container.path());
    bar = DropIntakeBar::create(t.platform());
  }
  // The user drags the offered result into the editor, which takes it.
  void takeResult() {
    // mouseDown starts a session only while a result is held; ending it with copy counts as
    // accepted, which clears the result.
    bar->mouseDown(MouseEvent{});
    ASSERT_TRUE(bar->draggingSession());
    bar->draggingSession()->end(Point{}, DragOperation::copy);
    ASSERT_FALSE(bar->resultData());
  }
  Look look() const {
    return Look{bar->layer.backgroundColor, bar->layer.borderColor, bar->label().stringValue, bar->label().textColor};
  }
  // With data the item carries the bytes; with nullopt it only declares the type, so the drop
  // offers the type but yields no data.
  static DraggingInfo drag(const std::string& type, std::optional<std::string> data) {
    DraggingInfo info;
    PasteboardItem item;
    if (data) item.setData(*data, type);
    else item.declareType(type);
    info.pasteboard.items.push_back(item);
    return info;
  }
  // The helper announces a result, from its own thread as the platform does.
  void resultReady(const std::optional<std::string>& content) {
    // Written before the announcement so the bar finds it; nullopt leaves whatever is at the path,
    // as the FIFO case needs.
    if (content) testkit::write_text(container / "drop_result.fcpxml", *content);
    // Delivered from another thread and joined; the bar's reaction lands on the queue, and
    // runPending applies it before the caller checks.
    std::thread([&] { t.notifications.deliver("com.orvelle.Quillomark.dropResultReady"); }).join();
    t.queue.runPending();
  }
  // Sorted so the comparison does not depend on directory order.
  std::vector<std::string> containerFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(container.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(DropBarTest, FixedAppearanceAndTheRestingLook) {
  EXPECT_EQ(bar->className(), "DropIntakeBar");
  EXPECT_EQ(bar->layer.cornerRadius, 9);
  EXPECT_EQ(bar->layer.borderWidth, 1.5);
  EXPECT_EQ(bar->registeredDraggedTypes(), std::vector<std::string>{FCPXML_TYPE});
  EXPECT_EQ(bar->label().font, Font::system(12, FontWeight::medium));
  EXPECT_EQ(bar->label().alignment, TextAlignment::center);
  EXPECT_FALSE(bar->label().editable);
  EXPECT_EQ(look(), IDLE);
  bar->setHelperBusy(true);
  EXPECT_EQ(look(), BUSY);
  bar->setHelperBusy(false);
  EXPECT_EQ(look(), IDLE);
}

TEST_F(DropBarTest, DraggedTimelineIsWrittenAtomicallyAndHandedToTheHelper) {
  // Old content at the exchange name shows the drop replaces the file.
  testkit::write_text(container / "drop_source.fcpxml", "an older drop");
  bar->setHelperBusy(true);  // busy or not, a drop is taken
  const DraggingInfo info = drag(FCPXML_TYPE, TIMELINE);
  EXPECT_EQ(bar->draggingEntered(info), DragOperation::copy);
  // A valid drag hovering turns the bar yellow.
  EXPECT_EQ(look().background, Color::systemYellow().withAlpha(0.12));
  EXPECT_EQ(look().border, Color::systemYellow());
  EXPECT_TRUE(bar->performDragOperation(info));
  EXPECT_EQ(testkit::read_text(container / "drop_source.fcpxml"), TIMELINE);
  // Only the exchange file remains after the write.
  EXPECT_EQ(containerFiles(), std::vector<std::string>{"drop_source.fcpxml"}) << "no temporary file left";
  EXPECT_EQ(t.notifications.posted(), std::vector<std::string>{"com.orvelle.Quillomark.dropFlowRequest"});
  EXPECT_EQ(t.log.systemCount("[DropIntake] FCPXML " + std::to_string(TIMELINE.size()) + " bytes 인계 + 노티 발사"), 1u);
  // The green message sits on the busy background because the helper was marked busy above.
  EXPECT_EQ(look(), (Look{BUSY.background, Color::systemGreen().withAlpha(0.7), "ext.drop.sent", Color::systemGreen()}));
  // Messages last 4 s: at 3.999 s the message is still shown, and at 4.000 s the look returns to
  // the resting look for the current state, here BUSY.
  t.queue.advance(3.999);
  EXPECT_EQ(look().text, "ext.drop.sent");
  t.queue.advance(0.001);
  EXPECT_EQ(look(), BUSY) << "after 4 s the resting look";
}

TEST_F(DropBarTest, ForeignDragsAndDropsWithoutDataAreRefused) {
  const Look before = look();
  EXPECT_EQ(bar->draggingEntered(drag("public.file-url", "file:///x.mov")), DragOperation::none);
  EXPECT_EQ(look(), before) << "nothing changes on a foreign drag";
  EXPECT_FALSE(deliverDrop(*bar, drag("public.file-url", "file:///x.mov")));

  // The type offered, its data never delivered.
  EXPECT_FALSE(deliverDrop(*bar, drag(FCPXML_TYPE, std::nullopt)));
  // The type offered without data gives the orange notProject message over the idle background.
  EXPECT_EQ(look(), (Look{IDLE.background, Color::systemOrange().withAlpha(0.7), "ext.drop.notProject",
                          Color::systemOrange()}));
  EXPECT_TRUE(t.notifications.posted().empty());
  EXPECT_TRUE(containerFiles().empty());

  // Leaving after entering brings the resting look back.
  bar->draggingEntered(drag(FCPXML_TYPE, TIMELINE));
  // Leaving removes the yellow hover colour.
  bar->draggingExited(nullptr);
  EXPECT_EQ(look().background, IDLE.background);
}

TEST_F(DropBarTest, AHandOffThatCannotBeWrittenPostsNothing) {
  // Both failures below end in this look.
  const Look failed{IDLE.background, Color::systemOrange().withAlpha(0.7), "ext.drop.failed", Color::systemOrange()};
  // Without a container the exchange path cannot be resolved, so the drop is refused and logged
  // once.
  t.store.setContainer(std::nullopt);
  EXPECT_FALSE(bar->performDragOperation(drag(FCPXML_TYPE, TIMELINE)));
  EXPECT_EQ(look(), failed);
  EXPECT_EQ(t.log.systemCount("[DropIntake] App Group 컨테이너 URL 해석 실패"), 1u);

  t.store.setContainer(container.path());
  // A directory under the exchange name makes the write fail; the check below shows it is left in
  // place.
  std::filesystem::create_directory(container / "drop_source.fcpxml");
  EXPECT_FALSE(bar->performDragOperation(drag(FCPXML_TYPE, TIMELINE)));
  EXPECT_EQ(look(), failed);
  const auto lines = t.log.systemLines();
  // rfind at 0 is a starts-with test; the error detail follows the prefix.
  EXPECT_EQ(lines.back().rfind("[DropIntake] 교환 파일 기록 실패: ", 0), 0u) << lines.back();
  EXPECT_TRUE(std::filesystem::is_directory(container / "drop_source.fcpxml"));
  EXPECT_TRUE(t.notifications.posted().empty());
}

TEST_F(DropBarTest, AResultIsOfferedAtOnceOrHeldWhileTheHelperIsBusy) {
  // "result one" is 10 bytes, matching the log line.
  resultReady("result one");
  EXPECT_EQ(bar->resultData(), "result one");
  EXPECT_EQ(look(), DRAG_OUT);
  EXPECT_EQ(t.log.systemCount("[DropIntake] 드래그 아웃 모드: 10 bytes"), 1u);

  resultReady("the second result");
  EXPECT_EQ(bar->resultData(), "the second result") << "a newer result replaces the first";

  // Busy: a held result keeps the drag-out look.
  bar->setHelperBusy(true);
  // A held result keeps the drag-out look even while the helper is busy.
  EXPECT_EQ(look(), DRAG_OUT);
  bar->setHelperBusy(false);

  // A result arriving while busy waits without being kept.
  takeResult();
  bar->showRestingAppearance();
  bar->setHelperBusy(true);
  // The log reports "third" as 5 bytes, but the file is not read: only the pending flag is set.
  resultReady("third");
  EXPECT_TRUE(bar->dragOutPending());
  EXPECT_FALSE(bar->resultData());
  EXPECT_EQ(look(), BUSY);
  EXPECT_EQ(t.log.systemCount("[DropIntake] 드래그 아웃 보류 — 작업 진행 중 (5 bytes 대기)"), 1u);
  // Rewritten before the change to idle, to prove the file is read at that change, not at the
  // announcement.
  testkit::write_text(container / "drop_result.fcpxml", "third, final");
  bar->setHelperBusy(false);
  EXPECT_EQ(bar->resultData(), "third, final") << "read again when the helper is idle";
  EXPECT_FALSE(bar->dragOutPending());
  EXPECT_EQ(look(), DRAG_OUT);
}

TEST_F(DropBarTest, AVanishedOrUnreadableResultChangesNothing) {
  bar->setHelperBusy(true);
  resultReady("waiting");
  // With the file gone the read on idle fails and is logged; the pending flag stays set, so the
  // next busy-to-idle change retries and reads "back".
  std::filesystem::remove(container / "drop_result.fcpxml");
  bar->setHelperBusy(false);
  EXPECT_TRUE(bar->dragOutPending()) << "tried again on the next busy-to-idle change";
  EXPECT_EQ(t.log.systemCount("[DropIntake] 결과 파일 읽기 실패 — 드래그 아웃 모드 진입 취소"), 1u);
  EXPECT_FALSE(bar->resultData());
  bar->setHelperBusy(true);
  testkit::write_text(container / "drop_result.fcpxml", "back");
  bar->setHelperBusy(false);
  EXPECT_EQ(bar->resultData(), "back");

  // A FIFO planted under the name is refused at once, never waited on.
  takeResult();
  std::filesystem::remove(container / "drop_result.fcpxml");
  // The read failure count rises to 2 with no result held.
  ASSERT_EQ(::mkfifo((container / "drop_result.fcpxml").c_str(), 0600), 0);
  resultReady(std::nullopt);
  EXPECT_FALSE(bar->resultData());
  EXPECT_EQ(t.log.systemCount("[DropIntake] 결과 파일 읽기 실패 — 드래그 아웃 모드 진입 취소"), 2u);
  // No container also counts as a failed read, bringing the count to 3.
  t.store.setContainer(std::nullopt);
  resultReady(std::nullopt);
  EXPECT_EQ(t.log.systemCount("[DropIntake] 결과 파일 읽기 실패 — 드래그 아웃 모드 진입 취소"), 3u);
}

TEST_F(DropBarTest, DraggingTheResultOut) {
  // The frame's origin (16, 10) does not carry into the dragging frame; only its 600 by 44 size
  // does, placed at (0, 0).
  bar->frame = Rect{{16, 10}, {600, 44}};
  bar->mouseDown(MouseEvent{});
  EXPECT_FALSE(bar->draggingSession()) << "nothing to drag yet";

  resultReady("<fcpxml/>");
  bar->mouseDown(MouseEvent{{30, 20}, 1});
  auto refused = bar->draggingSession();
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->items().size(), 1u);
  const DraggingItem& item = refused->items()[0];
  EXPECT_EQ(item.item.dataForType(FCPXML_TYPE), "<fcpxml/>");
  EXPECT_EQ(item.draggingFrame, (Rect{{0, 0}, {600, 44}}));
  EXPECT_EQ(item.image, (DragImage{{140, 34}, 7, Color::systemBlue().withAlpha(0.9), "Quillomark 결과",
                                   Font::boldSystem(12), Color::white(1)}));
  // Copy is offered both inside and outside the application.
  EXPECT_EQ(refused->sourceOperationMask(DraggingContext::outsideApplication), DragOperation::copy);
  EXPECT_EQ(refused->sourceOperationMask(DraggingContext::withinApplication), DragOperation::copy);
  // "<fcpxml/>" is 9 bytes.
  EXPECT_EQ(t.log.systemCount("[DropIntake] 드래그 아웃 시작: 9 bytes"), 1u);
  // Refused by the target: the result, the mode and the drag-out look all stay.
  refused->end(Point{}, DragOperation::none);
  EXPECT_EQ(t.log.systemCount("[DropIntake] 드래그 미수용 — 모드 유지"), 1u);
  EXPECT_EQ(bar->resultData(), "<fcpxml/>");
  EXPECT_EQ(look(), DRAG_OUT);

  // Something dragged over and away in drag-out mode: the idle look, the
  // result still held and still draggable.
  bar->draggingEntered(drag(FCPXML_TYPE, TIMELINE));
  bar->draggingExited(nullptr);
  // After a drag passes over, the look is IDLE rather than DRAG_OUT, yet the held result can still
  // be dragged.
  EXPECT_EQ(look(), IDLE);
  bar->mouseDown(MouseEvent{});
  auto taken = bar->draggingSession();
  // Each mouseDown creates a new session object.
  ASSERT_NE(taken, refused);
  taken->end(Point{}, DragOperation::copy);
  taken->end(Point{}, DragOperation::copy);  // ended once only
  // The second end changed nothing: one acceptance notice only.
  EXPECT_EQ(t.notifications.posted(), std::vector<std::string>{"com.orvelle.Quillomark.dropOutAccepted"});
  EXPECT_FALSE(bar->resultData());
  // An accepted result's file is deleted.
  EXPECT_FALSE(std::filesystem::exists(container / "drop_result.fcpxml"));
  EXPECT_EQ(look(), (Look{IDLE.background, Color::systemGreen().withAlpha(0.7), "ext.drop.dragOutDone",
                          Color::systemGreen()}));
  t.queue.advance(4);
  EXPECT_EQ(look(), IDLE);
}

TEST_F(DropBarTest, MessagesLastFourSecondsFromTheLastOne) {
  resultReady("kept");
  bar->flashDropMessage("first", Color::systemGreen());
  // Second message at 3 s; at 6 s it still shows, so the first timer, due at 4 s, was cancelled;
  // at 7 s the second one ends.
  t.queue.advance(3);
  bar->flashDropMessage("second", Color::systemOrange());
  t.queue.advance(3);
  EXPECT_EQ(look().text, "second") << "the earlier timer was stopped";
  t.queue.advance(1);
  EXPECT_EQ(look(), IDLE) << "the resting look, though a result is held";
  EXPECT_EQ(bar->resultData(), "kept");
  // A result arriving stops a pending message.
  bar->flashDropMessage("third", Color::systemGreen());
  // The arrival cancels the message timer, so 5 s later the drag-out look remains.
  resultReady("new");
  t.queue.advance(5);
  EXPECT_EQ(look(), DRAG_OUT);
}

TEST_F(DropBarTest, AGoneBarHearsNothing) {
  const std::string name = "com.orvelle.Quillomark.dropResultReady";
  EXPECT_EQ(t.notifications.observerCount(name), 1u);
  bar->flashDropMessage("m", Color::systemGreen());
  std::weak_ptr<DropIntakeBar> weak = bar;
  bar.reset();
  EXPECT_TRUE(weak.expired());
  // Releasing the bar removes its observer; a later delivery and the message timer from above
  // leave no queued blocks.
  EXPECT_EQ(t.notifications.observerCount(name), 0u);
  t.notifications.deliver(name);
  t.queue.advance(5);
  EXPECT_EQ(t.queue.pendingBlocks(), 0u);
}

struct DropBarInPanelTest : PanelFixture {};

TEST_F(DropBarInPanelTest, InstalledAlongTheBottomAndToldWhetherTheHelperIsBusy) {
  testkit::TempDir container;
  t.store.setContainer(container.path());
  // Loaded after the container is set.
  load();
  ASSERT_TRUE(Hook::dropBar(*vc));
  EXPECT_EQ(Hook::dropBar(*vc)->superview(), vc->view().get());
  EXPECT_EQ(vc->outlet("dropBar"), Hook::dropBar(*vc));
  std::map<LayoutAttribute, double> pins;
  // Only constraints whose first item is the bar are kept, giving one constant per pinned
  // attribute.
  for (auto a : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::bottom, LayoutAttribute::height})
    for (const auto& c : Hook::dropBar(*vc)->constraintsAffecting(a))
      if (c->firstItem.lock() == Hook::dropBar(*vc)) pins[a] = c->constant;
  EXPECT_EQ(pins, (std::map<LayoutAttribute, double>{{LayoutAttribute::leading, 16},
                                                     {LayoutAttribute::trailing, -16},
                                                     {LayoutAttribute::bottom, -10},
                                                     {LayoutAttribute::height, 44}}));
  // Busy only for analyzing and applying; applying recurs after analysisComplete to show busy
  // returns.
  const std::pair<std::string, bool> states[] = {{"analyzing", true},       {"applying", true},
                                                 {"analysisComplete", false}, {"applying", true},
                                                 {"error", false},          {"subtitleReview", false}};
  for (const auto& [kind, busy] : states) {
    publish(stateJson(kind, 0.5));
    EXPECT_EQ(Hook::dropBar(*vc)->helperBusy(), busy) << kind;
  }

  // With the flag off, a reload installs no bar, and publishing a state afterwards must still
  // work.
  d->setBool("QMDropFlowEnabled", false);
  load();
  EXPECT_FALSE(Hook::dropBar(*vc));
  EXPECT_TRUE(vc->view()->descendantsOfType<DropIntakeBar>().empty());
  publish(stateJson("analyzing", 0.5));  // no bar to tell
}

}  // namespace
}  // namespace quillomark::extension_tests
