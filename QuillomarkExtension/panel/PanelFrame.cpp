// The fixed frame of the panel: a dark root container, the header with the
// product mark and the backup and restore buttons, the rounded card
// container and an empty strip at the bottom. Built once; afterwards only
// the card container's content and the restore button's state change.
#include "PanelFrame.hpp"

#include <cmath>

#include "PanelWidgets.hpp"
#include "QuillomarkExtensionViewController.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;

// Builds the panel's fixed frame once. A flipped root view is pinned to every edge of the host
// view, so its y axis grows downward. The header is built before the card container is laid out
// because the card container's top is constrained to the header's bottom, which needs the header
// already in the root. The debug bar is placed last, in the gap left below the card.
void VC::buildPanelFrame() {
  auto root = std::make_shared<FlippedView>();
  root->wantsLayer = true;
  root->layer.backgroundColor = bgColor_;
  root->translatesAutoresizingMaskIntoConstraints = false;
  const auto& host = view();
  host->addSubview(root);
  LayoutConstraint::activate(edgesPinned(*root, *host));
  buildHeader(*root);
  layoutCardContainer(*root);
  layoutDebugBar(*root);
}

void VC::buildHeader(View& rootContainer) {
  auto icon = std::make_shared<ImageView>();
  // An 18-point semibold symbol image, tinted with the accent colour and scaled down only, fitted
  // into the 22×22 box set below.
  icon->image = platform_.symbols.image("lightbulb.fill", 18, FontWeight::semibold);
  icon->contentTintColor = accentColor_;
  icon->imageScaling = ImageScaling::proportionallyDown;
  icon->translatesAutoresizingMaskIntoConstraints = false;

  auto title = TextField::label("Quillomark");
  title->font = Font::boldSystem(15);
  title->textColor = textColor_;
  title->translatesAutoresizingMaskIntoConstraints = false;

  // Each button gets its localized title, a symbol name, and both an action name and a member
  // pointer, which makeHeaderButton binds together with setAction.
  auto backup = makeHeaderButton(platform_.localized("ext.idle.backup", "백업", "Backup"), "bookmark",
                                 "idleBackupClicked:", &VC::idleBackupClicked);
  auto restore = makeHeaderButton(platform_.localized("ext.idle.restore", "복원", "Restore"), "arrow.uturn.backward",
                                  "idleRestoreClicked:", &VC::idleRestoreClicked);
  // Restore starts enabled only when the app-group suite opens and the snapshotExists flag is
  // true. A suite that fails to open leaves the button disabled.
  auto defaults = platform_.store.openSuite(Env::appGroupID);
  restore->enabled = defaults && defaults->boolForKey(SettingsKey::snapshotExists);
  // The frame keeps only a weak reference, so restoreButton() returns null once nothing else holds
  // the button. Callers check for that before touching it.
  frame_.setRestoreButton(restore);

  View& header = *frame_.header();
  // Backup sits left of restore with 6 points between them, and the stack sizes itself from the
  // two 24-point-high buttons.
  auto buttons = StackView::horizontal(6);
  buttons->translatesAutoresizingMaskIntoConstraints = false;
  buttons->addArrangedSubview(backup);
  buttons->addArrangedSubview(restore);

  header.translatesAutoresizingMaskIntoConstraints = false;
  header.addSubview(icon);
  header.addSubview(title);
  header.addSubview(buttons);
  // The icon is 22×22 at the header's leading edge and the title starts 8 points after it. The
  // title may end no closer than 8 points to the buttons, so a long title cannot run under them.
  // The buttons hug the trailing edge, and all three are centred vertically.
  LayoutConstraint::activate({
      icon->widthAnchor().equalToConstant(22),
      icon->heightAnchor().equalToConstant(22),
      icon->leadingAnchor().equalTo(header.leadingAnchor()),
      icon->centerYAnchor().equalTo(header.centerYAnchor()),
      title->leadingAnchor().equalTo(icon->trailingAnchor(), 8),
      title->centerYAnchor().equalTo(header.centerYAnchor()),
      title->trailingAnchor().lessThanOrEqualTo(buttons->leadingAnchor(), -8),
      buttons->trailingAnchor().equalTo(header.trailingAnchor()),
      buttons->centerYAnchor().equalTo(header.centerYAnchor()),
  });

  // The header is 16 points below the root top, centred, and at least 20 points in from each side.
  // Its cardMaxWidth_ width has only defaultHigh priority, so the margins win in a narrow root.
  // With a 700-point root and a cardMaxWidth_ of 800, the header ends up 660 wide. The height of
  // 26 leaves a point of room around the 24-point buttons.
  rootContainer.addSubview(frame_.header());
  LayoutConstraint::activate({
      header.topAnchor().equalTo(rootContainer.topAnchor(), 16),
      header.centerXAnchor().equalTo(rootContainer.centerXAnchor()),
      header.leadingAnchor().greaterThanOrEqualTo(rootContainer.leadingAnchor(), 20),
      header.trailingAnchor().lessThanOrEqualTo(rootContainer.trailingAnchor(), -20),
      withPriority(header.widthAnchor().equalToConstant(cardMaxWidth_), LayoutPriority::defaultHigh),
      header.heightAnchor().equalToConstant(26),
  });
}

