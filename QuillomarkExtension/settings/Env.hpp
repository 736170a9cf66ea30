#pragma once
// The build's constants.
#include <string_view>

namespace quillomark::extension::Env {

// The App Group the panel shares with the helper application: the name of
// its defaults suite and of its container.
inline constexpr std::string_view appGroupID = "group.com.orvelle.Quillomark";

// Every notification between the panel and the helper begins with this.
inline constexpr std::string_view notificationPrefix = "com.orvelle.Quillomark.";

// The helper application's bundle identifier: the App Group's name without
// its "group." prefix.
constexpr std::string_view helperBundleIdentifier() {
  constexpr std::string_view prefix = "group.";
  return appGroupID.starts_with(prefix) ? appGroupID.substr(prefix.size()) : appGroupID;
}

}  // namespace quillomark::extension::Env
