/*
 * Routes key equivalents through a view tree, moves focus and converts points. Key equivalents go
 * depth first: a view before its subviews, and subviews front to back. makeFirstResponder ends any
 * field editing session before focus moves. The point conversions walk the superview chain,
 * undoing or applying each level's flip and frame offset.
 */
#include "platform/responder.hpp"

#include <vector>

#include "platform/controls.hpp"
#include "platform/text_editing.hpp"
#include "platform/view.hpp"
#include "platform/window.hpp"

namespace quillomark::platform {

namespace {

// Only an enabled button with a key equivalent takes the key, when the typed characters match
// exactly and Command, Control and Option are not held; Shift is allowed.
bool _buttonTakes(View& view, const KeyEvent& event) {
  auto* button = dynamic_cast<Button*>(&view);
  if (!button || !button->enabled || button->keyEquivalent.empty()) return false;
  if (event.has(Modifier::command) || event.has(Modifier::control) || event.has(Modifier::option)) return false;
  if (event.characters != button->keyEquivalent) return false;
  button->performClick();
  return true;
}

}  // namespace

bool performKeyEquivalentInSubviews(View& view, const KeyEvent& event) {
  // An action may change the tree while we walk it.
  const std::vector<std::shared_ptr<View>> subviews = view.subviews();
  // The last subview, the frontmost, goes first. A subview that an earlier action moved out of
  // this view is skipped.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if ((*it)->superview() == &view && performKeyEquivalent(**it, event)) return true;
  return false;
}

bool performKeyEquivalent(View& view, const KeyEvent& event) {
  if (view.hidden) return false;
  // Keeps the view alive while its own actions or its buttons' actions run.
  const auto keep = view.shared_from_this();
  if (auto* responder = dynamic_cast<KeyResponder*>(&view); responder && responder->performKeyEquivalent(event))
    return true;
  if (_buttonTakes(view, event)) return true;
  return performKeyEquivalentInSubviews(view, event);
}

bool makeFirstResponder(Window& window, View* view) {
  if (view && view->window() != &window) return false;
  std::shared_ptr<View> target = view ? view->shared_from_this() : nullptr;
  View* current = window.firstResponder();
  if (current && current == view) return true;
  if (auto* editor = dynamic_cast<TextView*>(current)) {
    if (auto field = editor->editedField()) {
      if (field.get() == view) return true;  // already being edited
      // Focus goes to the window before the session ends, so the editor no longer holds it when
      // the delegate hears of it.
      window.makeFirstResponder(nullptr);
      field->endEditingSession();  // its delegate may move the focus meanwhile
    }
  }
  // Checked again because the ending delegate may have moved the target out of this window; target
  // keeps the view alive meanwhile.
  if (target && target->window() != &window) return false;
  if (auto* field = dynamic_cast<EditableTextField*>(view); field && (field->editable || field->selectable)) {
    auto editor = field->beginEditingSession();
    // The field editor, not the field, becomes first responder.
    return window.makeFirstResponder(editor.get());
  }
  return window.makeFirstResponder(view);
}

Point convertFromWindow(const View& view, Point p) {
  std::vector<const View*> chain;
  for (const View* v = &view; v; v = v->superview()) chain.push_back(v);
  // Converts from the outermost ancestor down to the view.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convertFromSuperview(p);
  return p;
}

Point convertToWindow(const View& view, Point p) {
  for (const View* v = &view; v; v = v->superview()) {
    const bool parent_flipped = v->superview() ? v->superview()->isFlipped() : false;
    // y flips within v's height when v's flippedness differs from its parent's. A view without a
    // superview is compared against an unflipped window.
    if (parent_flipped != v->isFlipped()) p.y = v->frame.size.height - p.y;
    p = Point{p.x + v->frame.origin.x, p.y + v->frame.origin.y};
  }
  return p;
}

}  // namespace quillomark::platform