// Builds a borderless push button drawn by its layer: a 6-point corner radius, the off-state task
// background and a 1-point white border at 12% alpha. The title is set as an attributed string so
// it takes the 11-point medium font and subTextColor_, matching the image's tint.
std::shared_ptr<Button> VC::makeHeaderButton(const std::string& title, const std::string& symbolName,
                                             const std::string& actionName, void (VC::*action)(View&)) {
  auto b = std::make_shared<Button>();
  b->buttonType = ButtonType::momentaryPushIn;
  b->bezelStyle = BezelStyle::rounded;
  b->bordered = false;
  b->setAction(actionName, targetAction(*this, action));
  b->wantsLayer = true;
  b->layer.cornerRadius = 6;
  b->layer.backgroundColor = taskOffBg_;
  b->layer.borderWidth = 1;
  b->layer.borderColor = Color::white(1, 0.12);
  b->image = platform_.symbols.image(symbolName, 11, FontWeight::medium);
  b->imagePosition = ImagePosition::imageLeading;
  b->imageHugsTitle = true;
  b->imageScaling = ImageScaling::proportionallyDown;
  b->contentTintColor = subTextColor_;
  b->attributedTitle = AttributedString{{TextRun{title, Font::system(11, FontWeight::medium), subTextColor_, {}}}};
  b->translatesAutoresizingMaskIntoConstraints = false;
  // The fixed height of 24 is activated on the button on its own, before the button joins any
  // stack.
  b->heightAnchor().equalToConstant(24)->setActive(true);
  return b;
}

// The card sits 20 points below the header and must end at least 60 points above the root's
// bottom. Its width may never exceed cardMaxWidth_. Its preferred width and its 420-point height
// are only defaultHigh, so a short root shrinks it. With a 500-point root, the top is 16+26+20=62
// and the bottom limit is 440, giving 378 instead of 420. The rounded layer clips nothing by
// itself; render sets its background.
void VC::layoutCardContainer(View& rootContainer) {
  View& cardContainer = *frame_.cardContainer();
  cardContainer.wantsLayer = true;
  cardContainer.layer.cornerRadius = 10;
  cardContainer.translatesAutoresizingMaskIntoConstraints = false;
  rootContainer.addSubview(frame_.cardContainer());
  LayoutConstraint::activate({
      cardContainer.topAnchor().equalTo(frame_.header()->bottomAnchor(), 20),
      cardContainer.bottomAnchor().lessThanOrEqualTo(rootContainer.bottomAnchor(), -60),
      cardContainer.centerXAnchor().equalTo(rootContainer.centerXAnchor()),
      cardContainer.widthAnchor().lessThanOrEqualToConstant(cardMaxWidth_),
      withPriority(cardContainer.widthAnchor().equalToConstant(cardMaxWidth_), LayoutPriority::defaultHigh),
      withPriority(cardContainer.heightAnchor().equalToConstant(420), LayoutPriority::defaultHigh),
      cardContainer.leadingAnchor().greaterThanOrEqualTo(rootContainer.leadingAnchor(), 20),
      cardContainer.trailingAnchor().lessThanOrEqualTo(rootContainer.trailingAnchor(), -20),
  });
}

