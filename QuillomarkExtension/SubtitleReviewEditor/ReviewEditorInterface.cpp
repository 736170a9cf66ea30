// The editor's view tree as it is built, and the onboarding overlay laid
// over it on its first entry into a window.
#include <vector>

#include "Env.hpp"
#include "SubtitleReviewEditor/ReviewEditorKeys.hpp"
#include "SubtitleReviewEditor/ReviewEditorWidgets.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/responder.hpp"
#include "platform/stack_view.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

const Color WHITE = REVIEW_WHITE;
const Color ACCENT_BEZEL = REVIEW_ACCENT_BEZEL;

// Sets the multiplier on the constraint in place and hands the same constraint back, so it can sit
// inline in an activate list; with 0.9, an 800-point-wide player caps the overlay label at 720
// points.
ConstraintRef _scaled(ConstraintRef c, double multiplier) {
  c->multiplier = multiplier;
  return c;
}

}  // namespace

// Builds a borderless square button that shows the named symbol, tinted white, at the given point
// size. When the symbol service yields no image, the button shows the fallback title instead. The
// action is registered under actionName and bound to the given editor method.
std::shared_ptr<Button> Editor::makeSymbolButton(const std::string& symbol, double pointSize,
                                                 const std::string& fallback, const std::string& actionName,
                                                 void (Editor::*method)()) {
  auto b = std::make_shared<Button>();
  b->bezelStyle = BezelStyle::regularSquare;
  b->bordered = false;
  if (auto image = services_.platform.symbols.image(symbol, pointSize, FontWeight::medium)) {
    b->image = image;
    b->imagePosition = ImagePosition::imageOnly;
    b->contentTintColor = WHITE;
  } else {
    b->title = fallback;
  }
  b->setAction(actionName, action(method));
  return b;
}

// ---- Construction ----

void Editor::buildInterface() {
  // Each part builds its own views before any of them is added here; the key table is connected
  // before the table itself is built.
  auto header = commands_.buildHeader();
  transport_.buildPreviewArea();
  transport_.buildTransportBar();
  search_.build();
  table_.connectKeyTable();
  table_.buildTable();

  table_.buildFollowPill();

  // Adds the parts in top-to-bottom order with autoresizing constraints off; the header must go
  // first because activateLayout finds it as the front subview.
  for (const auto& v :
       std::vector<std::shared_ptr<View>>{header, transport_.previewView(), transport_.bar(), search_.bar(),
                                          table_.scroller(), table_.pill(), sizeBadge_}) {
    v->translatesAutoresizingMaskIntoConstraints = false;
    addSubview(v);
  }
  // The overlay label and the spinner live inside the preview, so their constraints are set
  // against the preview rather than the editor.
  transport_.previewView()->addSubview(transport_.overlay());
  transport_.previewView()->addSubview(transport_.spinner());

  auto defaults = services_.platform.store.openSuite(Env::appGroupID);
  sizeBadge_->font = Font::monospacedDigitSystem(9);
  sizeBadge_->textColor = Color::tertiaryLabelColor();
  // The badge stays hidden when the shared suite cannot be opened or when the debug flag is off or
  // unset.
  sizeBadge_->hidden = !(defaults && defaults->boolForKey(ReviewEditorKey::debugSizeBadge));

  // Runs before activateLayout, which asks the transport for the player's height constraint.
  transport_.loadPlayerRatio();

  activateLayout();
  refreshCountLabel();
}

