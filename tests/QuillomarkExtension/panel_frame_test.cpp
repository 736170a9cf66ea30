// The panel's frame and header as the view controller builds them, the
// restore button's state, the backup and restore behind the header, and
// the default panel size.
#include <gtest/gtest.h>

#include "panel/PanelWidgets.hpp"
#include "panel/QuillomarkExtensionViewController.hpp"
#include "panel_fixture.hpp"
#include "platform/test_platform.hpp"
#include "platform/window.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {
namespace {

using namespace platform;

// A bare platform with no remembered window size and no posted notifications cleared, unlike
// PanelFixture.
struct PanelTest : ::testing::Test {
  TestPlatform t;
  std::shared_ptr<UserDefaults> d = t.store.openSuite(Env::appGroupID);

  // Creates the panel, loads its view and drains the main queue so the first state has been
  // applied before a test looks.
  std::shared_ptr<QuillomarkExtensionViewController> load() {
    auto vc = QuillomarkExtensionViewController::create(t.platform());
    vc->view();
    t.queue.runPending();
    return vc;
  }
  static Button& button(const std::shared_ptr<QuillomarkExtensionViewController>& vc, const char* title) {
    auto* b = dynamic_cast<Button*>(vc->outlet("headerView")->findByText(title));
    EXPECT_NE(b, nullptr) << title;
    return *b;
  }
  // The constant of the one constraint on `attr` of `view` against `other`.
  static ConstraintRef constraintOf(View& view, LayoutAttribute attr, LayoutRelation rel = LayoutRelation::equal) {
    // Takes the first constraint whose first item is the view itself with the given attribute and
    // relation, which skips constraints that only name the view as their second item; it gives
    // null when none matches.
    for (const auto& c : view.constraintsAffecting(attr))
      if (c->firstItem.lock().get() == &view && c->firstAttribute == attr && c->relation == rel) return c;
    return nullptr;
  }
};

// Cases are 88% of the visible frame, rounded to nearest, with floors of 900 by 700: 1440×900
// gives 1267.2×792, so 1267×792; 740×0.88 = 651.2 rises to 700; 800×600 gives 704×528, so both
// floors apply; 2560×1415 gives 2252.8×1245.2, so 2253×1245.
TEST(DefaultPanelSize, EightyEightPercentOfTheScreenWithLowerBounds) {
  struct Case {
    std::optional<Size> screen;
    Size panel;
  };
  const Case cases[] = {{Size{1440, 900}, {1267, 792}}, {Size{1024, 740}, {901, 700}}, {Size{800, 600}, {900, 700}},
                        {std::nullopt, {1267, 792}},    {Size{2560, 1415}, {2253, 1245}}};
  for (const auto& c : cases) {
    Screen s;
    // A nullopt case leaves the screen with no visible frame, and the expected result matches the
    // 1440×900 one.
    if (c.screen) s.mainVisibleFrame = Rect{{0, 0}, *c.screen};
    EXPECT_EQ(defaultPanelSize(s), c.panel);
  }
}

TEST_F(PanelTest, FrameHasTheDarkRootHeaderCardContainerAndStrip) {
  auto vc = load();
  EXPECT_EQ(vc->nibName(), "QuillomarkExtensionViewController");
  EXPECT_EQ(vc->view()->frame.size, (Size{1267, 792}));
  EXPECT_EQ(vc->preferredContentSize, (Size{1267, 792}));
  // Beside the two size guides and the drop bar, one dark root container.
  auto roots = vc->view()->descendantsOfType<FlippedView>();
  ASSERT_EQ(roots.size(), 1u);
  FlippedView* root = roots[0];
  EXPECT_EQ(root->superview(), vc->view().get());
  EXPECT_EQ(root->layer.backgroundColor, Color::white(0.11));
  EXPECT_EQ(root->subviews().size(), 3u);
  EXPECT_EQ(vc->outlet("headerView")->superview(), root);
  EXPECT_EQ(vc->outlet("cardContainer")->superview(), root);
  EXPECT_EQ(vc->outlet("debugBar")->superview(), root);
  // Every view under the root must be placed by constraints, not by its autoresizing mask.
  for (View* v : vc->view()->findAll([&](const View& v) { return &v != vc->view().get(); }))
    EXPECT_FALSE(v->translatesAutoresizingMaskIntoConstraints) << v->describeLine();

  auto& header = *vc->outlet("headerView");
  EXPECT_EQ(constraintOf(header, LayoutAttribute::top)->constant, 16);
  EXPECT_EQ(constraintOf(header, LayoutAttribute::height)->constant, 26);
  // The 720 width sits at priority 750, below the required ≥20 and ≤−20 side margins, so on a
  // narrow panel the margins win.
  auto width = constraintOf(header, LayoutAttribute::width);
  EXPECT_EQ(width->constant, 720);
  EXPECT_EQ(width->priority, 750);
  EXPECT_EQ(constraintOf(header, LayoutAttribute::leading, LayoutRelation::greaterThanOrEqual)->constant, 20);
  EXPECT_EQ(constraintOf(header, LayoutAttribute::trailing, LayoutRelation::lessThanOrEqual)->constant, -20);

  auto& card = *vc->outlet("cardContainer");
  EXPECT_EQ(card.layer.cornerRadius, 10);
  EXPECT_EQ(card.layer.backgroundColor, Color::white(0.12));
  // The card hangs 20 below the header, which is 16 from the top and 26 high, so the card's top
  // lands at 62.
  EXPECT_EQ(constraintOf(card, LayoutAttribute::top)->secondItem.lock(), vc->outlet("headerView"));
  EXPECT_EQ(constraintOf(card, LayoutAttribute::top)->constant, 20);
  EXPECT_EQ(constraintOf(card, LayoutAttribute::bottom, LayoutRelation::lessThanOrEqual)->constant, -60);
  EXPECT_EQ(constraintOf(card, LayoutAttribute::width, LayoutRelation::lessThanOrEqual)->constant, 720);
  // The 420 height is only preferred at 750, so the required bound of 60 above the bottom can
  // shorten it.
  EXPECT_EQ(constraintOf(card, LayoutAttribute::height)->priority, 750);
  EXPECT_EQ(constraintOf(card, LayoutAttribute::height)->constant, 420);

  // The strip is an empty 16-point band 10 above the root's bottom.
  auto& strip = *vc->outlet("debugBar");
  EXPECT_TRUE(strip.subviews().empty());
  EXPECT_EQ(constraintOf(strip, LayoutAttribute::height)->constant, 16);
  EXPECT_EQ(constraintOf(strip, LayoutAttribute::bottom)->constant, -10);
}

TEST_F(PanelTest, HeaderShowsTheMarkTitleAndTwoButtons) {
  auto vc = load();
  const std::string dump = vc->outlet("headerView")->dump();
  EXPECT_EQ(dump,
            "NSView\n"
            "  NSImageView image=lightbulb.fill(18 semibold) tint=systemOrange\n"
            "  NSTextField \"Quillomark\" font=system 15 bold color=white(0.95)\n"
            "  NSStackView horizontal align=centerY spacing=6\n"
            "    NSButton \"백업\" (system 11 medium, white(0.6)) bezel=rounded borderless image=bookmark(11 medium) "
            "tint=white(0.6) bg=white(0.165) border=1 white(1) a=0.12 radius=6 action=idleBackupClicked:\n"
            "    NSButton \"복원\" (system 11 medium, white(0.6)) bezel=rounded borderless "
            "image=arrow.uturn.backward(11 medium) tint=white(0.6) bg=white(0.165) border=1 white(1) a=0.12 "
            "radius=6 action=idleRestoreClicked: [disabled]\n");
  for (const char* title : {"백업", "복원"})
    EXPECT_EQ(constraintOf(button(vc, title), LayoutAttribute::height)->constant, 24);
  // The `restoreButton` outlet is the very button the header shows, not a copy.
  EXPECT_EQ(vc->outlet("restoreButton").get(), &button(vc, "복원"));
}

TEST_F(PanelTest, HeaderTextsComeFromTheStringTableAndMissingSymbolsLeaveTheIconEmpty) {
  t.bundle = Bundle(Strings({{"ext.idle.backup", "Backup"}, {"ext.idle.restore", "Restore"}}), {});
  // With this string table and symbol set the titles follow the table, and the header's one image
  // view ends up with no image.
  t.symbols = Symbols({"lightbulb.fill"});
  auto vc = load();
  EXPECT_NE(vc->outlet("headerView")->findByText("Backup"), nullptr);
  EXPECT_NE(vc->outlet("headerView")->findByText("Restore"), nullptr);
  auto icons = vc->outlet("headerView")->descendantsOfType<ImageView>();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FALSE(icons[0]->image);
}

TEST_F(PanelTest, RestoreIsEnabledExactlyWhenABackupExists) {
  struct Case {
    std::optional<DefaultsValue> exists;
    bool available;
    bool enabled;
  };
  // A backup flag set to true or to the integer 1 enables restore, while false or a missing key
  // does not, and an unavailable suite disables it even when the flag is true.
  const Case cases[] = {{DefaultsValue(true), true, true},   {DefaultsValue(false), true, false},
                        {std::nullopt, true, false},         {DefaultsValue(1), true, true},
                        {DefaultsValue(true), false, false}};
  for (const auto& c : cases) {
    if (c.exists) d->setObject("snapshot.exists", *c.exists);
    else d->removeObjectForKey("snapshot.exists");
    // Each case loads a fresh panel after the store is set, and suites are made available again
    // after the check so the next case starts from the same point.
    t.store.setSuitesAvailable(c.available);
    auto vc = load();
    EXPECT_EQ(std::dynamic_pointer_cast<Button>(vc->outlet("restoreButton"))->enabled, c.enabled)
        << (c.exists ? c.exists->toJson() : "absent") << (c.available ? "" : ", no suite");
    t.store.setSuitesAvailable(true);
  }
}

TEST_F(PanelTest, BackupAsksFirstThenEnablesRestore) {
  d->setString("smartcut.preset", "tight");
  d->setInteger("QuillomarkAnalysisOptions", 7);
  d->setInteger("idle.task", 2);
  auto vc = load();
  Button& backup = button(vc, "백업");
  Button& restore = button(vc, "복원");

  // Answers are button indexes: 1 is the second button, cancel, so no snapshot is written.
  t.alerts.answerNext(1);  // cancel
  backup.performClick();
  EXPECT_FALSE(d->objectForKey("snapshot.exists"));
  EXPECT_FALSE(restore.enabled);

  backup.performClick();  // unscripted: the last button, which cancels
  // The third click is answered with 0, the backup button.
  t.alerts.answerNext(0);
  backup.performClick();
  auto shown = t.alerts.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].alert.messageText, "설정 백업");
  EXPECT_EQ(shown[0].alert.informativeText, "현재 설정을 백업할까요?");
  EXPECT_EQ(shown[0].alert.buttons, (std::vector<std::string>{"백업", "취소"}));
  EXPECT_EQ(shown[0].alert.style, AlertStyle::warning);
  EXPECT_FALSE(shown[0].asSheet) << "no window: application-modal";
  EXPECT_EQ(shown[1].answer, 1) << "an unscripted alert cancels";
  EXPECT_TRUE(restore.enabled);
  EXPECT_EQ(d->objectForKey("snapshot.task"), DefaultsValue(2));
  EXPECT_EQ(d->objectForKey("snapshot.preset"), DefaultsValue("tight"));
  // The stored options 7 are backed up as 3, so the bit worth 4 is cleared before saving.
  EXPECT_EQ(d->objectForKey("snapshot.analysis_options"), DefaultsValue(3)) << "markers never backed up";
  EXPECT_EQ(t.log.systemCount("[Extension VC] 설정 백업 완료"), 1u);

  // In a window the alert is a sheet and answers later, on the main queue.
  Window window(Rect{{0, 0}, {1267, 792}});
  window.setContentView(vc->view());
  t.alerts.answerNext(0);
  backup.performClick();
  EXPECT_TRUE(t.alerts.shown().back().asSheet);
  // This informative text differs from the first prompt's, because a snapshot now exists.
  EXPECT_EQ(t.alerts.shown().back().alert.informativeText,
            "이미 저장된 백업이 있습니다. 현재 설정으로 덮어쓸까요? 기존 백업은 사라집니다.");
  EXPECT_EQ(t.log.systemCount("[Extension VC] 설정 백업 완료"), 1u);
  t.queue.runPending();
  EXPECT_EQ(t.log.systemCount("[Extension VC] 설정 백업 완료"), 2u);
}

