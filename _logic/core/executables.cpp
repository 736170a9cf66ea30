/*
 * Finds the media programs and trims a child program's report. find_executable first asks
 * bundled_executable to look near the tool's own file. If that fails and is_inside_app_bundle
 * finds the bundle marker in that path, it throws instead of looking further. Otherwise it tries
 * `which` over PATH, then each fixed system folder in order. current_tool_locations fills those
 * inputs from self_exe() and PATH. last_lines stands apart and keeps only the tail of a report.
 */
#include "core/executables.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/paths.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

DamagedInstallation::DamagedInstallation(std::string_view program)
    : std::runtime_error("Quillomark 앱 설치가 손상되었습니다 (" + std::string(program) + " 누락). 앱을 재설치하세요.") {}

ToolLocations current_tool_locations() {
  ToolLocations where;
  where.self_file = self_exe();
  if (const char* path = std::getenv("PATH")) where.search_path = path;
  return where;
}

std::optional<std::string> bundled_executable(std::string_view name, const std::optional<fs::path>& self_file) {
  if (!self_file) return std::nullopt;
  const fs::path folder = self_file->parent_path();
  // Depth 2 climbs one folder and depth 3 climbs two. For /A.app/Contents/MacOS/tool this tries
  // /A.app/Contents/bin/<name> first, then /A.app/bin/<name>.
  for (int depth = 2; depth <= 3; ++depth) {
    fs::path ancestor = folder;
    bool exists = true;
    for (int up = 0; up < depth - 1; ++up) {
      // The root has no parent: that depth has no ancestor.
      if (!ancestor.has_relative_path()) {
        exists = false;
        break;
      }
      ancestor = ancestor.parent_path();
    }
    if (!exists) continue;
    const fs::path candidate = ancestor / BUNDLE_BIN_FOLDER / name;
    std::error_code ec;
    // A file that exists but may not be executed is passed over. An error from exists() counts as
    // absent.
    if (fs::exists(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

bool is_inside_app_bundle(const std::optional<fs::path>& self_file) {
  return self_file && self_file->string().find(BUNDLE_MARKER) != std::string::npos;
}

std::optional<std::string> find_executable(std::string_view name, const ToolLocations& where) {
  if (auto bundled = bundled_executable(name, where.self_file)) return bundled;
  if (is_inside_app_bundle(where.self_file)) throw DamagedInstallation(name);
  if (where.search_path) {
    if (auto found = which(name, *where.search_path)) return found->string();
  }
  for (const fs::path& folder : where.system_folders) {
    const fs::path candidate = folder / name;
    std::error_code ec;
    // Here only existence is tested, with no X_OK check as in the bundle.
    if (fs::exists(candidate, ec)) return candidate.string();
  }
  return std::nullopt;
}

std::optional<std::string> find_executable(std::string_view name) {
  return find_executable(name, current_tool_locations());
}

std::string last_lines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The `<=` also reads the piece after the last break. "a\r\nb" splits into "a", "" and "b", and
  // the empty piece is dropped below.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = rstrip(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  // A count of 0 gives an empty text. A count larger than the number of lines keeps them all.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  return join(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()), "\n");
}

}  // namespace quillomark::core