// Pins the parts into one vertical column: header, player, transport bar, search bar, then the
// table scroller down to the bottom. The fixed heights and gaps add up to 12 + 30 + 8 + 40 + 6 + 8
// = 104 points. The player's and search bar's own height constraints and the scroller's 160-point
// minimum come on top of that.
void Editor::activateLayout() {
  // Relies on the header being the first subview, as buildInterface adds it; a view added ahead of
  // it would be taken for the header.
  const auto& header = subviews().front();
  const auto& playerContainer = transport_.previewView();
  const auto& overlayLabel = transport_.overlay();
  const auto& loadingSpinner = transport_.spinner();
  const auto& transportBar = transport_.bar();
  const auto& scrollView = table_.scroller();
  const auto& followPill = table_.pill();
  // The bar's last subview is taken as its stack of controls, so the transport and search bars
  // must each keep that stack last.
  auto* transportStack = transportBar->subviews().back().get();
  const auto& searchBar = search_.bar();
  auto* searchStack = searchBar->subviews().back().get();

  const ConstraintRef playerHeightC = transport_.makePlayerHeightConstraint();
  // Activated apart from the list below, so the table keeps at least 160 points of height.
  scrollView->heightAnchor().greaterThanOrEqualToConstant(160)->setActive(true);
  const ConstraintRef searchBarHeight = search_.makeHeightConstraint();
  LayoutConstraint::activate({
      header->topAnchor().equalTo(topAnchor(), 12),
      header->leadingAnchor().equalTo(leadingAnchor(), 18),
      header->trailingAnchor().equalTo(trailingAnchor(), -18),
      header->heightAnchor().equalToConstant(30),
      playerContainer->topAnchor().equalTo(header->bottomAnchor(), 8),
      playerContainer->leadingAnchor().equalTo(leadingAnchor()),
      playerContainer->trailingAnchor().equalTo(trailingAnchor()),
      playerHeightC,
      overlayLabel->centerXAnchor().equalTo(playerContainer->centerXAnchor()),
      overlayLabel->bottomAnchor().equalTo(playerContainer->bottomAnchor(), -12),
      _scaled(overlayLabel->widthAnchor().lessThanOrEqualTo(playerContainer->widthAnchor()), 0.9),
      loadingSpinner->centerXAnchor().equalTo(playerContainer->centerXAnchor()),
      loadingSpinner->centerYAnchor().equalTo(playerContainer->centerYAnchor()),
      transportBar->topAnchor().equalTo(playerContainer->bottomAnchor()),
      transportBar->leadingAnchor().equalTo(leadingAnchor()),
      transportBar->trailingAnchor().equalTo(trailingAnchor()),
      transportBar->heightAnchor().equalToConstant(40),
      transportStack->centerYAnchor().equalTo(transportBar->centerYAnchor()),
      transportStack->leadingAnchor().equalTo(transportBar->leadingAnchor(), 18),
      transportStack->trailingAnchor().equalTo(transportBar->trailingAnchor(), -18),
      searchBar->topAnchor().equalTo(transportBar->bottomAnchor()),
      searchBar->leadingAnchor().equalTo(leadingAnchor()),
      searchBar->trailingAnchor().equalTo(trailingAnchor()),
      searchBarHeight,
      searchStack->centerYAnchor().equalTo(searchBar->centerYAnchor()),
      searchStack->leadingAnchor().equalTo(searchBar->leadingAnchor(), 18),
      searchStack->trailingAnchor().equalTo(searchBar->trailingAnchor(), -18),
      search_.searchText().widthAnchor().equalToConstant(200),
      search_.replaceText().widthAnchor().equalToConstant(200),
      scrollView->topAnchor().equalTo(searchBar->bottomAnchor(), 6),
      scrollView->leadingAnchor().equalTo(leadingAnchor()),
      scrollView->trailingAnchor().equalTo(trailingAnchor()),
      scrollView->bottomAnchor().equalTo(bottomAnchor(), -8),
      followPill->trailingAnchor().equalTo(scrollView->trailingAnchor(), -20),
      followPill->bottomAnchor().equalTo(scrollView->bottomAnchor(), -16),
      sizeBadge_->leadingAnchor().equalTo(leadingAnchor(), 12),
      sizeBadge_->bottomAnchor().equalTo(bottomAnchor(), -2),
  });
}


// ---- Onboarding ----

