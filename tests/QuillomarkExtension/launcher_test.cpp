// The launcher: tiles and sections per task, the options a task change
// leaves, the launch decisions with their alerts, and the settings
// controls with what each writes.
#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "platform/window.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;
using extension::AnalysisOptions;
using extension::IdleTask;
using extension::sliderFieldValue;
using extension::sliderRow;
using UI = extension::ExtensionUIState;

struct LauncherTest : PanelFixture {
  // open writes the stored task and options before load() so the controller reads them while it
  // builds, and toggles the helper only when its state differs from the one wanted; it returns the
  // controller.
  QuillomarkExtensionViewController& open(std::int64_t task, std::int64_t options, bool running = true) {
    d->setInteger("idle.task", task);
    d->setInteger("QuillomarkAnalysisOptions", options);
    load();
    if (vc->isHelperRunning() != running) helperRunning(running);
    return *vc;
  }
  // tagged searches every control wired to the action for the tag; on a miss it records a
  // non-fatal failure and still returns the first such control, so the test goes on and reports
  // the rest.
  Control& tagged(const std::string& action, std::int64_t tag) {
    for (size_t i = 0; i < controlCount(action); ++i)
      if (control(action, i).tag == tag) return control(action, i);
    ADD_FAILURE() << action << " tag " << tag;
    return control(action);
  }
  // A tile or chip counts as selected when its layer background equals the task blue read through
  // Hook, so this checks what is drawn rather than any model flag.
  bool selected(const std::string& action, std::int64_t tag) {
    return tagged(action, tag).layer.backgroundColor == Hook::taskBlue(*vc);
  }
  std::optional<DefaultsValue> stored(const std::string& key) { return d->objectForKey(key); }
  // rebuilds counts the log line printed when the idle card is rebuilt; tests compare counts taken
  // before and after an action rather than absolute numbers.
  size_t rebuilds() { return t.log.systemCount("[Extension VC] rebuildIdleCard 호출. state=idle"); }
};

// One row per task 0 to 3: only tasks 0 and 1 show the sensitivity section, every task has the
// launch button, and only task 3 adds the split-chapters button.
TEST_F(LauncherTest, TilesAndSectionsFollowTheTask) {
  struct Case {
    std::int64_t task;
    bool sensitivity, subtitleMode, subtitleStyle, launch, split;
  };
  const Case cases[] = {{0, true, true, true, true, false},
                        {1, true, false, false, true, false},
                        {2, false, true, true, true, false},
                        {3, false, false, false, true, true}};
  for (const auto& c : cases) {
    // Options stay at 3 for every case, so only the task differs between cases.
    open(c.task, 3);
    for (std::int64_t tag = 0; tag < 4; ++tag) {
      EXPECT_EQ(selected("idleTaskButtonClicked:", tag), tag == c.task) << c.task << " tile " << tag;
      EXPECT_TRUE(tagged("idleTaskButtonClicked:", tag).enabled);
    }
    EXPECT_EQ(cardShows("ext.idle.section.sensitivity"), c.sensitivity) << c.task;
    // The sensitivity section carries three sliders, one per slider row; hiding the section
    // removes them as well.
    EXPECT_EQ(controlCount("idleSliderChanged:"), c.sensitivity ? 3u : 0u);
    EXPECT_EQ(cardShows("ext.idle.section.subtitleMode"), c.subtitleMode) << c.task;
    EXPECT_EQ(cardShows("ext.idle.section.subtitleStyle"), c.subtitleStyle) << c.task;
    EXPECT_EQ(controlCount("idleLaunchClicked:"), c.launch ? 1u : 0u);
    EXPECT_EQ(controlCount("applySplitChaptersClicked:"), c.split ? 1u : 0u);
    // The launch button's text is one two-line string whose second key ends in the task's name, so
    // task 2, for example, must show "ext.idle.launch.sub.subtitleOnly".
    EXPECT_TRUE(cardShows("ext.idle.launch.title\next.idle.launch.sub." +
                          std::string(c.task == 0   ? "silenceSubtitle"
                                      : c.task == 1 ? "silenceOnly"
                                      : c.task == 2 ? "subtitleOnly"
                                                    : "chapter")));
  }
  // Without the helper every tile and button is disabled.
  open(3, 3, false);
  // Every tile is still built and tagged; only its enabled flag changes when the helper is gone.
  for (std::int64_t tag = 0; tag < 4; ++tag) EXPECT_FALSE(tagged("idleTaskButtonClicked:", tag).enabled);
  EXPECT_FALSE(control("idleLaunchClicked:").enabled);
  EXPECT_FALSE(control("applySplitChaptersClicked:").enabled);
}

