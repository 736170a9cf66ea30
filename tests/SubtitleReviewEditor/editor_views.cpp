/*
 * Finds the review editor's views for tests by walking its view tree: by the action name a control
 * sends, by identifier, by class, and by position among a stack view's arranged subviews next to
 * an anchor view. Each accessor returns a shared_ptr taken from the view itself, so the found view
 * must already be owned by a shared_ptr. Several accessors build on others: the dot and the notice
 * start from keymapHeaderButton, the rate from timeLabel, the overlay, spinner and preview height
 * from playerContainer, and the search bar and match count from searchField. A failed lookup
 * throws std::runtime_error naming the missing view, except previewHeight and onboardingOverlay,
 * which return nullptr.
 */
#include "editor_views.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/stack_view.hpp"

namespace quillomark::review_tests {

using namespace platform;

namespace {

// The dynamic type is checked before static_pointer_cast, so a view of the wrong class fails with
// the same message as a missing one. A null `view` also fails here, since dynamic_cast of a null
// pointer yields null.
template <class T>
std::shared_ptr<T> shared(View* view, const char* what) {
  auto* typed = dynamic_cast<T*>(view);
  if (!typed) throw std::runtime_error(std::string("the review editor shows no ") + what);
  return std::static_pointer_cast<T>(view->shared_from_this());
}

// The throwing form of controlWithAction; `what` only names the missing control in the message.
View* withAction(View& root, std::string_view action, const char* what) {
  if (View* found = controlWithAction(root, action)) return found;
  throw std::runtime_error(std::string("the review editor shows no ") + what);
}

// The view `offset` places after `view` among its stack's arranged views
// (before it when negative), or nullptr.
View* besides(View* view, int offset) {
  // Only a view whose superview is a StackView has neighbours; a view held by any other kind of
  // view gives nullptr.
  auto* stack = view ? dynamic_cast<StackView*>(view->superview()) : nullptr;
  if (!stack) return nullptr;
  const auto arranged = stack->arrangedSubviews();
  const auto at = std::find(arranged.begin(), arranged.end(), view);
  if (at == arranged.end()) return nullptr;
  // For example, a view at index 2 with offset -1 gives index 1, while a view at index 0 with
  // offset -1 gives -1, which fails the range check and yields nullptr.
  const auto index = (at - arranged.begin()) + offset;
  return index >= 0 && index < static_cast<std::ptrdiff_t>(arranged.size()) ? arranged[index] : nullptr;
}

// The editor's own subview that holds `view`, or nullptr.
View* areaOf(const View& editor, View* view) {
  while (view && view->superview() != &editor) view = view->superview();
  // When `view` is a direct subview of the editor it is returned unchanged; when it is not below
  // the editor at all, the climb passes the root and returns nullptr.
  return view;
}

}  // namespace

// The action's name must match exactly; plain views and controls sending another action are
// skipped.
Control* controlWithAction(View& root, std::string_view action) {
  const auto found = root.findAll([&](const View& v) {
    const auto* control = dynamic_cast<const Control*>(&v);
    return control && control->action().name == action;
  });
  // The static_cast is sound because the predicate accepted only Controls.
  return found.empty() ? nullptr : static_cast<Control*>(found.front());
}

std::shared_ptr<Button> EditorViews::keymapHeaderButton() const {
  // The header is the row that holds Apply; its shortcuts button is the
  // one of the two that open the shortcuts (the other is in the transport).
  View* header = withAction(editor_, "applyClicked", "Apply button")->superview();
  // If Apply has no superview, nullptr reaches shared, which throws naming the shortcuts button.
  return shared<Button>(header ? controlWithAction(*header, "helpClicked") : nullptr, "shortcuts button");
}

std::shared_ptr<View> EditorViews::keymapAttentionDot() const {
  const auto button = keymapHeaderButton();
  // The dot is taken as the button's first subview; a button with no subviews throws.
  return shared<View>(button->subviews().empty() ? nullptr : button->subviews().front().get(), "shortcuts dot");
}

std::shared_ptr<TextField> EditorViews::noticeLabel() const {
  // The notice is the arranged view directly after the header's shortcuts button.
  return shared<TextField>(besides(keymapHeaderButton().get(), 1), "notice line");
}

std::shared_ptr<Button> EditorViews::stripPeriodsCheck() const {
  // The trailing colon is part of the action name and must match too.
  return shared<Button>(withAction(editor_, "stripPeriodsToggled:", "strip-periods option"), "strip-periods option");
}

std::shared_ptr<TextField> EditorViews::countLabel() const {
  // The count is the arranged view directly before Cancel.
  return shared<TextField>(besides(withAction(editor_, "cancelClicked", "Cancel button"), -1), "count");
}

std::shared_ptr<GestureView> EditorViews::playerContainer() const {
  // Only the editor's direct subviews are searched, in subview order; a GestureView nested deeper
  // is not found.
  for (const auto& v : editor_.subviews())
    if (dynamic_cast<GestureView*>(v.get())) return std::static_pointer_cast<GestureView>(v);
  throw std::runtime_error("the review editor shows no preview");
}

std::shared_ptr<TextField> EditorViews::overlayLabel() const {
  // The subtitle over the picture is the preview's first label (a notice
  // without media comes after it).
  for (const auto& v : playerContainer()->subviews())
    if (dynamic_cast<TextField*>(v.get())) return std::static_pointer_cast<TextField>(v);
  throw std::runtime_error("the review editor shows no subtitle over the preview");
}

std::shared_ptr<ProgressIndicator> EditorViews::loadingSpinner() const {
  // Unlike the overlay search, this looks at any depth below the preview and takes the first
  // indicator found.
  const auto found = playerContainer()->descendantsOfType<ProgressIndicator>();
  return shared<ProgressIndicator>(found.empty() ? nullptr : found.front(), "loading spinner");
}

std::shared_ptr<View> EditorViews::transportBar() const {
  // The transport bar is the editor's direct subview that contains the slider.
  return shared<View>(areaOf(editor_, withAction(editor_, "sliderMoved", "slider")), "transport bar");
}

std::shared_ptr<TextField> EditorViews::timeLabel() const {
  // The time is the arranged view right after the next-subtitle button, and the speed sits right
  // after the time.
  return shared<TextField>(besides(withAction(editor_, "nextSubtitle", "next-subtitle button"), 1), "time");
}

std::shared_ptr<TextField> EditorViews::rateLabel() const {
  return shared<TextField>(besides(timeLabel().get(), 1), "speed");
}

std::shared_ptr<Slider> EditorViews::slider() const {
  return shared<Slider>(withAction(editor_, "sliderMoved", "slider"), "slider");
}

std::shared_ptr<Button> EditorViews::muteButton() const {
  return shared<Button>(withAction(editor_, "toggleMute", "mute button"), "mute button");
}

ConstraintRef EditorViews::previewHeight() const {
  const auto preview = playerContainer();
  for (const auto& c : preview->constraintsAffecting(LayoutAttribute::height))
    if (c->firstItem.lock() == preview && c->secondItem.lock().get() == &editor_) return c;
  // Returns nullptr instead of throwing, so a test can check that no such constraint is active.
  return nullptr;
}

std::shared_ptr<View> EditorViews::searchBar() const {
  // A missing search field throws from searchField before the bar is looked for.
  return shared<View>(areaOf(editor_, searchField().get()), "search bar");
}

std::shared_ptr<EditableTextField> EditorViews::searchField() const {
  return shared<EditableTextField>(editor_.findByIdentifier("searchField"), "search field");
}

std::shared_ptr<EditableTextField> EditorViews::replaceField() const {
  return shared<EditableTextField>(editor_.findByIdentifier("replaceField"), "replace field");
}

std::shared_ptr<TextField> EditorViews::matchLabel() const {
  return shared<TextField>(besides(searchField().get(), 1), "match count");
}

ConstraintRef EditorViews::searchBarHeight() const {
  const auto bar = searchBar();
  for (const auto& c : bar->constraintsAffecting(LayoutAttribute::height))
    if (c->firstItem.lock() == bar && !c->secondItem.lock()) return c;
  throw std::runtime_error("the review editor's search bar has no height of its own");
}

std::shared_ptr<ScrollView> EditorViews::scrollView() const {
  // The climb starts at the table itself and stops at the first ScrollView; a null table gives
  // nullptr and the lookup throws.
  View* v = editor_.tableView().get();
  while (v && !dynamic_cast<ScrollView*>(v)) v = v->superview();
  return shared<ScrollView>(v, "scrolling list");
}

std::shared_ptr<Button> EditorViews::followPill() const {
  return shared<Button>(withAction(editor_, "resumeFollow", "follow pill"), "follow pill");
}

std::shared_ptr<TextField> EditorViews::sizeBadge() const {
  // Only the editor's direct subviews are searched, and the first TextField in subview order is
  // taken as the badge.
  for (const auto& v : editor_.subviews())
    if (dynamic_cast<TextField*>(v.get())) return std::static_pointer_cast<TextField>(v);
  throw std::runtime_error("the review editor shows no size badge");
}

// A missing dismiss control yields nullptr instead of an exception; otherwise the overlay is the
// editor's direct subview holding that control.
std::shared_ptr<View> EditorViews::onboardingOverlay() const {
  View* start = controlWithAction(editor_, "dismissOnboarding");
  View* overlay = start ? areaOf(editor_, start) : nullptr;
  return overlay ? overlay->shared_from_this() : nullptr;
}

std::shared_ptr<Button> EditorViews::onboardingDontShowCheck() const {
  const auto overlay = onboardingOverlay();
  Button* check = nullptr;
  if (overlay)
    for (Button* b : overlay->descendantsOfType<Button>())
      if (b->buttonType == ButtonType::switchButton) check = check ? check : b;
  return shared<Button>(check, "don't-show-again option");
}

}  // namespace quillomark::review_tests