std::pair<std::shared_ptr<StackView>, std::shared_ptr<StackView>> Editor::makeOnboardingText() {
  // Builds the card's content: a title, a numbered body, a smaller safety note, and a row with the
  // don't-show checkbox, a spacer and the start button. The buttons row is returned along with the
  // stack so the caller can stretch it to the stack's width. Under leading alignment the row would
  // otherwise hug its contents, and the spacer could not push the start button to the right.
  auto title = TextField::label(localized("ext.subtitleReview.onboard.title", "자막을 확인하고 넣을 수 있습니다"));
  title->font = Font::system(16, FontWeight::semibold);
  title->textColor = WHITE;
  auto body = TextField::wrappingLabel(localized("ext.subtitleReview.onboard.body",
                                                 "1. 자막을 더블클릭하면 바로 수정할 수 있습니다\n"
                                                 "2. Space 로 영상을 재생하며 대조하세요\n"
                                                 "3. 끝나면 오른쪽 위 [적용] - 새 프로젝트가 만들어집니다"));
  body->font = Font::system(13);
  body->textColor = Color::white(0.88);
  body->editable = false;
  body->selectable = false;
  auto safety = TextField::wrappingLabel(
      localized("ext.subtitleReview.onboard.safety",
                "고칠 게 없으면 그냥 [적용]만 눌러도 됩니다. 단축키 모음을 보려면 ? 키. 이 화면 자체를 끄려면 설정 > 고급."));
  safety->font = Font::system(11.5);
  safety->textColor = Color::secondaryLabelColor();
  safety->editable = false;
  safety->selectable = false;

  auto dontShow = Button::checkbox(localized("ext.subtitleReview.onboard.dontShow", "다시 보지 않기"));
  dontShow->font = Font::system(11.5);
  dontShow->state = ControlState::off;
  auto start =
      reviewPushButton(localized("ext.subtitleReview.onboard.start", "시작하기"), ControlSize::regular, std::nullopt);
  // A carriage-return key equivalent lets Return press the start button.
  start->keyEquivalent = std::string(1, '\r');
  start->bezelColor = ACCENT_BEZEL;
  start->setAction("dismissOnboarding", action(&Editor::dismissOnboarding));
  // Stored in a field that dismissOnboarding reads with lock() to check the box's state.
  onboardingDontShowCheck_ = dontShow;

  auto buttons = StackView::horizontal(8);
  for (const auto& v : std::vector<std::shared_ptr<View>>{dontShow, std::make_shared<View>(), start})
    buttons->addArrangedSubview(v);

  auto stack = StackView::vertical(12);
  stack->translatesAutoresizingMaskIntoConstraints = false;
  stack->alignment = StackAlignment::leading;
  for (const auto& v : std::vector<std::shared_ptr<View>>{title, body, safety, buttons}) stack->addArrangedSubview(v);
  // Leaves 16 points instead of 12 between the safety note and the buttons row.
  stack->setCustomSpacing(16, *safety);
  return {stack, buttons};
}

// Checks at most once per editor: the flag is set before the defaults are read, so later calls
// return at once whether or not the overlay was shown. The overlay dims the whole editor and is
// added last, so it covers the other subviews. It holds a 480-point card centred 20 points above
// the middle.
void Editor::showOnboardingIfNeeded() {
  if (onboardingChecked_) return;
  onboardingChecked_ = true;
  auto defaults = services_.platform.store.openSuite(Env::appGroupID);
  // A suite that cannot be opened counts as not yet onboarded, so the overlay shows.
  if (defaults && defaults->boolForKey(ReviewEditorKey::onboarded)) return;

  auto overlay = std::make_shared<View>();
  overlay->translatesAutoresizingMaskIntoConstraints = false;
  overlay->wantsLayer = true;
  overlay->layer.backgroundColor = Color::named(SystemColor::black).withAlpha(0.62);

  auto card = std::make_shared<View>();
  card->translatesAutoresizingMaskIntoConstraints = false;
  card->wantsLayer = true;
  card->layer.backgroundColor = Color::rgb(0.11, 0.12, 0.16, 1);
  card->layer.cornerRadius = 12;
  card->layer.borderWidth = 1;
  card->layer.borderColor = WHITE.withAlpha(0.12);

  auto [stack, buttons] = makeOnboardingText();
  card->addSubview(stack);
  overlay->addSubview(card);
  addSubview(overlay);
  onboardingOverlay_ = overlay;
  LayoutConstraint::activate(edgesPinned(*overlay, *this));
  LayoutConstraint::activate({
      card->widthAnchor().equalToConstant(480),
      card->centerXAnchor().equalTo(overlay->centerXAnchor()),
      card->centerYAnchor().equalTo(overlay->centerYAnchor(), -20),
      stack->topAnchor().equalTo(card->topAnchor(), 22),
      stack->bottomAnchor().equalTo(card->bottomAnchor(), -20),
      stack->leadingAnchor().equalTo(card->leadingAnchor(), 24),
      stack->trailingAnchor().equalTo(card->trailingAnchor(), -24),
      buttons->widthAnchor().equalTo(stack->widthAnchor()),
  });
}

// Writes the onboarded flag only when the checkbox still exists and is on; otherwise the stored
// flag is left as it was. It then removes the overlay and gives keyboard focus to the table when
// the view is in a window. Last, it selects the first row when there are rows and none is
// selected.
void Editor::dismissOnboarding() {
  if (auto box = onboardingDontShowCheck_.lock(); box && box->state == ControlState::on)
    if (auto defaults = services_.platform.store.openSuite(Env::appGroupID))
      defaults->setBool(ReviewEditorKey::onboarded, true);
  if (onboardingOverlay_) onboardingOverlay_->removeFromSuperview();
  onboardingOverlay_.reset();
  if (Window* w = window()) makeFirstResponder(*w, tableView().get());
  if (!model_->rows().empty() && tableView()->numberOfSelectedRows() == 0) selectRow(0);
}

}  // namespace quillomark::extension