TEST_F(LauncherTest, TileLooksAndTheFirstTileDescribesItself) {
  // Task 1 is chosen, so tile 0 shows the unselected look and tile 1 the selected one.
  open(1, 1);
  auto& first = dynamic_cast<Button&>(tagged("idleTaskButtonClicked:", 0));
  auto& chosen = dynamic_cast<Button&>(tagged("idleTaskButtonClicked:", 1));
  EXPECT_EQ(first.layer.backgroundColor, Color::white(0.165));
  EXPECT_EQ(first.layer.borderWidth, 1);
  EXPECT_EQ(chosen.layer.borderWidth, 0);
  EXPECT_EQ(chosen.layer.borderColor, Color::white(1, 0.1));
  // The tile's title and description form one attributed string: run 1 (the description) is dimmer
  // than run 0 of the chosen tile.
  auto* text = first.descendantsOfType<TextField>().at(0);
  EXPECT_EQ(text->displayedText(), "ext.idle.task.silenceSubtitle\next.idle.task.silenceSubtitle.desc");
  EXPECT_EQ(text->attributedStringValue.runs.at(1).color, Color::white(0.6));
  EXPECT_EQ(chosen.descendantsOfType<TextField>().at(0)->attributedStringValue.runs.at(0).color, Color::white(1));
  EXPECT_EQ(chosen.descendantsOfType<ImageView>().at(0)->contentTintColor, Color::white(1));
  EXPECT_EQ(first.descendantsOfType<ImageView>().at(0)->image->name, "wand.and.stars");
  // The icon and the text let clicks through to the tile.
  EXPECT_EQ(text->hitTest(Point{0, 0}), nullptr);
}

// Each row gives the starting task, the stored options, the tile clicked and the raw options
// expected after it; for example {0, 11, 2, 10} leaves 10 and {2, 10, 0, 11} goes back to 11.
TEST_F(LauncherTest, ChoosingATaskRewritesTheOptions) {
  struct Case {
    std::int64_t from;
    std::int64_t options;
    std::int64_t task;
    std::int64_t after;
  };
  const Case cases[] = {{0, 19, 2, 2},  {0, 11, 2, 10}, {0, 27, 1, 1},  {2, 10, 0, 11},
                        {1, 1, 0, 3},   {0, 19, 3, 19}, {3, 26, 0, 11}, {3, 2, 1, 1}};
  for (const auto& c : cases) {
    open(c.from, c.options);
    // Removing the stored key first proves that the click writes it, including rows such as {0,
    // 19, 3, 19} where the value does not change.
    d->removeObjectForKey("QuillomarkAnalysisOptions");
    tagged("idleTaskButtonClicked:", c.task).performClick();
    EXPECT_EQ(Hook::launcher(*vc).options().rawValue, c.after) << c.options << " -> task " << c.task;
    EXPECT_EQ(stored("QuillomarkAnalysisOptions"), DefaultsValue(c.after)) << "written, also when unchanged";
    EXPECT_EQ(stored("idle.task"), DefaultsValue(c.task));
    EXPECT_EQ(t.log.systemCount("[Extension VC] 작업 변경: " + std::to_string(c.task)), 1u);
    // The rebuild is queued, so the clicked tile shows as selected only after the queue runs.
    t.queue.runPending();
    EXPECT_TRUE(selected("idleTaskButtonClicked:", c.task)) << "the card is built again";
    // Clearing the log keeps each task-change log line at a count of exactly one across the rows.
    t.log.clear();
  }
  // The tile of the task already chosen does nothing at all.
  open(2, 2);
  // With idle.task removed, any write would show up; the current tile's click must neither write
  // it nor rebuild the card.
  d->removeObjectForKey("idle.task");
  const size_t before = rebuilds();
  tagged("idleTaskButtonClicked:", 2).performClick();
  t.queue.runPending();
  EXPECT_FALSE(stored("idle.task"));
  EXPECT_EQ(rebuilds(), before);
}

