#pragma once
// The text style of the system's own Motion title template, read from the
// user's template folders and cached by path and modification time.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/xml.hpp"
#include "subtitle_injector/state.hpp"

namespace quillomark::subtitle_injector {

// Where the title template may lie for a user whose home folder is
// `home`: MOTI_DISK_PATHS in their order, "~" standing for `home`. The
// caller reads the home folder and passes the result in the injection's
// settings; the library never reads the environment.
std::vector<std::string> template_locations(std::string_view home);

// A leading "~" replaced by `home` (its trailing slashes dropped).
namespace detail {
std::string expand_home(std::string_view path, std::string_view home);
}  // namespace detail

// The first of `locations` that is an existing regular file (links
// followed), or none. Checks the disk on every call.
namespace detail {
std::optional<std::string> find_moti_path(const std::vector<std::string>& locations);
}  // namespace detail

// The first direct `parameter` child of `el` named `name`, or null.
namespace detail {
xmlNode* moti_param(const xmlNode* el, std::string_view name);
}  // namespace detail
// That parameter's `value`, else its `default`, else `fallback`.
namespace detail {
std::optional<std::string> moti_param_value(const xmlNode* el, std::string_view name,
                                             std::optional<std::string> fallback = std::nullopt);
// "r g b 1" from the Red/Green/Blue children's `value`s over the factory
// colour; std::invalid_argument ("Red=nan") for a component that reads as
// NaN or infinity.
std::string moti_color(const xmlNode* color_el, const std::array<double, 3>& factory_rgb = {1.0, 1.0, 1.0});
}  // namespace detail

struct FcpFont {
  std::string family;
  bool bold = false;
  bool italic = false;
  friend bool operator==(const FcpFont&, const FcpFont&) = default;
};
// "HelveticaNeue-Bold" -> ("Helvetica Neue", bold, not italic).
namespace detail {
FcpFont postscript_to_fcp_font(std::optional<std::string_view> ps_name);
}  // namespace detail

// The template's positive outline width as the negated FCPXML stroke width.
namespace detail {
std::string fmt_stroke_width(double width);
}  // namespace detail

// Number text in C's %g form (six significant digits).
namespace detail {
std::string fmt_g(double x);
}  // namespace detail

// The template style map (from the state's template locations), or none
// (with a warning line) when no usable template is found. Parses at most
// once per path and modification time, whatever came of it: a template
// that could not be used gives each call the warning its reading gave. A
// colour, size or line spacing that is NaN or infinite would be written
// into every title: such a template is refused (a value error naming its
// path), which ends the injection.
namespace detail {
std::optional<StyleMap> load_moti_default_style(InjectorState& st);
}  // namespace detail

}  // namespace quillomark::subtitle_injector
