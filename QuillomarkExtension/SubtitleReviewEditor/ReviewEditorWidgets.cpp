/*
 * Builds the small widgets the editor's parts share. reviewPushButton gives a push button with the
 * rounded bezel and the given control size, and sets a system font only when a size is passed.
 * reviewSeparatorLine adds a one-point, half-transparent line to the host and pins it to the
 * host's leading, trailing and bottom edges.
 */
#include "SubtitleReviewEditor/ReviewEditorWidgets.hpp"

namespace quillomark::extension {

using namespace platform;

std::shared_ptr<View> reviewSeparatorLine(View& host) {
  auto line = std::make_shared<View>();
  // Off, so that only the four constraints below place the line and no autoresizing constraints
  // compete with them.
  line->translatesAutoresizingMaskIntoConstraints = false;
  line->wantsLayer = true;
  line->layer.backgroundColor = Color::white(0, 0.5);
  host.addSubview(line);
  LayoutConstraint::activate({
      line->leadingAnchor().equalTo(host.leadingAnchor()),
      line->trailingAnchor().equalTo(host.trailingAnchor()),
      line->bottomAnchor().equalTo(host.bottomAnchor()),
      line->heightAnchor().equalToConstant(1),
  });
  return line;
}

std::shared_ptr<Button> reviewPushButton(std::string title, ControlSize size, std::optional<double> fontSize) {
  auto b = Button::push(std::move(title));
  b->bezelStyle = BezelStyle::rounded;
  b->controlSize = size;
  if (fontSize) b->font = Font::system(*fontSize);
  return b;
}

}  // namespace quillomark::extension
