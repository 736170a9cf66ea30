/*
 * Drives a review editor in tests. The constructor points the test store at a fresh temporary
 * container. `open` writes a review document there and builds the editor over the model loaded
 * from it, and `showInWindow` puts that editor in a window. `key` and `type` send key events
 * through the application to the window, and the readers look at the model, the saved edited
 * document or the window's first responder. `open` must run before `showInWindow`, `pointAtTableX`
 * and `textField`, which use `editor`. `key`, `type` and `pointAtTableX` also need the window that
 * `showInWindow` creates.
 */
#include "editor_test_support.hpp"

#include <gtest/gtest.h>

#include "platform/layout_pass.hpp"
#include "platform/responder.hpp"
#include "platform/text_editing.hpp"

namespace quillomark::review_tests {

using namespace platform;

EditorHarness::EditorHarness() { t.store.setContainer(container.path()); }

SubtitleReviewEditorView& EditorHarness::open(const Json& review) {
  testkit::write_text(reviewPath(), review.dump());
  // Each `open` replaces `editor`. The apply and cancel callbacks only count calls, so tests read
  // `applied` and `cancelled` to see whether either fired.
  auto model = SubtitleReviewModel::loadReview(reviewPath(), t.store, t.bundle);
  // A null model from `loadReview` becomes an exception, so the test stops here instead of
  // building an editor over nothing.
  if (!model) throw std::runtime_error("the review document did not load");
  editor = SubtitleReviewEditorView::create({t.platform(), app}, std::move(model), [this] { ++applied; },
                                            [this] { ++cancelled; });
  return *editor;
}

void EditorHarness::showInWindow(Size size) {
  window = std::make_unique<Window>(Rect{{100, 100}, size});
  root = std::make_shared<View>();
  window->setContentView(root);
  editor->frame = root->bounds();
  root->addSubview(editor);
  // The scroll view's frame is fixed before layout, so the visible part of the table does not
  // depend on the window size.
  views(editor).scrollView()->frame = Rect{{0, 0}, {1000, 440}};
  layoutSubtreeIfNeeded(*editor);
}

bool EditorHarness::key(std::uint16_t code, std::uint64_t modifiers) {
  return app.sendKeyDown(*window, KeyEvent::key(code, modifiers));
}

bool EditorHarness::type(const std::string& text) { return app.sendKeyDown(*window, KeyEvent::typing(text)); }

void EditorHarness::pointAtTableX(double x) {
  const Point inWindow = convertToWindow(*editor->tableView(), Point{x, 10});
  // Window coordinates plus the window's origin give a screen location: window point (30, 10) in a
  // window at (100, 100) becomes (130, 110).
  app.mouseLocation = Point{inWindow.x + window->frame().origin.x, inWindow.y + window->frame().origin.y};
}

EditableTextField* EditorHarness::textField(std::int64_t row) {
  View* cell = editor->tableView()->viewAtRow(row, false);
  // Null when the row has no loaded view, or when its `textCell` is not an `EditableTextField`.
  return cell ? dynamic_cast<EditableTextField*>(cell->findByIdentifier("textCell")) : nullptr;
}

TextView* EditorHarness::fieldEditor() const {
  // Null with no window, or when the first responder is not a `TextView`.
  return window ? dynamic_cast<TextView*>(window->firstResponder()) : nullptr;
}

std::vector<std::string> EditorHarness::texts() const {
  std::vector<std::string> out;
  for (const auto& r : editor->model()->rows()) out.push_back(r.text);
  return out;
}

std::vector<std::string> EditorHarness::savedEditedTexts() const {
  std::vector<std::string> out;
  // Reads the edited document from disk, so it shows only what the editor saved, not unsaved model
  // changes.
  const Json doc = core::parse_json(testkit::read_text(editedPath()));
  for (const auto& s : doc["segments"]) out.push_back(s["text"].get<std::string>());
  return out;
}

Json EditorHarness::withPreviewFile(Json review) const {
  testkit::write_text(container / "preview.mov", "stand-in media");
  review["mediaPath"] = (container / "preview.mov").string();
  return review;
}

}  // namespace quillomark::review_tests
