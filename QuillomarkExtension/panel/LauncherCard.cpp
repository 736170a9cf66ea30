// The launcher: the card shown while nothing runs. The user picks one of
// four tasks, tunes its settings (each control writes its shared key at
// once) and launches; the launch posts one bare request and shows the
// starting state before the helper has published anything.
#include "CardLayout.hpp"
#include "PanelWidgets.hpp"
#include "QuillomarkExtensionViewController.hpp"
#include "platform/format.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;
using UI = ExtensionUIState;

namespace {

using layout::append;
// Shared centred paragraph style given to every run in the task tiles and the launch button, so a
// title and the subtitle on its second line share one centre.
const ParagraphStyle& CENTRED = layout::CENTRED_TWO_POINT;

// Fixed facts for one launcher task: its text keys with their comments, the symbol on its tile and
// the key of the subtitle under the launch button.
struct TaskFacts {
  IdleTask task;
  const char* titleKey;
  const char* titleComment;
  // When this is null, makeTaskTile gets no description and the tile's minimum height is 48
  // instead of 58.
  const char* descriptionKey;  // nullptr: none
  const char* descriptionComment;
  const char* symbol;
  const char* launchSubtitleKey;
};

// _facts picks a row by turning the task into an index, not by matching the task field, so the
// rows must stay in the order of IdleTask's values. Only silenceSubtitle has a description, which
// makes it the one taller tile.
constexpr TaskFacts TASKS[] = {
    {IdleTask::silenceSubtitle, "ext.idle.task.silenceSubtitle", "Task - silence+subtitle",
     "ext.idle.task.silenceSubtitle.desc", "Task - silence+subtitle desc", "wand.and.stars",
     "ext.idle.launch.sub.silenceSubtitle"},
    {IdleTask::silenceOnly, "ext.idle.task.silenceOnly", "Task - silence only", nullptr, nullptr, "scissors",
     "ext.idle.launch.sub.silenceOnly"},
    {IdleTask::subtitleOnly, "ext.idle.task.subtitleOnly", "Task - subtitle only", nullptr, nullptr, "captions.bubble",
     "ext.idle.launch.sub.subtitleOnly"},
    {IdleTask::chapter, "ext.idle.task.chapter", "Task - chapter split", nullptr, nullptr, "list.number",
     "ext.idle.launch.sub.chapter"},
};

// Looks up by position; the first field of the row is not compared.
const TaskFacts& _facts(IdleTask task) { return TASKS[static_cast<size_t>(task)]; }

// Pins only a width through layout::fixSize; used for the 670-point card width and the two column
// widths.
void _width(View& v, double width) { layout::fixSize(v, width); }

// True when either LLM-backed subtitle mode is chosen; idleLaunchClicked asks about an API key
// only then.
bool _usesLlm(AnalysisOptions options) {
  return options.contains(AnalysisOptions::aiCorrection) || options.contains(AnalysisOptions::translation);
}

}  // namespace

// Example: from silenceCut|subtitles|aiCorrection|translation, choosing subtitleOnly gives
// subtitles|aiCorrection, choosing silenceOnly gives silenceCut alone, and choosing chapter keeps
// all four bits, markers included if they were set.
AnalysisOptions optionsForTask(IdleTask task, AnalysisOptions options) {
  // AI correction survives a change to a subtitle task; translation and
  // markers do not.
  const std::int64_t ai = options.rawValue & AnalysisOptions::aiCorrection;
  switch (task) {
    case IdleTask::silenceSubtitle:
      return AnalysisOptions{AnalysisOptions::silenceCut | AnalysisOptions::subtitles | ai};
    case IdleTask::silenceOnly: return AnalysisOptions{AnalysisOptions::silenceCut};
    case IdleTask::subtitleOnly: return AnalysisOptions{AnalysisOptions::subtitles | ai};
    case IdleTask::chapter: return options;
  }
  // Reached only for a value outside the four enumerators; the options pass through as given.
  return options;
}

