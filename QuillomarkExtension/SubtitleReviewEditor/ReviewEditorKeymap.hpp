#pragma once
// The shortcut table the keymap popover shows.
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/controls.hpp"

namespace quillomark::extension {

struct KeymapEntry {
  std::string_view keyText;  // not localised
  std::string_view key;      // the description's localisation key
  std::string_view defaultText;
};

extern const std::array<KeymapEntry, 21> KEYMAP_ENTRIES;

// One grid row: the key text and its description as labels.
std::pair<std::shared_ptr<platform::TextField>, std::shared_ptr<platform::TextField>> keymapRow(
    std::string_view keyText, std::string_view description);

}  // namespace quillomark::extension
