#pragma once
// The build's constants.
#include <string_view>

namespace quillomark::extension::Env {

// The App Group the panel shares with the helper application: the name of
// its defaults suite and of its container.
inline constexpr std::string_view appGroupID = "group.com.orvelle.Quillomark";

// Every notification between the panel and the helper begins with this.
inline constexpr std::string_view notificationPrefix = "com.orvelle.Quillomark.";

}  // namespace quillomark::extension::Env