// Builds the small caption (10 pt, medium, secondary colour, left aligned) that heads each
// launcher section.
std::shared_ptr<TextField> VC::makeSectionLabel(const std::string& caption) {
  auto label = TextField::label(caption);
  label->font = Font::system(10, FontWeight::medium);
  label->textColor = subTextColor_;
  label->alignment = TextAlignment::left;
  return label;
}

// Builds a borderless square button whose look depends on whether `task` is the launcher's current
// task: a selected tile is filled blue with no border and white icon and text, the others use the
// off background, a faint 1-pt border and a blue icon. Tiles are rebuilt, not restyled, when the
// task changes.
std::shared_ptr<Button> VC::makeTaskTile(IdleTask task, const std::string& title,
                                         const std::optional<std::string>& description) {
  const bool selected = task == launcher_.task();
  auto tile = std::make_shared<Button>();
  tile->bezelStyle = BezelStyle::regularSquare;
  tile->bordered = false;
  tile->title = "";
  // Every tile shares this action; the tag set next carries the task's raw value so
  // idleTaskButtonClicked can turn it back into an IdleTask.
  tile->setAction("idleTaskButtonClicked:", action(&VC::idleTaskButtonClicked));
  tile->tag = static_cast<std::int64_t>(task);
  tile->wantsLayer = true;
  tile->layer.cornerRadius = 9;
  tile->layer.backgroundColor = selected ? taskBlue_ : taskOffBg_;
  tile->layer.borderWidth = selected ? 0 : 1;
  tile->layer.borderColor = Color::white(1, 0.1);
  tile->translatesAutoresizingMaskIntoConstraints = false;

  auto icon = std::make_shared<QMClickThroughImageView>();
  // The icon comes from the task's symbol name at 16 pt and is held to a 20 by 20 box.
  icon->image = platform_.symbols.image(_facts(task).symbol, 16, FontWeight::semibold);
  icon->imageScaling = ImageScaling::proportionallyDown;
  icon->contentTintColor = selected ? Color::white(1) : taskBlue_;
  icon->translatesAutoresizingMaskIntoConstraints = false;
  LayoutConstraint::activate({icon->widthAnchor().equalToConstant(20), icon->heightAnchor().equalToConstant(20)});

  auto label = std::make_shared<QMClickThroughTextField>();
  label->editable = false;
  label->selectable = false;
  label->bezeled = false;
  label->drawsBackground = false;
  label->backgroundColor = Color::clear();
  label->alignment = TextAlignment::center;
  label->maximumNumberOfLines = 2;
  // Title and optional description go into one attributed string, the description after a newline
  // in a smaller, dimmer run; the label allows two lines for this.
  label->attributedStringValue.runs.push_back(
      TextRun{title, Font::system(13, FontWeight::semibold), selected ? Color::white(1) : textColor_, CENTRED});
  if (description)
    label->attributedStringValue.runs.push_back(
        TextRun{"\n" + *description, Font::system(10), selected ? Color::white(1, 0.8) : subTextColor_, CENTRED});

  auto content = StackView::horizontal(8);
  content->alignment = StackAlignment::centerY;
  content->translatesAutoresizingMaskIntoConstraints = false;
  content->addArrangedSubview(icon);
  content->addArrangedSubview(label);
  tile->addSubview(content);
  // The icon and label are centred in the tile with at least 14 points to its leading edge; a
  // described tile is held at least 58 tall, the others 48.
  LayoutConstraint::activate({
      content->centerXAnchor().equalTo(tile->centerXAnchor()),
      content->centerYAnchor().equalTo(tile->centerYAnchor()),
      content->leadingAnchor().greaterThanOrEqualTo(tile->leadingAnchor(), 14),
      tile->heightAnchor().greaterThanOrEqualToConstant(description ? 58 : 48),
  });
  return tile;
}