// Each row sets helper state, task, options and the key flag (removed when empty), and queues an
// answer for the next alert. It then expects the posted messages, the alert message texts, and the
// phase of Analyzing, which stays empty when the launcher stays idle.
TEST_F(LauncherTest, LaunchDecisions) {
  struct Case {
    const char* what;
    bool running;
    std::int64_t task;
    std::int64_t options;
    std::optional<bool> key;
    std::optional<int> answer;
    std::vector<std::string> posted;
    std::vector<std::string> alerts;  // message texts
    std::string startingPhase;        // empty: the launcher stays
  };
  const std::string notRunning = "Quillomark 앱이 실행 중이 아닙니다";
  // The helper check comes first (key true still gives only the helper alert). For the key
  // warning, answer 0 goes on and 1 cancels, while the chapter key warning stops the launch with
  // either answer.
  const Case cases[] = {
      {"helper not running", false, 0, 3, true, std::nullopt, {}, {notRunning}, ""},
      {"chapter, helper not running", false, 3, 3, true, std::nullopt, {}, {notRunning}, ""},
      {"plain subtitles", true, 0, 3, std::nullopt, std::nullopt, {"unifiedAnalysisAndApply"}, {},
       "ext.launch.phase.starting"},
      {"silence only", true, 1, 1, false, std::nullopt, {"unifiedAnalysisAndApply"}, {}, "ext.launch.phase.starting"},
      {"AI with a key", true, 2, 10, true, std::nullopt, {"unifiedAnalysisAndApply"}, {},
       "ext.launch.phase.starting"},
      {"translation without a key, cancelled", true, 2, 18, std::nullopt, 1, {}, {"ext.launch.keyWarn.title"}, ""},
      {"translation without a key, proceeding", true, 0, 19, false, 0, {"unifiedAnalysisAndApply"},
       {"ext.launch.keyWarn.title"}, "ext.launch.phase.starting"},
      {"chapter with a key", true, 3, 3, true, std::nullopt, {"chapterFlowRequest"}, {},
       "ext.chapter.phase.generating"},
      {"chapter without a key", true, 3, 3, std::nullopt, 0, {}, {"ext.launch.chapterKeyWarn.title"}, ""},
      {"chapter with the key off", true, 3, 3, false, 1, {}, {"ext.launch.chapterKeyWarn.title"}, ""},
  };
  for (const auto& c : cases) {
    open(c.task, c.options, c.running);
    // Absent and false are both tried: translation warns with the flag missing or false, and
    // chapter stops in both cases too.
    if (c.key) d->setBool("llm.api_key_present", *c.key);
    else d->removeObjectForKey("llm.api_key_present");
    // Removed so the check at the end can tell whether the launch itself wrote it.
    d->removeObjectForKey("chapter.previewOnly");
    t.alerts.clearShown();
    if (c.answer) t.alerts.answerNext(*c.answer);
    control("idleLaunchClicked:").sendAction();  // also when disabled: the helper may have just quit
    EXPECT_EQ(takePosted(), c.posted) << c.what;
    std::vector<std::string> alerts;
    for (const auto& shown : t.alerts.shown()) alerts.push_back(shown.alert.messageText);
    EXPECT_EQ(alerts, c.alerts) << c.what;
    // as<Analyzing>() gives null when the state is anything else; that maps to "" to match a row
    // with no phase.
    auto* starting = vc->uiState().as<UI::Analyzing>();
    EXPECT_EQ(starting ? starting->phase : "", c.startingPhase) << c.what;
    if (starting) {
      EXPECT_EQ(starting->progress, 0);
      // The clock is not advanced between the click and this check, so the card's protection must
      // end exactly 8 seconds after the queue's current time.
      EXPECT_EQ(Hook::cards(*vc).protectedUntil(), t.queue.now().addingTimeInterval(8)) << c.what;
      EXPECT_TRUE(cardShows("0%"));
    }
    // Only a chapter launch that posted something writes chapter.previewOnly, and it writes false;
    // every other row leaves the key absent.
    EXPECT_EQ(stored("chapter.previewOnly"),
              c.task == 3 && !c.posted.empty() ? std::optional(DefaultsValue(false)) : std::nullopt);
  }
  // The alerts as shown.
  t.log.clear();
  // Three launches in a row, with alerts cleared only once, so shown() holds them in order:
  // chapter with the key flag left false by the last row, translation options 19, then helper not
  // running.
  open(3, 3);
  t.alerts.clearShown();
  control("idleLaunchClicked:").performClick();
  open(0, 19);
  control("idleLaunchClicked:").performClick();
  open(0, 3, false);
  // The action method is called directly with the card container as sender, so the disabled button
  // does not stop it.
  vc->idleLaunchClicked(*vc->outlet("cardContainer"));
  const auto shown = t.alerts.shown();
  ASSERT_EQ(shown.size(), 3u);
  // The chapter warning offers OK and cancel, while the key warning's first button is its own
  // proceed label.
  EXPECT_EQ(shown[0].alert, (Alert{AlertStyle::warning, "ext.launch.chapterKeyWarn.title",
                                   "ext.launch.chapterKeyWarn.body", {"OK", "취소"}}));
  EXPECT_EQ(shown[1].alert, (Alert{AlertStyle::warning, "ext.launch.keyWarn.title", "ext.launch.keyWarn.body",
                                   {"ext.launch.keyWarn.proceed", "취소"}}));
  EXPECT_EQ(shown[2].alert.buttons, std::vector<std::string>{"확인"});
  EXPECT_EQ(shown[2].alert.informativeText,
            "분석을 시작하려면 먼저 Quillomark 앱을 실행하세요. Launchpad 또는 응용 프로그램 폴더에서 Quillomark 를 "
            "열 수 있습니다.");
  // The helper alert has only one button, and without a window it is not shown as a sheet.
  EXPECT_FALSE(shown[2].asSheet);
  // The blocked launch and the task 0 launch each log exactly once, the latter with its options
  // written out in words.
  EXPECT_EQ(t.log.systemCount("[Extension VC] 발사 차단 — Helper(본체) 미실행"), 1u);
  EXPECT_EQ(t.log.systemCount("[Extension VC] 발사: task=0 options=무음 컷 + 번역 자막"), 1u);
}