TEST_F(PanelTest, RestoreWritesTheBackupBack) {
  auto vc = load();
  Button& restore = button(vc, "복원");
  restore.enabled = true;
  // The button is forced on with no snapshot stored, and the click must return without asking
  // anything.
  restore.performClick();
  EXPECT_TRUE(t.alerts.shown().empty()) << "no backup: nothing to confirm";

  // The snapshot holds task 9 and options 6, which fall outside what loading accepts, to show how
  // restore treats them.
  saveSettingsSnapshot(t.store, 9, "custom", 6, "movie", 0.5, 0.2, 0.3);
  d->setInteger("idle.task", 1);
  t.alerts.answerNext(0);
  restore.performClick();
  ASSERT_EQ(t.alerts.shown().size(), 1u);
  EXPECT_EQ(t.alerts.shown()[0].alert.messageText, "설정 복원");
  EXPECT_EQ(t.alerts.shown()[0].alert.buttons, (std::vector<std::string>{"복원", "취소"}));
  // Task 9 is beyond the highest task index 3, so it falls back to the first task and is written
  // back as 0.
  EXPECT_EQ(PanelTestHook::launcher(*vc).task(), IdleTask::silenceSubtitle) << "a task above 3 becomes the first";
  EXPECT_EQ(d->objectForKey("idle.task"), DefaultsValue(0));
  // Unlike loading, restore keeps options 6 whole instead of clearing the 4 bit.
  EXPECT_EQ(PanelTestHook::launcher(*vc).options().rawValue, 6) << "restored unmasked";
  EXPECT_EQ(d->objectForKey("QuillomarkAnalysisOptions"), DefaultsValue(6));
  EXPECT_EQ(d->objectForKey("smartcut.preset"), DefaultsValue("custom"));
  EXPECT_EQ(d->objectForKey("smartcut.custom.padding"), DefaultsValue(0.2));
  EXPECT_EQ(d->objectForKey("subtitle.preset"), DefaultsValue("movie"));
  EXPECT_EQ(t.log.systemCount("[Extension VC] 설정 복원 완료"), 1u);
  // The idle card is rebuilt through the main queue, not during the click.
  EXPECT_EQ(t.log.systemCount("[Extension VC] rebuildIdleCard 호출. state=idle"), 0u);
  t.queue.runPending();
  EXPECT_EQ(t.log.systemCount("[Extension VC] rebuildIdleCard 호출. state=idle"), 1u);
}

