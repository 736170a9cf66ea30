#pragma once
// What every card builder of the panel does to place its views: append to
// a stack with the spacing that follows, fix a width or height, and the
// centred paragraph style of two-line button titles.
#include <memory>
#include <optional>

#include "platform/controls.hpp"
#include "platform/stack_view.hpp"

namespace quillomark::extension::layout {

inline const platform::ParagraphStyle CENTRED_TWO_POINT{platform::TextAlignment::center, 2};

// Appends `view` to `stack`, with `after` as the custom spacing that
// follows it (none: the stack's own spacing).
inline void append(platform::StackView& stack, std::shared_ptr<platform::View> view,
                   std::optional<double> after = std::nullopt) {
  platform::View& added = *view;
  stack.addArrangedSubview(std::move(view));
  if (after) stack.setCustomSpacing(*after, added);
}

// The stack every card is: vertical, centred, 4 points apart, placed by
// constraints only.
inline std::shared_ptr<platform::StackView> cardStack() {
  auto stack = platform::StackView::vertical(4);
  stack->alignment = platform::StackAlignment::centerX;
  stack->translatesAutoresizingMaskIntoConstraints = false;
  return stack;
}

// Exact width and/or height, placed by constraints only.
inline void fixSize(platform::View& view, std::optional<double> width, std::optional<double> height = std::nullopt) {
  view.translatesAutoresizingMaskIntoConstraints = false;
  if (width) view.widthAnchor().equalToConstant(*width)->setActive(true);
  if (height) view.heightAnchor().equalToConstant(*height)->setActive(true);
}

}  // namespace quillomark::extension::layout
