// The cards that follow the helper's work (analysing, analysis result,
// applying, applied, the two marker review stages, failure), the support
// request of the failure card, and the small view factories every card of
// the panel is built from. Each card is a centred vertical stack with a
// fixed spacing after each element, rebuilt on every render.
#include "WorkStateCards.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CardLayout.hpp"
#include "QuillomarkExtensionViewController.hpp"
#include "platform/format.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;
using UI = ExtensionUIState;

namespace {

using layout::append;
using layout::fixSize;
// Paragraph style shared by every run of a card button's title, so the title and its subtitle line
// are both centred.
const ParagraphStyle& CENTRED_TEXT = layout::CENTRED_TWO_POINT;

// Labels built here wrap at 670 points, the same width the card buttons, progress bar and summary
// box are fixed to, so text and controls line up in one column; the helper banner narrows it
// afterwards.
std::shared_ptr<TextField> _centredWrappingLabel(const std::string& text, Font font, Color color) {
  auto label = TextField::wrappingLabel(text);
  label->font = font;
  label->textColor = color;
  label->alignment = TextAlignment::center;
  label->preferredMaxLayoutWidth = 670;
  return label;
}

// The published fraction as the bar and the percentage show it: whatever
// the helper sends (1e308, -5, 500, not a number), the card shows a bar
// within its ends and a percentage from 0 to 100.
double _shownProgress(double progress) { return progress >= 0 ? std::min(progress, 1.0) : 0.0; }

}  // namespace

// Values with an absolute rounded count under 60 get the seconds form, counts from 60 up to 599
// get minutes and seconds, and 600 or more get whole minutes. For example, 59.4 rounds to 59 for
// "59 sec", 60 gives "1 min 0 sec", and 599.6 rounds to 600 for "10 min".
std::string shortDurationText(double seconds, const Bundle& bundle) {
  // Far beyond any published duration; kept in range so the count is exact.
  constexpr double LIMIT = 9.0e15;
  // The clamp keeps the double inside the range of std::int64_t before the cast, because
  // converting an out-of-range double is undefined. 9e15 is also below 2^53, so every whole value
  // up to it is exact. Not-a-number and infinities count as 0 and read "0 sec".
  const double rounded = std::round(std::isfinite(seconds) ? std::clamp(seconds, -LIMIT, LIMIT) : 0.0);
  const auto s = static_cast<std::int64_t>(rounded);
  if (s > -60 && s < 60) return formatString(bundle.localizedString("duration.short.seconds", "", "%d sec"), {s});
  // Integer division and remainder split the count, e.g. 125 gives 2 and 5 for "2 min 5 sec".
  if (s < 600)
    return formatString(bundle.localizedString("duration.short.minSec", "", "%1$d min %2$d sec"), {s / 60, s % 60});
  // Only whole minutes are shown here, so 659 seconds reads "10 min".
  return formatString(bundle.localizedString("duration.short.minutes", "", "%d min"), {s / 60});
}