TEST_F(PanelTest, LauncherSettingsLoadWithoutMarkerMode) {
  d->setInteger("idle.task", 7);
  d->setInteger("QuillomarkAnalysisOptions", 6);
  d->setString("smartcut.preset", "soft");
  auto vc = load();
  EXPECT_EQ(PanelTestHook::launcher(*vc).task(), IdleTask::silenceSubtitle);
  // On load the options are masked: 6 loses its 4 bit and becomes 2, while the restore test keeps
  // 6.
  EXPECT_EQ(PanelTestHook::launcher(*vc).options().rawValue, 2);
  EXPECT_EQ(PanelTestHook::launcher(*vc).smartPreset(), "soft");
  // The "soft" preset carries a minimum silence of 0.6.
  EXPECT_EQ(PanelTestHook::launcher(*vc).smartParams().minSilence, 0.6);
}

TEST_F(PanelTest, PublishedStateReachesTheCard) {
  auto vc = load();
  // The test platform has no string table here, so the card shows the key itself.
  EXPECT_NE(vc->outlet("cardContainer")->findByText("ext.idle.section.task"), nullptr) << "the launcher";
  d->setString("shared_extension_state_json",
               R"({"kind": "error", "phase": "", "progress": 0, "message": "실패", "errorDetail": "ffmpeg",
                   "forceIdle": false, "canReReview": false})");
  t.notifications.deliver("com.orvelle.Quillomark.stateUpdate");
  t.queue.runPending();
  EXPECT_NE(vc->outlet("cardContainer")->findByText("ext.error.headline"), nullptr);
  // The card joins the message and the error detail with a blank line between them.
  EXPECT_NE(vc->outlet("cardContainer")->findByText("실패\n\nffmpeg"), nullptr);
  // Repeated lookups of one outlet give the same pointer, and an unknown name gives null.
  EXPECT_EQ(vc->outlet("cardContainer"), vc->outlet("cardContainer"));
  EXPECT_EQ(vc->outlet("nothing"), nullptr);
}

TEST_F(PanelTest, BetaBuildLaysTheWatermarkOverEverything) {
  t.bundle = Bundle(Strings(), {{"QMBetaBuild", DefaultsValue(true)}});
  auto vc = load();
  // The watermark is the root view's last subview, so it is drawn above everything else.
  EXPECT_NE(dynamic_cast<BetaWatermarkView*>(vc->view()->subviews().back().get()), nullptr)
      << "above the frame and the drop bar";
}

}  // namespace
}  // namespace quillomark::extension