// The strip is 16 points high, 20 in from each side and 10 above the root's bottom. It fills the
// band from 26 to 10 points above the bottom, inside the 60-point gap the card container leaves.
void VC::layoutDebugBar(View& rootContainer) {
  View& debugBar = *frame_.debugBar();
  debugBar.translatesAutoresizingMaskIntoConstraints = false;
  rootContainer.addSubview(frame_.debugBar());
  LayoutConstraint::activate({
      debugBar.heightAnchor().equalToConstant(16),
      debugBar.leadingAnchor().equalTo(rootContainer.leadingAnchor(), 20),
      debugBar.trailingAnchor().equalTo(rootContainer.trailingAnchor(), -20),
      debugBar.bottomAnchor().equalTo(rootContainer.bottomAnchor(), -10),
  });
}

// Each guide is a zero-thickness view spanning the root along one axis. Its minimum length of
// wanted.height or wanted.width pushes the root, and so the window, to at least that size. The
// minimums are only defaultHigh, so required limits can override them. Calling this again creates
// new guide views and replaces the constraint references.
void PanelFrame::installSizeGuides(View& root, Size wanted) {
  heightGuideView_ = std::make_shared<View>();
  heightGuideView_->translatesAutoresizingMaskIntoConstraints = false;
  root.addSubview(heightGuideView_);
  heightGuideConstraint_ = withPriority(heightGuideView_->heightAnchor().greaterThanOrEqualToConstant(wanted.height),
                                        LayoutPriority::defaultHigh);
  LayoutConstraint::activate({
      heightGuideView_->topAnchor().equalTo(root.topAnchor()),
      heightGuideView_->bottomAnchor().equalTo(root.bottomAnchor()),
      heightGuideView_->leadingAnchor().equalTo(root.leadingAnchor()),
      heightGuideView_->widthAnchor().equalToConstant(0),
      heightGuideConstraint_,
  });
  widthGuideView_ = std::make_shared<View>();
  widthGuideView_->translatesAutoresizingMaskIntoConstraints = false;
  root.addSubview(widthGuideView_);
  widthGuideConstraint_ = withPriority(widthGuideView_->widthAnchor().greaterThanOrEqualToConstant(wanted.width),
                                       LayoutPriority::defaultHigh);
  LayoutConstraint::activate({
      widthGuideView_->leadingAnchor().equalTo(root.leadingAnchor()),
      widthGuideView_->trailingAnchor().equalTo(root.trailingAnchor()),
      widthGuideView_->topAnchor().equalTo(root.topAnchor()),
      widthGuideView_->heightAnchor().equalToConstant(0),
      widthGuideConstraint_,
  });
}

// Either guide is skipped while it is null, that is, before installSizeGuides. Changes under one
// point are ignored, which keeps fractional layout passes from counting as a resize. With a
// constant of 800, a content width of 800.6 changes nothing, while 801 sets 801 and returns true.
bool PanelFrame::followContentSize(Size content) {
  bool changed = false;
  if (heightGuideConstraint_ && std::fabs(heightGuideConstraint_->constant - content.height) >= 1) {
    heightGuideConstraint_->constant = content.height;
    changed = true;
  }
  if (widthGuideConstraint_ && std::fabs(widthGuideConstraint_->constant - content.width) >= 1) {
    widthGuideConstraint_->constant = content.width;
    changed = true;
  }
  return changed;
}

// A one-shot latch. viewDidAppear uses it so the window-resize observer is registered only once,
// however often the view appears.
bool PanelFrame::beginFollowingWindow() {
  if (followsWindow_) return false;
  followsWindow_ = true;
  return true;
}

}  // namespace quillomark::extension