// Hosting the view in a window makes the key warning a sheet; its answer only takes effect when
// the queue runs, so nothing is posted and the state stays idle until then.
TEST_F(LauncherTest, InAWindowTheKeyWarningIsASheetThatAnswersLater) {
  open(0, 11);
  Window window(Rect{{0, 0}, {1267, 792}});
  window.setContentView(vc->view());
  t.alerts.answerNext(0);
  control("idleLaunchClicked:").performClick();
  EXPECT_TRUE(t.alerts.shown().back().asSheet);
  EXPECT_TRUE(takePosted().empty());
  EXPECT_TRUE(vc->uiState().isIdle());
  t.queue.runPending();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"unifiedAnalysisAndApply"});
  EXPECT_TRUE(vc->uiState().as<UI::Analyzing>());

  // A panel closed before the answer launches nothing.
  open(0, 11);
  window.setContentView(vc->view());
  t.alerts.answerNext(0);
  control("idleLaunchClicked:").performClick();
  // The controller is destroyed while the answer is still queued; running the queue afterwards
  // must post nothing.
  vc.reset();
  t.queue.runPending();
  EXPECT_TRUE(takePosted().empty());
}

// Rows 1 to 3 have their own ranges; text that is not a plain number ("abc", "", "nan", " 0.2",
// "0.1x", "+") keeps the current value. Results are snapped to 0.05: "0.125" on row 2 gives 0.15,
// and "0.574" on row 3 gives 0.55. A kept value is snapped as well (0.123 gives 0.1), and "inf" or
// "-inf" clamp to the row's end.
TEST(SliderFieldValue, ClampedSnappedToFiveHundredthsAndRoundedToTwoDecimals) {
  struct Case {
    std::int64_t row;
    std::string text;
    double current;
    double stored;
  };
  const Case cases[] = {
      {2, "0.33", 0.1, 0.3},   {2, "0.12", 0.1, 0.1},   {2, "0.125", 0.1, 0.15}, {2, "abc", 0.05, 0.05},
      {2, "", 0.2, 0.2},       {2, "-1", 0.1, 0.0},     {2, "nan", 0.15, 0.15},  {2, "inf", 0.15, 0.3},
      {2, "0.1x", 0.2, 0.2},   {2, " 0.2", 0.1, 0.1},   {2, "1e-1", 0.2, 0.1},   {1, "0.05", 0.4, 0.1},
      {1, "1.2", 0.4, 1.0},    {1, "0.333", 0.4, 0.35}, {3, "0.97", 0.1, 0.95},  {3, "0.574", 0.1, 0.55},
      {1, "0.4", 0.4, 0.4},    {3, "abc", 0.123, 0.1},  {1, "-inf", 0.4, 0.1},  {2, "+0.2", 0.1, 0.2},
      {2, "+", 0.1, 0.1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sliderFieldValue(*sliderRow(c.row), c.text, c.current), c.stored) << c.row << " " << c.text;
  // Rows 0 and 4 lie outside the three slider rows, so no row comes back.
  EXPECT_FALSE(sliderRow(0));
  EXPECT_FALSE(sliderRow(4));
}

TEST_F(LauncherTest, ValueFieldsStoreTheSnappedValueAndSelectCustom) {
  open(0, 3);
  // Tag 102 is the field read back as the padding value below.
  auto& padding = dynamic_cast<TextField&>(*vc->outlet("cardContainer")->viewWithTag(102));
  padding.stringValue = "0.125";
  padding.sendAction();
  // Typing "0.125" stores the snapped 0.15 in both the plain and the custom padding keys and
  // switches the preset to custom.
  EXPECT_EQ(Hook::launcher(*vc).smartParams().padding, 0.15);
  EXPECT_EQ(stored("smartcut.preset"), DefaultsValue("custom"));
  EXPECT_EQ(stored("smartcut.padding"), DefaultsValue(0.15));
  EXPECT_EQ(stored("smartcut.custom.padding"), DefaultsValue(0.15));
  // Although only padding was typed, min_silence is written too, with the current 0.4, and the
  // print line lists all three values.
  EXPECT_EQ(stored("smartcut.min_silence"), DefaultsValue(0.4));
  EXPECT_EQ(t.log.printedCount("[Extension] Smart custom params: 0.4/0.15/0.1"), 1u);
  t.queue.runPending();
  EXPECT_TRUE(selected("idleSensitivityClicked:", 3));
  EXPECT_EQ(vc->outlet("cardContainer")->viewWithTag(102)->displayedText(), "0.15");
  // The rebuilt card shows the snapped text and moves slider 2 to it; the slider is compared with
  // a tolerance because its double value may not be exactly 0.15.
  EXPECT_NEAR(dynamic_cast<Slider&>(tagged("idleSliderChanged:", 2)).doubleValue(), 0.15, 1e-12);
}

TEST_F(LauncherTest, SlidersWriteAsTheyMoveAndRebuildOnlyToSelectCustom) {
  d->setString("smartcut.preset", "custom");
  open(1, 1);
  auto& slider = dynamic_cast<Slider&>(tagged("idleSliderChanged:", 1));
  View* field = vc->outlet("cardContainer")->viewWithTag(101);
  const size_t before = rebuilds();
  // Setting the value and then sending the action stands for a drag. The stored value is whatever
  // the slider reports, unsnapped, so the checks compare with slider.doubleValue() rather than
  // 0.55.
  slider.setDoubleValue(0.55);
  slider.sendAction();
  t.queue.runPending();
  EXPECT_EQ(rebuilds(), before) << "already custom: the card stays";
  // The same field pointer after the queue runs shows that the card was not rebuilt; the field's
  // text was updated in place.
  EXPECT_EQ(vc->outlet("cardContainer")->viewWithTag(101), field);
  EXPECT_EQ(field->displayedText(), "0.55");
  EXPECT_EQ(Hook::launcher(*vc).smartParams().minSilence, slider.doubleValue()) << "as the slider reports it";
  for (const char* key : {"smartcut.min_silence", "smartcut.custom.min_silence"})
    EXPECT_EQ(stored(key), DefaultsValue(slider.doubleValue())) << key;
  // Moving one slider writes all three plain keys and all three custom keys, not just the one it
  // controls.
  for (const char* key : {"smartcut.padding", "smartcut.min_clip", "smartcut.custom.padding", "smartcut.custom.min_clip"})
    EXPECT_TRUE(stored(key)) << key;

  // Starting from a fixed preset, sending slider 3's action even without moving it switches the
  // preset to custom, and the queued rebuild then selects the custom chip.
  d->setString("smartcut.preset", "tight");
  open(1, 1);
  dynamic_cast<Slider&>(tagged("idleSliderChanged:", 3)).sendAction();
  EXPECT_EQ(Hook::launcher(*vc).smartPreset(), "custom");
  t.queue.runPending();
  EXPECT_TRUE(selected("idleSensitivityClicked:", 3));
}

TEST_F(LauncherTest, SensitivityChipsAndReset) {
  // Custom values are seeded before open, so choosing custom later must load 0.7/0.2/0.3 rather
  // than the values of the preset before it.
  d->setDouble("smartcut.custom.min_silence", 0.7);
  d->setDouble("smartcut.custom.padding", 0.2);
  d->setDouble("smartcut.custom.min_clip", 0.3);
  open(0, 3);
  struct Step {
    std::string action;
    std::int64_t tag;
    std::string preset;
    double minSilence, padding, minClip;
    bool plainKeys;  // smartcut.min_silence & co. present
  };
  const Step steps[] = {
      {"idleSensitivityClicked:", 2, "tight", 0.25, 0.05, 0.1, false},
      {"idleSensitivityClicked:", 3, "custom", 0.7, 0.2, 0.3, true},  // the remembered values, not tight's
      {"idleSensitivityClicked:", 0, "soft", 0.6, 0.15, 0.1, false},
      {"idleResetSlidersClicked:", 0, "standard", 0.4, 0.1, 0.1, false},
      {"idleSensitivityClicked:", 1, "standard", 0.4, 0.1, 0.1, false},  // chosen again: rewritten all the same
  };
  // Each step is one click, followed by checks of the preset, its three parameters, which keys are
  // stored and the selected chip.
  for (const auto& s : steps) {
    // Every click prints exactly one line, even when standard is chosen again.
    const size_t writes = t.log.printed().size();
    tagged(s.action, s.tag).performClick();
    EXPECT_EQ(t.log.printed().size(), writes + 1) << s.preset;
    t.queue.runPending();
    EXPECT_EQ(Hook::launcher(*vc).smartPreset(), s.preset);
    EXPECT_EQ(stored("smartcut.preset"), DefaultsValue(s.preset));
    EXPECT_EQ(Hook::launcher(*vc).smartParams().minSilence, s.minSilence);
    EXPECT_EQ(Hook::launcher(*vc).smartParams().padding, s.padding);
    EXPECT_EQ(Hook::launcher(*vc).smartParams().minClip, s.minClip);
    // Only the custom step leaves the plain keys in place; choosing soft after custom removes them
    // again.
    EXPECT_EQ(stored("smartcut.min_silence").has_value(), s.plainKeys) << s.preset;
    EXPECT_EQ(stored("smartcut.custom.min_silence"), DefaultsValue(0.7)) << "the custom values stay";
    if (s.action == "idleSensitivityClicked:") {
      EXPECT_TRUE(selected("idleSensitivityClicked:", s.tag)) << s.preset;
    }
  }
  // After the reset and the final click on tag 1, standard's chip is the one selected.
  EXPECT_TRUE(selected("idleSensitivityClicked:", 1));
}

TEST_F(LauncherTest, SubtitleModeChips) {
  // Options 27 selects chips 1 and 2 together; the key hint shows because llm.api_key_present is
  // not set.
  open(0, 27);
  EXPECT_TRUE(selected("idleSubtitleModeClicked:", 1));
  EXPECT_TRUE(selected("idleSubtitleModeClicked:", 2)) << "both bits: both chips";
  EXPECT_FALSE(selected("idleSubtitleModeClicked:", 0));
  EXPECT_TRUE(cardShows("ext.idle.subtitleMode.keyHint"));
  EXPECT_TRUE(cardShows("번역")) << "the translation chip's default text";

  struct Step {
    std::int64_t tag;
    std::int64_t options;
  };
  // Each click leaves exactly one chip selected and rewrites the options: 1 gives 11, 2 gives 19,
  // 0 gives 3, and 2 again gives 19.
  for (const Step& s : {Step{1, 11}, Step{2, 19}, Step{0, 3}, Step{2, 19}}) {
    tagged("idleSubtitleModeClicked:", s.tag).performClick();
    EXPECT_EQ(Hook::launcher(*vc).options().rawValue, s.options);
    EXPECT_EQ(stored("QuillomarkAnalysisOptions"), DefaultsValue(s.options));
    t.queue.runPending();
    for (std::int64_t tag = 0; tag < 3; ++tag)
      EXPECT_EQ(selected("idleSubtitleModeClicked:", tag), tag == s.tag) << s.tag;
  }
  // With the key flag true, a rebuild drops the hint.
  d->setBool("llm.api_key_present", true);
  vc->rebuildIdleCard();
  EXPECT_FALSE(cardShows("ext.idle.subtitleMode.keyHint"));

  // A sender with tag 5 matches no chip; it is logged once, and the options keep the 19 left by
  // the last step.
  View odd;
  odd.tag = 5;
  vc->idleSubtitleModeClicked(odd);
  EXPECT_EQ(t.log.systemCount("[Extension VC] idleSubtitleModeClicked: 알 수 없는 tag 5"), 1u);
  EXPECT_EQ(Hook::launcher(*vc).options().rawValue, 19);
}

TEST_F(LauncherTest, SubtitleStyleControls) {
  d->setString("subtitle.preset", "speech");
  d->setInteger("subtitle.custom.max_chars", 33);
  d->setInteger("subtitle.max_lines", 1);
  d->setBool("subtitle.tiling", false);
  open(2, 2);
  auto& popup = dynamic_cast<PopUpButton&>(control("subtitlePresetChanged:"));
  // On load the unknown preset "speech" shows as item 1 and is replaced with "lecture" in storage.
  EXPECT_EQ(popup.indexOfSelectedItem, 1) << "an unknown preset shows the standard rhythm";
  EXPECT_EQ(stored("subtitle.preset"), DefaultsValue("lecture")) << "and is replaced";
  ASSERT_EQ(popup.items.size(), 4u);
  EXPECT_EQ(popup.items[3].title, "ext.subtitlePreset.custom");
  // The custom chars field and stepper exist only while the preset is custom.
  EXPECT_EQ(controlCount("subtitleCustomCharsFieldChanged:"), 0u) << "hidden unless custom";
  // A stored max_lines of 1 selects segment 0, and tiling false shows the checkbox off.
  EXPECT_EQ(dynamic_cast<SegmentedControl&>(control("subtitleLinesChanged:")).selectedSegment, 0);
  EXPECT_EQ(dynamic_cast<Button&>(control("subtitleTilingChanged:")).state, ControlState::off);

  // Picking item 3 stores custom at once; the chars controls appear only after the queued rebuild,
  // filled from the stored 33.
  popup.pickItem(3);
  EXPECT_EQ(stored("subtitle.preset"), DefaultsValue("custom"));
  EXPECT_EQ(t.log.systemCount("[Extension VC] 자막 프리셋 변경: custom"), 1u);
  t.queue.runPending();
  auto& chars = dynamic_cast<TextField&>(control("subtitleCustomCharsFieldChanged:"));
  auto& stepper = dynamic_cast<Stepper&>(control("subtitleCustomCharsStepperChanged:"));
  EXPECT_EQ(chars.stringValue, "33");
  EXPECT_EQ(stepper.doubleValue(), 33);

  struct Typed {
    std::string text;
    std::int64_t value;
  };
  // Typed text is corrected before it is stored: "55" becomes 40, "abc" becomes 10, and "25"
  // stays. The field, the stepper and storage all end up equal, and each value is logged once.
  for (const Typed& typed : {Typed{"55", 40}, Typed{"abc", 10}, Typed{"25", 25}}) {
    chars.stringValue = typed.text;
    chars.sendAction();
    EXPECT_EQ(chars.stringValue, std::to_string(typed.value));
    EXPECT_EQ(stepper.doubleValue(), typed.value);
    EXPECT_EQ(stored("subtitle.custom.max_chars"), DefaultsValue(typed.value));
    EXPECT_EQ(t.log.systemCount("[Extension VC] 커스텀 줄당 글자수: " + std::to_string(typed.value)), 1u);
  }
  // A step down from 25 gives 24 and updates the field and storage together.
  stepper.stepDown();
  EXPECT_EQ(chars.stringValue, "24");
  EXPECT_EQ(stored("subtitle.custom.max_chars"), DefaultsValue(24));

  // Segment 1 stores max_lines 2, one more than the segment index.
  dynamic_cast<SegmentedControl&>(control("subtitleLinesChanged:")).clickSegment(1);
  EXPECT_EQ(stored("subtitle.max_lines"), DefaultsValue(2));
  EXPECT_EQ(t.log.systemCount("[Extension VC] 자막 줄 수: 2"), 1u);
  control("subtitleTilingChanged:").performClick();
  EXPECT_EQ(stored("subtitle.tiling"), DefaultsValue(true));
  EXPECT_EQ(t.log.systemCount("[Extension VC] 자막 타일링: ON"), 1u);

  // A popup item without a value changes nothing.
  auto& rebuilt = dynamic_cast<PopUpButton&>(control("subtitlePresetChanged:"));
  rebuilt.items[0].representedObject.reset();
  rebuilt.pickItem(0);
  // The preset stays custom, so an item without a value changes nothing.
  EXPECT_EQ(Hook::launcher(*vc).subtitlePreset(), "custom");
}

TEST_F(LauncherTest, ChapterTaskShowsTheHintOrTheChapterSection) {
  // Only the badge key has a text in this bundle, so "%d chapters" shows as "3 chapters" while
  // every other key shows as itself.
  t.bundle = Bundle(Strings({{"ext.chapter.generated.badge", "%d chapters"}}), {});
  open(3, 3);
  // With no key flag, task 3 shows the key-required hint; with the flag true it shows the
  // automatic hint instead.
  EXPECT_TRUE(cardShows("ext.idle.chapter.keyRequired"));
  d->setBool("llm.api_key_present", true);
  vc->rebuildIdleCard();
  EXPECT_TRUE(cardShows("ext.idle.chapter.autoHint"));
  // With the suites unavailable, the key-required hint comes back although the flag is still true.
  t.store.setSuitesAvailable(false);
  vc->rebuildIdleCard();
  EXPECT_TRUE(cardShows("ext.idle.chapter.keyRequired"));
  t.store.setSuitesAvailable(true);

  // The helper publishes its chapter progress with an idle state.
  publish(
      R"({"kind": "idle", "phase": "", "progress": 0, "message": "", "forceIdle": true, "canReReview": false, "isGeneratingChapters": true})");
  EXPECT_TRUE(cardShows("ext.chapter.generating.label"));
  EXPECT_TRUE(cardShows("ext.chapter.generating.hint"));
  // While chapters are generating there is no launch, apply or generate button, but the split
  // button stays.
  EXPECT_EQ(controlCount("idleLaunchClicked:"), 0u);
  EXPECT_EQ(controlCount("applyChaptersClicked:") + controlCount("generateChaptersClicked:"), 0u);
  EXPECT_EQ(controlCount("applySplitChaptersClicked:"), 1u) << "the split button still follows";

  publish(
      R"({"kind": "idle", "phase": "", "progress": 0, "message": "", "forceIdle": true, "canReReview": false, "isGeneratingChapters": false, "chapterCount": 3})");
  // With chapterCount 3, the badge is green and the apply button takes the launch crimson.
  auto* badge = dynamic_cast<TextField*>(vc->outlet("cardContainer")->findByText("3 chapters"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->textColor, Color::systemGreen());
  auto& apply = dynamic_cast<Button&>(control("applyChaptersClicked:"));
  EXPECT_EQ(apply.layer.backgroundColor, Hook::launchCrimson(*vc));

  // Regenerate while the helper is gone: the alert, nothing else.
  helperRunning(false);
  t.alerts.clearShown();
  control("generateChaptersClicked:").performClick();
  EXPECT_EQ(t.alerts.shown().size(), 1u);
  EXPECT_TRUE(takePosted().empty());
  EXPECT_TRUE(vc->uiState().isIdle());

  // Split has no helper check either: it posts splitChaptersRequest and the state stays idle.
  control("applySplitChaptersClicked:").sendAction();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"splitChaptersRequest"});
  EXPECT_TRUE(vc->uiState().isIdle());

  control("applyChaptersClicked:").performClick();  // no helper check before applying
  EXPECT_EQ(takePosted(), std::vector<std::string>{"applyChaptersRequest"});
  // Applying moves to ApplyingToFCP with the chapters kind and the same 8-second card protection
  // as a launch.
  auto* applying = vc->uiState().as<UI::ApplyingToFCP>();
  ASSERT_NE(applying, nullptr);
  EXPECT_EQ(applying->kind, UI::ApplyKind::chapters);
  EXPECT_EQ(applying->message, "ext.chapter.starting.apply");
  EXPECT_EQ(Hook::cards(*vc).protectedUntil(), t.queue.now().addingTimeInterval(8));

  helperRunning(true);
  // Restart drops the chapter result, so the automatic hint is back; takePosted empties whatever
  // restart posted.
  vc->restartClicked(*vc->outlet("cardContainer"));  // restart forgets the chapters
  EXPECT_TRUE(cardShows("ext.idle.chapter.autoHint"));
  takePosted();
  publish(
      R"({"kind": "idle", "phase": "", "progress": 0, "message": "", "forceIdle": true, "canReReview": false, "chapterCount": 2})");
  control("generateChaptersClicked:").performClick();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"generateChaptersRequest"});
  // Generating again posts the request and moves to Analyzing at progress 0 with the generate
  // message, showing the zero-progress hint.
  EXPECT_EQ(vc->uiState(), UI(UI::Analyzing{"ext.chapter.phase.generating", 0, "ext.chapter.starting.generate"}));
  EXPECT_TRUE(cardShows("ext.analyzing.zeroHint"));
}

}  // namespace
}  // namespace quillomark::extension_tests
