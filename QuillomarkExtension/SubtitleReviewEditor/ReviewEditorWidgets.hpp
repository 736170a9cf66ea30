#pragma once
// The small widgets the editor's parts share: a push button as the editor
// styles it and the hairline under a bar.
#include <memory>
#include <optional>
#include <string>

#include "platform/controls.hpp"

namespace quillomark::extension {

inline const platform::Color REVIEW_WHITE = platform::Color::named(platform::SystemColor::white);
inline const platform::Color REVIEW_ACCENT_BEZEL = platform::Color::rgb(0.36, 0.42, 0.95, 1);

std::shared_ptr<platform::Button> reviewPushButton(std::string title, platform::ControlSize size,
                                                   std::optional<double> fontSize);
// A one-point line along the bottom of `host`.
std::shared_ptr<platform::View> reviewSeparatorLine(platform::View& host);

}  // namespace quillomark::extension