// Builds the crimson launch button: a paper-plane image before a 14-pt title and, when given, a
// dimmer subtitle on a second line; fixed at 670 wide and at least 48 tall. Enabling is left to
// the caller.
std::shared_ptr<Button> VC::makeLaunchButton(const std::string& title, const std::optional<std::string>& subtitle,
                                             const std::string& actionName, ActionMethod method) {
  auto b = std::make_shared<Button>();
  b->bezelStyle = BezelStyle::regularSquare;
  b->bordered = false;
  b->setAction(actionName, action(method));
  b->wantsLayer = true;
  b->layer.cornerRadius = 9;
  b->layer.backgroundColor = launchCrimson_;
  b->image = platform_.symbols.image("paperplane.fill", 14, FontWeight::semibold);
  b->imagePosition = ImagePosition::imageLeading;
  b->imageHugsTitle = true;
  b->imageScaling = ImageScaling::proportionallyDown;
  b->contentTintColor = Color::white(1);
  b->attributedTitle.runs.push_back(TextRun{title, Font::system(14, FontWeight::semibold), Color::white(1), CENTRED});
  if (subtitle)
    b->attributedTitle.runs.push_back(TextRun{"\n" + *subtitle, Font::system(10), Color::white(1, 0.78), CENTRED});
  _width(*b, 670);
  b->heightAnchor().greaterThanOrEqualToConstant(48)->setActive(true);
  return b;
}

// The subtitle follows the selected task through its launchSubtitleKey, so it changes when the
// card is rebuilt after a task click.
std::string VC::launchButtonSubtitle() const { return text(_facts(launcher_.task()).launchSubtitleKey); }

// The button is enabled only if the helper runs when the card is built; idleLaunchClicked checks
// again, since the helper can quit after that.
void VC::addLaunchButton(StackView& stack) {
  auto launch = makeLaunchButton(text("ext.idle.launch.title", "", "Launch title"), launchButtonSubtitle(),
                                 "idleLaunchClicked:", &VC::idleLaunchClicked);
  launch->enabled = isHelperRunning();
  append(stack, launch);
}

// Once chapters are being generated or at least one exists, the chapter section replaces the hint
// and no launch button is added here. Otherwise the hint text depends on whether an LLM key is
// present, and the launch button follows it either way.
void VC::buildChapterHint(StackView& stack) {
  if (chapters_.generating() || chapters_.count() >= 1) {
    buildChapterSection(stack);
    return;
  }
  auto hint = llmKeyPresent() ? makeBodyLabel(text("ext.idle.chapter.autoHint", "", "Chapter hint"))
                              : makeBodyLabel(text("ext.idle.chapter.keyRequired", "", "Chapter hint"));
  _width(*hint, 670);
  append(stack, hint, 14);
  addLaunchButton(stack);
}

// Scans the running applications for the helper's bundle identifier on every call; nothing is
// cached, so each build and each launch sees the current answer.
bool VC::isHelperRunning() const {
  for (const auto& app : platform_.workspace.runningApplications())
    if (app.bundleIdentifier == Env::helperBundleIdentifier()) return true;
  return false;
}

// A warning alert with a single button; its result is not used.
void VC::showHelperNotRunningAlert() {
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText =
      text("ext.helperNotRunning.title", "Quillomark 앱이 실행 중이 아닙니다", "Helper not running - title");
  alert.informativeText = text("ext.helperNotRunning.body",
                               "분석을 시작하려면 먼저 Quillomark 앱을 실행하세요. Launchpad 또는 응용 프로그램 "
                               "폴더에서 Quillomark 를 열 수 있습니다.",
                               "Helper not running - body");
  alert.buttons = {text("ext.common.ok", "확인", "OK")};
  platform_.alerts.runModal(alert);
}

// Lays out the task section: caption, silenceSubtitle at full column width, silenceOnly and
// subtitleOnly sharing one row in equal halves, then chapter at full width. Every tile is disabled
// when the helper is not running. The chapter tile ends up as the last arranged subview, which
// buildIdleCard relies on.
std::shared_ptr<StackView> VC::buildTaskColumn(bool helperRunning) {
  auto tasks = StackView::vertical(8);
  tasks->alignment = StackAlignment::leading;
  tasks->translatesAutoresizingMaskIntoConstraints = false;
  append(*tasks, makeSectionLabel(text("ext.idle.section.task", "", "Idle - task section")), 8);
  auto tile = [&](IdleTask task) {
    const TaskFacts& f = _facts(task);
    std::optional<std::string> description;
    if (f.descriptionKey) description = text(f.descriptionKey, "", f.descriptionComment);
    auto t = makeTaskTile(task, text(f.titleKey, "", f.titleComment), description);
    t->enabled = helperRunning;
    return t;
  };
  auto first = tile(IdleTask::silenceSubtitle);
  _width(*first, leftColWidth_);
  append(*tasks, first);
  auto pair = StackView::horizontal(8);
  pair->distribution = StackDistribution::fillEqually;
  _width(*pair, leftColWidth_);
  pair->addArrangedSubview(tile(IdleTask::silenceOnly));
  pair->addArrangedSubview(tile(IdleTask::subtitleOnly));
  append(*tasks, pair);
  auto chapter = tile(IdleTask::chapter);
  _width(*chapter, leftColWidth_);
  append(*tasks, chapter);
  return tasks;
}

