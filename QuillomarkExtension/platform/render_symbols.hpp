#pragma once
// The system's symbol images are not on this machine: each symbol the
// panel and the editor ask for is drawn as a glyph of the installed fonts
// that looks like it. A symbol missing here is drawn as a dot.
#include <string_view>

namespace quillomark::platform {

// The glyph standing for a system symbol, or "" when there is none.
std::string_view symbolGlyph(std::string_view symbolName);

}  // namespace quillomark::platform
