#pragma once
// Where the media programs (ffmpeg, ffprobe) are found: the application
// bundle's own copy first, then the search path, then the usual system
// folders; and what is left of a failed run's report worth showing.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::core {

inline constexpr std::string_view BUNDLE_MARKER = ".app/Contents/";
inline constexpr std::string_view BUNDLE_BIN_FOLDER = "bin";

// Where programs are looked for; the real run takes the program's own file,
// PATH and the fixed system folders, tests put in their own.
struct ToolLocations {
  std::optional<std::filesystem::path> self_file;
  std::optional<std::string> search_path;  // PATH's value; none when unset
  std::vector<std::filesystem::path> system_folders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
};
ToolLocations current_tool_locations();

// Running inside an application bundle (a path holding ".app/Contents/")
// whose bin folder has no usable copy of the program. what():
// "Quillomark 앱 설치가 손상되었습니다 (<name> 누락). 앱을 재설치하세요."
struct DamagedInstallation : std::runtime_error {
  explicit DamagedInstallation(std::string_view program);
};

// The program `name` in a "bin" folder one or two folders above the folder
// of the tool's own file, when it exists and may be executed.
std::optional<std::string> bundled_executable(std::string_view name,
                                              const std::optional<std::filesystem::path>& self_file);
bool is_inside_app_bundle(const std::optional<std::filesystem::path>& self_file);

// The bundle's copy; inside a bundle without one, DamagedInstallation (a
// bundle ships its own, and quietly using another would hide a broken
// installation); else the first executable on the search path; else the
// first system folder in which something of that name exists.
std::optional<std::string> find_executable(std::string_view name, const ToolLocations& where);
std::optional<std::string> find_executable(std::string_view name);

// The last `count` non-empty lines of a child program's report, joined by
// line feeds: where ffmpeg says why it failed (its banner comes first).
std::string last_lines(std::string_view text, std::size_t count);

}  // namespace quillomark::core