// Chapter task: one column with the tasks, the chapter hint and the split-from-markers button.
// Other tasks: tasks on the left, sensitivity and subtitle mode on the right, launch button below.
// The helper banner comes first when the helper is absent.
void VC::buildIdleCard() {
  const bool helperRunning = isHelperRunning();
  auto outer = layout::cardStack();
  if (!helperRunning) append(*outer, makeHelperNotRunningBanner(670), 14);

  auto tasks = buildTaskColumn(helperRunning);
  // Taken before the style section is appended, so back() is still the chapter tile; the 18-pt
  // custom spacing after it sets the style section apart.
  View& chapter = *tasks->arrangedSubviews().back();  // the chapter tile
  if (launcher_.task() == IdleTask::silenceSubtitle || launcher_.task() == IdleTask::subtitleOnly) {
    tasks->setCustomSpacing(18, chapter);
    buildSubtitleStyleSection(*tasks, leftColWidth_);
  }

  if (launcher_.task() == IdleTask::chapter) {
    append(*outer, tasks, 14);
    buildChapterHint(*outer);
    auto split =
        makeCardButton(text("ext.idle.button.splitFromMarkers.title", "", "Idle - split from markers"),
                       text("ext.idle.button.splitFromMarkers.subtitle", "", "Idle - split from markers subtitle"),
                       false, "applySplitChaptersClicked:", &VC::applySplitChaptersClicked);
    // Like the tiles, this button is disabled while the helper is not running.
    split->enabled = helperRunning;
    append(*outer, split);
  } else {
    auto right = StackView::vertical(4);
    right->alignment = StackAlignment::leading;
    buildSensitivityAndModeSections(*right, rightColWidth_);
    auto columns = StackView::horizontal(24);
    columns->alignment = StackAlignment::top;
    columns->distribution = StackDistribution::fill;
    _width(*columns, 670);
    columns->addArrangedSubview(tasks);
    columns->addArrangedSubview(right);
    _width(*tasks, leftColWidth_);
    _width(*right, rightColWidth_);
    append(*outer, columns, 16);
    addLaunchButton(*outer);
  }
  embedCardStack(outer);
}

// Unknown tags and clicks on the task already selected do nothing. chooseTask adjusts the options
// for the new task first, so the options written to the store are the adjusted ones; the task key
// follows, then the card is rebuilt to restyle the tiles.
void VC::idleTaskButtonClicked(View& sender) {
  const auto task = idleTaskFromRawValue(sender.tag);
  if (!task || *task == launcher_.task()) return;
  launcher_.chooseTask(*task);
  writeOption(SettingsKey::analysisOptions, launcher_.options().rawValue);
  writeOption(SettingsKey::idleTask, sender.tag);
  platform_.log.systemLog(formatString("[Extension VC] 작업 변경: %d", {sender.tag}));
  refreshIdleCard();
}