// Only neighbouring equal parts collapse. "Export failed: Export failed: timeout" becomes "Export
// failed: timeout", but "a: b: a" is unchanged. An empty message gives one empty part and returns
// "".
std::string cleanedErrorMessage(const std::string& message) {
  const std::string separator = ": ";
  std::vector<std::string> kept;
  size_t start = 0;
  for (;;) {
    const size_t at = message.find(separator, start);
    // When no further separator is found, the part runs to the end of the message. A message
    // ending in ": " therefore yields a final empty part, which is kept unless the part before it
    // is also empty.
    std::string part = message.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // Each part is compared only with the last part kept, which is what limits the removal to
    // consecutive repeats.
    if (kept.empty() || kept.back() != part) kept.push_back(std::move(part));
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
  std::string out;
  // The kept parts are joined with ": " placed only between them, so the result has no leading or
  // trailing separator.
  for (size_t i = 0; i < kept.size(); ++i) out += (i ? separator : "") + kept[i];
  return out;
}

// Places a built card stack in the card container. The stack is pinned to the top with a 22-point
// inset and 24-point side insets. Its bottom is only kept at least 22 points above the container's
// bottom, so a short card stays at the top instead of stretching.
void VC::embedCardStack(const std::shared_ptr<StackView>& stack) {
  stack->translatesAutoresizingMaskIntoConstraints = false;
  frame_.cardContainer()->addSubview(stack);
  LayoutConstraint::activate({
      stack->topAnchor().equalTo(frame_.cardContainer()->topAnchor(), 22),
      stack->bottomAnchor().lessThanOrEqualTo(frame_.cardContainer()->bottomAnchor(), -22),
      stack->leadingAnchor().equalTo(frame_.cardContainer()->leadingAnchor(), 24),
      stack->trailingAnchor().equalTo(frame_.cardContainer()->trailingAnchor(), -24),
  });
}

// Headline text: 16-point semibold in the main text colour, centred and wrapping.
std::shared_ptr<TextField> VC::makeHeadlineLabel(const std::string& text) {
  return _centredWrappingLabel(text, Font::system(16, FontWeight::semibold), textColor_);
}

std::shared_ptr<TextField> VC::makeBodyLabel(const std::string& text) {
  return _centredWrappingLabel(text, Font::system(11), subTextColor_);
}

// A rounded, borderless button whose title is one attributed string. The title run comes first and
// an optional smaller subtitle run follows on a new line. `primary` selects the accent background
// with white text instead of a grey background with the panel's text colours.
std::shared_ptr<Button> VC::makeCardButton(const std::string& title, const std::optional<std::string>& subtitle,
                                           bool primary, const std::string& actionName, ActionMethod method) {
  auto b = std::make_shared<Button>();
  b->bezelStyle = BezelStyle::regularSquare;
  b->bordered = false;
  b->setAction(actionName, action(method));
  b->wantsLayer = true;
  b->layer.cornerRadius = 7;
  // The subtitle run below uses white at 75 % alpha on primary buttons so it reads as secondary on
  // the accent background.
  b->layer.backgroundColor = primary ? accentColor_ : Color::white(0.25);
  b->attributedTitle.runs.push_back(
      TextRun{title, Font::system(14, FontWeight::semibold), primary ? Color::white(1) : textColor_, CENTRED_TEXT});
  if (subtitle)
    b->attributedTitle.runs.push_back(
        TextRun{"\n" + *subtitle, Font::system(10), primary ? Color::white(1, 0.75) : subTextColor_, CENTRED_TEXT});
  // Only the width is fixed, so a wrapped title can make the button taller.
  fixSize(*b, 670, std::nullopt);
  // The minimum height leaves room for the second line when there is a subtitle: 48 points with
  // one, 40 without.
  b->heightAnchor().greaterThanOrEqualToConstant(subtitle ? 48 : 40)->setActive(true);
  return b;
}

// A plain text link styled in the secondary text colour with no paragraph style. Cards use it for
// their least prominent action, such as cancel or restart.
std::shared_ptr<Button> VC::makeTextButton(const std::string& title, const std::string& actionName,
                                           ActionMethod method) {
  auto b = std::make_shared<Button>();
  b->bezelStyle = BezelStyle::regularSquare;
  b->bordered = false;
  b->setAction(actionName, action(method));
  b->attributedTitle.runs.push_back(TextRun{title, Font::system(11, FontWeight::medium), subTextColor_, std::nullopt});
  // Only the height is fixed at 22 points; the width follows the title.
  fixSize(*b, std::nullopt, 22);
  return b;
}

// The spinner is wrapped in a fixed 40 x 40 box and centred in it, so the card stack lays out a
// known size around the animated control.
std::shared_ptr<View> VC::makeSpinner() {
  auto box = std::make_shared<View>();
  fixSize(*box, 40, 40);
  auto spinner = std::make_shared<ProgressIndicator>();
  spinner->style = ProgressIndicatorStyle::spinning;
  spinner->controlSize = ControlSize::large;
  spinner->indeterminate = true;
  spinner->translatesAutoresizingMaskIntoConstraints = false;
  spinner->startAnimation();
  box->addSubview(spinner);
  LayoutConstraint::activate({
      spinner->centerXAnchor().equalTo(box->centerXAnchor()),
      spinner->centerYAnchor().equalTo(box->centerYAnchor()),
  });
  return box;
}

// A determinate bar over the range 0 to 1, 670 points wide and 6 points high. Callers pass the
// value already passed through _shownProgress.
std::shared_ptr<ProgressIndicator> VC::makeProgressBar(double fraction) {
  auto bar = std::make_shared<ProgressIndicator>();
  bar->style = ProgressIndicatorStyle::bar;
  bar->indeterminate = false;
  bar->minValue = 0;
  bar->maxValue = 1;
  bar->doubleValue = fraction;  // beyond 1 the bar is simply full
  fixSize(*bar, 670, 6);
  return bar;
}

// A round badge: the corner radius is half of the 44-point side, and the background is the glyph's
// colour at 18 % alpha, with the glyph centred on top.
std::shared_ptr<View> VC::makeGlyphBadge(const Color& color, const std::string& glyph) {
  auto badge = std::make_shared<View>();
  badge->wantsLayer = true;
  badge->layer.cornerRadius = 22;
  badge->layer.backgroundColor = color.withAlpha(0.18);
  fixSize(*badge, 44, 44);
  auto label = TextField::label(glyph);
  label->font = Font::system(22, FontWeight::medium);
  label->textColor = color;
  label->translatesAutoresizingMaskIntoConstraints = false;
  badge->addSubview(label);
  LayoutConstraint::activate({
      label->centerXAnchor().equalTo(badge->centerXAnchor()),
      label->centerYAnchor().equalTo(badge->centerYAnchor()),
  });
  return badge;
}

// Uses the system symbol at 36 points tinted with `color`. When no image comes back for
// `symbolName`, it returns a glyph badge with `fallbackGlyph` instead, so the card always has an
// icon.
std::shared_ptr<View> VC::makeSymbolIcon(const std::string& symbolName, const Color& color,
                                         const std::string& fallbackGlyph) {
  auto image = platform_.symbols.image(symbolName, 36, FontWeight::semibold);
  if (!image) return makeGlyphBadge(color, fallbackGlyph);
  image->hierarchicalColor = color;
  auto icon = std::make_shared<ImageView>();
  icon->image = image;
  // Required vertical hugging keeps the image view at its image's height inside the stack.
  icon->huggingVertical = LayoutPriority::required;
  icon->translatesAutoresizingMaskIntoConstraints = false;
  return icon;
}

// One line of the summary box: the label is pinned to the leading edge and sets the row's height,
// with a minimum of 16 points. The monospaced value sits on the trailing edge, centred on the
// label's line.
std::shared_ptr<View> VC::makeSummaryRow(const std::string& labelText, const std::string& valueText) {
  auto row = std::make_shared<View>();
  row->translatesAutoresizingMaskIntoConstraints = false;
  auto label = TextField::label(labelText);
  label->font = Font::system(11);
  label->textColor = subTextColor_;
  label->translatesAutoresizingMaskIntoConstraints = false;
  auto value = TextField::label(valueText);
  value->font = Font::monospacedSystem(11);
  value->textColor = textColor_;
  value->translatesAutoresizingMaskIntoConstraints = false;
  row->addSubview(label);
  row->addSubview(value);
  // The row has no width of its own; the caller stretches it to the stack's width so values
  // right-align at one edge.
  LayoutConstraint::activate({
      label->leadingAnchor().equalTo(row->leadingAnchor()),
      label->topAnchor().equalTo(row->topAnchor()),
      label->bottomAnchor().equalTo(row->bottomAnchor()),
      value->trailingAnchor().equalTo(row->trailingAnchor()),
      value->centerYAnchor().equalTo(label->centerYAnchor()),
      row->heightAnchor().greaterThanOrEqualToConstant(16),
  });
  return row;
}

// A grey rounded box, 670 points wide, listing kind, segment count, expected cut count and total
// duration in that order. It has 10-point vertical and 14-point horizontal insets.
std::shared_ptr<View> VC::makeSummaryBox(const LocalAnalysisSummary& summary) {
  auto box = std::make_shared<View>();
  box->wantsLayer = true;
  box->layer.backgroundColor = Color::white(0.22);
  box->layer.cornerRadius = 6;
  fixSize(*box, 670, std::nullopt);
  auto rows = StackView::vertical(4);
  rows->alignment = StackAlignment::leading;
  rows->translatesAutoresizingMaskIntoConstraints = false;
  // Counts go through the string table's format strings. Kind and duration are shown as the
  // summary's own text.
  const std::pair<std::string, std::string> lines[] = {
      {text("ext.summary.label.kind", "", "Summary - kind label"), summary.kind},
      {text("ext.summary.label.segments", "", "Summary - segments label"),
       formatString(text("ext.summary.value.segmentsCount", "", "Summary - %d segments"), {summary.segmentCount})},
      {text("ext.summary.label.expectedCuts", "", "Summary - expected cuts label"),
       formatString(text("ext.summary.value.cutCount", "", "Summary - %d cuts"), {summary.cutCount})},
      {text("ext.summary.label.duration", "", "Summary - duration label"), summary.totalDuration},
  };
  // Each row is stretched to the stack's full width; the leading alignment alone would leave every
  // row at its label's width.
  for (const auto& [label, value] : lines) {
    auto row = makeSummaryRow(label, value);
    rows->addArrangedSubview(row);
    LayoutConstraint::activate({
        row->leadingAnchor().equalTo(rows->leadingAnchor()),
        row->trailingAnchor().equalTo(rows->trailingAnchor()),
    });
  }
  box->addSubview(rows);
  LayoutConstraint::activate({
      rows->topAnchor().equalTo(box->topAnchor(), 10),
      rows->bottomAnchor().equalTo(box->bottomAnchor(), -10),
      rows->leadingAnchor().equalTo(box->leadingAnchor(), 14),
      rows->trailingAnchor().equalTo(box->trailingAnchor(), -14),
  });
  return box;
}

// The banner takes the caller's width rather than the card's 670 points and shows its text in the
// accent colour on an accent-tinted, bordered background.
std::shared_ptr<View> VC::makeHelperNotRunningBanner(double width) {
  auto banner = std::make_shared<View>();
  banner->wantsLayer = true;
  banner->layer.cornerRadius = 8;
  banner->layer.backgroundColor = accentColor_.withAlpha(0.15);
  banner->layer.borderWidth = 1;
  banner->layer.borderColor = accentColor_.withAlpha(0.5);
  fixSize(*banner, width, std::nullopt);
  auto label = _centredWrappingLabel(
      text("ext.helperNotRunning.banner", "Quillomark 앱이 실행 중이 아닙니다. 분석을 시작하려면 먼저 앱을 실행하세요.",
           "Helper down banner"),
      Font::system(12, FontWeight::medium), accentColor_);
  // 24 points less than the banner so the wrap width matches the 12-point insets on each side
  // below.
  label->preferredMaxLayoutWidth = width - 24;
  label->translatesAutoresizingMaskIntoConstraints = false;
  banner->addSubview(label);
  LayoutConstraint::activate({
      label->topAnchor().equalTo(banner->topAnchor(), 10),
      label->bottomAnchor().equalTo(banner->bottomAnchor(), -10),
      label->leadingAnchor().equalTo(banner->leadingAnchor(), 12),
      label->trailingAnchor().equalTo(banner->trailingAnchor(), -12),
  });
  return banner;
}

// Progress is normalised once and used for both the percentage and the bar, so the two always
// agree. The cancel link is always the last element.
void VC::buildAnalyzingCard(const std::string& phase, double publishedProgress, const std::string& message) {
  const double progress = _shownProgress(publishedProgress);
  auto stack = layout::cardStack();
  append(*stack, makeSpinner(), 18);
  append(*stack,
         makeHeadlineLabel(formatString(text("ext.analyzing.phaseSuffix", "", "Analyzing - %@ in progress"), {phase})),
         4);
  // The percentage is rounded to whole numbers, e.g. a shown progress of 0.456 reads "46%".
  auto percent = TextField::label(formatString("%.0f%%", {progress * 100}));
  percent->font = Font::monospacedSystem(13, FontWeight::medium);
  percent->textColor = accentColor_;
  percent->alignment = TextAlignment::center;
  append(*stack, percent, 10);
  append(*stack, makeBodyLabel(message), 14);
  // Below 1 % (e.g. 0.004, shown as "0%") a reassurance line is added under the bar. The bar's
  // trailing spacing drops from 18 to 10 so the hint sits close to it, and the hint takes the 18
  // points before the cancel link.
  const bool barelyStarted = progress < 0.01;
  append(*stack, makeProgressBar(progress), barelyStarted ? 10 : 18);
  if (barelyStarted)
    append(*stack, makeBodyLabel(text("ext.analyzing.zeroHint", "", "Long-running zero percent reassurance")), 18);
  // The last element gets no spacing argument, so it uses whatever append gives by default.
  append(*stack, makeTextButton(text("ext.analyzing.button.cancel", "", "Cancel button"),
                                "cancelClicked:", &VC::cancelClicked));
  embedCardStack(stack);
}

// After the success badge, headline and summary, the card offers two paths: the primary button
// applies the cuts directly and the secondary one sends them for review first. A restart link
// comes last.
void VC::buildAnalysisCompleteCard(const LocalAnalysisSummary& summary) {
  auto stack = layout::cardStack();
  append(*stack, makeGlyphBadge(Color::systemGreen(), "✓"), 14);
  append(*stack, makeHeadlineLabel(text("ext.analysisComplete.headline", "", "Analysis complete headline")), 10);
  append(*stack, makeSummaryBox(summary), 18);
  append(*stack,
         makeCardButton(text("ext.analysisComplete.button.applyDirect.title", "", "Apply directly button title"),
                        text("ext.analysisComplete.button.applyDirect.subtitle", "", "Apply directly button subtitle"),
                        true, "applyAutoCutClicked:", &VC::applyAutoCutClicked),
         8);
  append(*stack,
         makeCardButton(text("ext.analysisComplete.button.review.title", "", "Review first button title"),
                        text("ext.analysisComplete.button.review.subtitle", "", "Review first button subtitle"), false,
                        "applyForReviewClicked:", &VC::applyForReviewClicked),
         16);
  append(*stack, makeTextButton(text("ext.analysisComplete.button.restart", "", "Restart button"),
                                "restartClicked:", &VC::restartClicked));
  embedCardStack(stack);
}

// Unlike the analysing card, this card has no cancel control and no percentage, only a spinner,
// text and bar.
void VC::buildApplyingCard(double progress, UI::ApplyKind kind, const std::string& message) {
  // The headline's string table key is built from the apply kind's case name, so each kind needs
  // its own "ext.applying." entry.
  const std::string key = std::string("ext.applying.") + caseName(kind);
  auto stack = layout::cardStack();
  append(*stack, makeSpinner(), 18);
  append(*stack, makeHeadlineLabel(text(key, "", "Applying - " + std::string(caseName(kind)))), 4);
  append(*stack, makeBodyLabel(message), 14);
  append(*stack, makeProgressBar(_shownProgress(progress)));
  embedCardStack(stack);
}

// Subtitles and split each have their own headline; every other kind, chapters included, uses the
// default one. The optional re-review and split-chapters buttons come before the primary restart
// button, which always closes the card.
void VC::buildAppliedCard(UI::ApplyKind kind, const std::string& message, const std::optional<std::string>& projectName,
                          std::optional<double> duration) {
  std::string headline;
  if (kind == UI::ApplyKind::subtitles)
    headline = text("ext.applied.headline.subtitles", "", "Applied headline - subtitles");
  else if (kind == UI::ApplyKind::split) headline = text("ext.applied.headline.split", "", "Applied headline - split");
  else headline = text("ext.applied.headline.default", "", "Applied headline - default");

  std::string body = message;
  // An empty project name is treated like none, so the published message is shown unchanged.
  if (projectName && !projectName->empty()) {
    if (kind == UI::ApplyKind::split)  // the project name is the folder of the split result
      body =
          formatString(text("ext.applied.message.splitFolder", "", "Applied split message - %1$@ message %2$@ folder"),
                       {message, *projectName});
    else body = message + "\n\nproject: " + *projectName;
  }

  auto stack = layout::cardStack();
  append(*stack, makeGlyphBadge(Color::systemGreen(), "✓"), 14);
  append(*stack, makeHeadlineLabel(headline), 4);
  // Leaves 12 points before the duration line when there is one, and 8 points before the buttons
  // when there is not.
  append(*stack, makeBodyLabel(body), duration ? 12 : 8);
  if (duration)
    append(*stack,
           makeBodyLabel(formatString(text("ext.applied.duration", "", "Applied - work duration label %@"),
                                      {shortDurationText(*duration, platform_.bundle)})),
           20);
  // Whether re-review is offered is decided by the shown card's state, not by the apply kind.
  if (cards_.appliedCanReReview())
    append(*stack,
           makeCardButton(text("ext.applied.button.reReview.title", "자막 다시 검수", "Re-review subtitles button"),
                          text("ext.applied.button.reReview.subtitle", "방금 자막을 이어서 수정해 새 프로젝트 생성",
                               "Re-review subtitles subtitle"),
                          false, "reReviewClicked:", &VC::reReviewClicked),
           8);
  // Only a chapters result offers splitting by chapter.
  if (kind == UI::ApplyKind::chapters)
    append(*stack,
           makeCardButton(
               text("ext.applied.button.splitChapters.title", "", "Applied - split chapters button title"),
               text("ext.applied.button.splitChapters.subtitle", "", "Applied - split chapters button subtitle"), false,
               "applySplitChaptersClicked:", &VC::applySplitChaptersClicked),
           8);
  // Built in the same way as the closing button of the second review stage, which uses the same
  // text key.
  append(*stack, makeCardButton(text("ext.applied.button.restart", "", "Restart with new analysis button"),
                                std::nullopt, true, "restartClicked:", &VC::restartClicked));
  embedCardStack(stack);
}

// The project name is formatted into a prefix, or left empty without one. The body's positional
// specifiers take it as argument 1 and the marker count as argument 2, so the argument list below
// must keep that order.
void VC::buildReviewStage1Card(std::int64_t markerCount, const std::optional<std::string>& projectName) {
  const std::string projectText =
      projectName ? formatString(text("ext.reviewStage1.message.projectPrefix", "", "Review stage 1 - project prefix"),
                                 {*projectName})
                  : "";
  auto stack = layout::cardStack();
  append(*stack, makeGlyphBadge(Color::systemBlue(), "!"), 14);
  append(*stack, makeHeadlineLabel(text("ext.reviewStage1.headline", "", "Review stage 1 headline")), 4);
  append(*stack,
         makeBodyLabel(formatString(text("ext.reviewStage1.message.body", "",
                                         "Review stage 1 message body - %1$@ projectText, %2$d markerCount"),
                                    {projectText, markerCount})),
         20);
  append(*stack,
         makeCardButton(text("ext.reviewStage1.button.confirm.title", "", "Review stage 1 confirm button title"),
                        text("ext.reviewStage1.button.confirm.subtitle", "", "Review stage 1 confirm button subtitle"),
                        true, "applyConfirmedClicked:", &VC::applyConfirmedClicked),
         12);
  append(*stack, makeTextButton(text("ext.reviewStage1.button.cancel", "", "Review stage 1 cancel"),
                                "restartClicked:", &VC::restartClicked));
  embedCardStack(stack);
}

void VC::buildReviewStage2Card(std::int64_t cutCount, const std::optional<std::string>& projectName) {
  // Here the body's format puts the cut count first and the project text second, the reverse of
  // stage 1, and the argument list follows that order.
  const std::string projectText =
      projectName ? formatString(text("ext.reviewStage2.message.projectSuffix", "", "Review stage 2 - project suffix"),
                                 {*projectName})
                  : "";
  auto stack = layout::cardStack();
  append(*stack, makeGlyphBadge(Color::systemGreen(), "✓"), 14);
  append(*stack, makeHeadlineLabel(text("ext.reviewStage2.headline", "", "Review stage 2 headline")), 4);
  append(*stack,
         makeBodyLabel(formatString(
             text("ext.reviewStage2.message.body", "", "Review stage 2 message body - %1$d cutCount %2$@ projectText"),
             {cutCount, projectText})),
         20);
  append(*stack, makeCardButton(text("ext.applied.button.restart", "", "Restart with new analysis button"),
                                std::nullopt, true, "restartClicked:", &VC::restartClicked));
  embedCardStack(stack);
}

// The icon falls back to an orange "!" badge when the symbol is unavailable. The message is shown
// with consecutive repeated ": " parts removed. Retry restarts the flow, and the support button
// sends a diagnostic request.
void VC::buildErrorCard(const std::string& message) {
  auto stack = layout::cardStack();
  append(*stack, makeSymbolIcon("exclamationmark.triangle.fill", Color::systemOrange(), "!"), 14);
  append(*stack, makeHeadlineLabel(text("ext.error.headline", "", "Error headline")), 6);
  // A brighter grey than the body labels, so the error text stands out more than ordinary card
  // text.
  append(*stack, _centredWrappingLabel(cleanedErrorMessage(message), Font::system(11), Color::white(0.75)), 20);
  append(*stack,
         makeCardButton(text("ext.error.button.retry", "", "Retry button"), std::nullopt, true,
                        "restartClicked:", &VC::restartClicked),
         10);
  append(*stack, makeCardButton(text("ext.error.button.support", "", "Ask developer for help button"),
                                text("ext.error.button.support.subtitle", "", "Support button subtitle"), false,
                                "supportClicked:", &VC::supportClicked));
  embedCardStack(stack);
}

// Ignored with only a log line while the debounce window is open. Otherwise, when the sender is a
// button, it is disabled and shows a preparing title for 6 seconds. The request is sent either way
// once accepted.
void VC::supportClicked(View& sender) {
  if (!cards_.takeSupportRequest(platform_.mainQueue.now())) {
    platform_.log.systemLog("[Extension] 진단 요청 디바운스 — 무시");
    return;
  }
  platform_.log.systemLog("[Extension] 문제 신고 — 진단 번들 요청");
  // A sender that is not a Button still triggers the request, just without the temporary title.
  if (auto* button = dynamic_cast<Button*>(&sender)) {
    const AttributedString kept = button->attributedTitle;
    button->enabled = false;
    button->attributedTitle =
        AttributedString{{TextRun{text("ext.error.button.support.preparing", "", "Preparing diagnostic"),
                                  Font::system(14, FontWeight::semibold), subTextColor_, CENTRED_TEXT}}};
    // A weak reference lets the delayed restore skip a button that is gone because the card has
    // been rebuilt since the click.
    std::weak_ptr<Button> weak = std::static_pointer_cast<Button>(button->shared_from_this());
    platform_.mainQueue.asyncAfter(6, [weak, kept] {
      if (auto b = weak.lock()) {
        b->attributedTitle = kept;
        b->enabled = true;
      }
    });
  }
  // Sent right after the button changes; nothing here waits for an answer.
  ipc_->sendSupportRequest();
}

// The first request is always accepted. A rejected attempt does not move the timestamp, so the
// window runs from the last accepted request. With a debounce of D seconds, a request accepted at
// t blocks any attempt before t + D, and the strict comparison accepts one at exactly t + D.
bool ShownCard::takeSupportRequest(Date now) {
  if (lastSupportRequestAt_ && now.timeIntervalSince(*lastSupportRequestAt_) < SUPPORT_DEBOUNCE_SECONDS) return false;
  lastSupportRequestAt_ = now;
  return true;
}

}  // namespace quillomark::extension
