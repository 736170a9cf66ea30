#pragma once
// What the panel asks of the machine beyond its store: the main screen's
// visible frame and which system symbol images exist.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/controls.hpp"
#include "platform/geometry.hpp"

namespace quillomark::platform {

struct Screen {
  std::optional<Rect> mainVisibleFrame;  // nothing: no main screen
};

// Every symbol is available unless named missing (a test can take one away
// to see the fallback a builder shows).
class Symbols {
 public:
  Symbols() = default;
  explicit Symbols(std::set<std::string, std::less<>> missing) : missing_(std::move(missing)) {}

  bool has(std::string_view name) const { return !name.empty() && !missing_.count(name); }
  // The symbol image (imageWithSystemSymbolName: with a configuration), or
  // nothing when the system has no such symbol.
  std::optional<SymbolImage> image(std::string_view name, double pointSize = 0,
                                   FontWeight weight = FontWeight::regular) const;

 private:
  std::set<std::string, std::less<>> missing_;
};

}  // namespace quillomark::platform