// Checks run in this order: helper running, then the chapter path, then the key for LLM subtitle
// modes. A missing helper stops everything with an alert; the chapter task without a key gets an
// OK/Cancel alert with no continuation, so neither button launches.
void VC::idleLaunchClicked(View&) {
  platform_.log.systemLog(
      formatString("[Extension VC] 발사: task=%d options=%@",
                   {static_cast<std::int64_t>(launcher_.task()), analysisOptionsLabel(launcher_.options())}));
  if (!isHelperRunning()) {
    platform_.log.systemLog("[Extension VC] 발사 차단 — Helper(본체) 미실행");
    showHelperNotRunningAlert();
    return;
  }
  // With a key present, the starting state is shown before the chapter request is posted.
  if (launcher_.task() == IdleTask::chapter) {
    if (llmKeyPresent()) {
      showStartingState(UI::Analyzing{text("ext.chapter.phase.generating", "", "Chapter generating phase"), 0,
                                      text("ext.chapter.starting.generate", "", "Chapter generate starting message")});
      ipc_->sendChapterFlowRequest();
      return;
    }
    platform_.log.systemLog("[Extension VC] 챕터 발사 차단 — LLM 키 없음");
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = text("ext.launch.chapterKeyWarn.title", "", "Chapter key required title");
    alert.informativeText = text("ext.launch.chapterKeyWarn.body", "", "Chapter key required body");
    alert.buttons = {text("ext.common.ok", "OK", "OK"), text("ext.common.cancel", "취소", "Cancel")};
    runAlert(alert, nullptr);
    return;
  }
  // The key is looked at only when a subtitle mode needs it.
  if (!_usesLlm(launcher_.options()) || llmKeyPresent()) {
    launchUnifiedAnalysis();
    return;
  }
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText = text("ext.launch.keyWarn.title", "", "Key warning title");
  alert.informativeText = text("ext.launch.keyWarn.body", "", "Key warning body");
  alert.buttons = {text("ext.launch.keyWarn.proceed", "", "Proceed without key"),
                   text("ext.common.cancel", "취소", "Cancel")};
  // This alert carries a continuation that launches anyway; which button triggers it is up to
  // runAlert.
  runAlert(alert, [](VC& vc) { vc.launchUnifiedAnalysis(); });
}

// Shared by the direct launch and the proceed-without-key continuation, so both show the same
// starting state before posting.
void VC::launchUnifiedAnalysis() {
  showStartingState(UI::Analyzing{text("ext.launch.phase.starting", "", "Launch starting phase"), 0,
                                  text("ext.launch.starting", "", "Launch starting message")});
  // One request for the three silence and subtitle tasks: the helper tells
  // them apart by "idle.task" and the options.
  ipc_->sendUnifiedAnalysisAndApply();
}

// Posts without the helper check or a starting state: the chapter task gets the chapter preview
// request, the other three the unified analysis request without apply.
void VC::idlePreviewClicked(View&) {
  platform_.log.systemLog(
      formatString("[Extension VC] 미리보기: task=%d", {static_cast<std::int64_t>(launcher_.task())}));
  if (launcher_.task() == IdleTask::chapter) ipc_->sendChapterFlowPreviewRequest();
  else ipc_->sendUnifiedAnalysisRequest();
}

// Posts the chapter request directly, with no helper or key check.
void VC::chapterFlowClicked(View&) {
  platform_.log.systemLog("[Extension VC] 챕터 flow 시작 버튼 클릭");
  ipc_->sendChapterFlowRequest();
}

// The subtitle preset is saved before the request is posted, so the stored preset matches the
// launcher when the request goes out.
void VC::subtitleFlowClicked(View&) {
  platform_.log.systemLog("[Extension VC] 자막 flow 시작 버튼 클릭, preset=" + launcher_.subtitlePreset());
  saveSubtitlePreset(platform_.store, launcher_.subtitlePreset());
  ipc_->sendSubtitleFlowRequest();
}

// Analysis only, with no helper check and no starting state.
void VC::idleAnalyzeOnlyClicked(View&) {
  platform_.log.systemLog("[Extension VC] idleAnalyzeOnlyClicked: options=" +
                          analysisOptionsLabel(launcher_.options()));
  ipc_->sendUnifiedAnalysisRequest();
}

// The same request launchUnifiedAnalysis posts, but without the helper check or the starting
// state.
void VC::idleAnalyzeAndApplyClicked(View&) {
  platform_.log.systemLog("[Extension VC] idleAnalyzeAndApplyClicked: options=" +
                          analysisOptionsLabel(launcher_.options()));
  ipc_->sendUnifiedAnalysisAndApply();
}

}  // namespace quillomark::extension
