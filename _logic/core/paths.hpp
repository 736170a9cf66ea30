#pragma once
// Paths: the normal form the tools print, the program's own file, lookup on
// PATH and atomic writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillomark::core {

// Collapses repeated separators, drops "." components and a trailing
// separator; ".." stays and a relative path stays relative ("" -> ".").
std::string normalize_path(std::string_view p);

// The running program's file, absolute with links resolved, when knowable.
std::optional<std::filesystem::path> self_exe();

// The first folder of PATH (or of `path_value` when given) that holds an
// executable regular file named `name`, as the shell finds it.
std::optional<std::filesystem::path> which(std::string_view name);
std::optional<std::filesystem::path> which(std::string_view name,
                                           std::string_view path_value);

bool is_executable_file(const std::filesystem::path& p);

// Writes `content` to a temporary file in the target's folder and renames it
// over the target, so a failure leaves the old file as it was. A target that
// is a folder, FIFO, device or socket (or a link to one) is never replaced:
// OutputRefused (core/file_checks.hpp). Throws std::runtime_error with the
// system's reason otherwise.
void write_file_atomic(const std::filesystem::path& target, std::string_view content);

// Reads a whole regular file; anything else that exists (a FIFO, a device,
// a folder) is refused at once with InputRefused (core/file_checks.hpp);
// other failures, a missing file among them, are std::runtime_error with
// the system's reason.
std::string read_file(const std::filesystem::path& p);

// Creates a new empty file `dir/prefix<random>suffix` exclusively and closes
// it; returns its path. Throws std::runtime_error.
std::filesystem::path make_unique_file(const std::filesystem::path& dir,
                                       std::string_view prefix, std::string_view suffix);

}  // namespace quillomark::core
