/*
 * Builds an editor the way the panel shows it, for the layout tests. The constructor opens the
 * review, adding a preview file when it has no mediaPath, then pins the editor into a fresh 900 x
 * 700 window. layOut resizes that window and runs the layout engine with the shared text system,
 * so it must come after any change made through setRatio or the editor's views. shownViews filters
 * the editor's subtree by the hidden flags.
 */
#include "editor_layout_support.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillomark::review_tests {

using namespace platform;

ShownEditor::ShownEditor(const Json& review, bool onboarded, Bundle bundle) {
  h.t.bundle = std::move(bundle);
  h.defaults()->setBool("QMSubtitleReviewOnboarded", onboarded);
  // With media beside it, as the panel opens a review: the preview and
  // the transport are part of the layout.
  h.open(review.contains("mediaPath") ? review : h.withPreviewFile(review));
  h.window = std::make_unique<Window>(Rect{{100, 100}, {900, 700}});
  h.root = std::make_shared<View>();
  h.window->setContentView(h.root);
  auto& e = *h.editor;
  h.root->addSubview(h.editor);
  LayoutConstraint::activate(edgesPinned(e, *h.root));
}

void ShownEditor::layOut(Size size) {
  h.window->setFrame(Rect{h.window->frame().origin, size});
  layoutWindow(*h.window, text);
}

void ShownEditor::setRatio(double ratio) {
  const auto off = [&] { return std::fabs(views(h.editor).previewHeight()->multiplier - ratio) > 0.01; };
  // Each click moves to the next preview size, and at most three are tried. Afterwards, a ratio
  // still more than 0.01 from the preview height's multiplier throws.
  for (int i = 0; i < 3 && off(); ++i) h.editor->cyclePreviewClicked();
  if (off()) throw std::invalid_argument("not a preview size");
}

std::vector<View*> ShownEditor::shownViews() const {
  return h.editor->findAll([](const View& view) {
    // A view counts as shown only if neither it nor any view above it is hidden.
    for (const View* v = &view; v; v = v->superview())
      if (v->hidden) return false;
    return true;
  });
}

}  // namespace quillomark::review_tests
