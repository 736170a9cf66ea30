#pragma once
// Paths: the normal form the tools print, the program's own file, lookup on
// PATH and whole documents read. The file layer it opens on: folders held
// open (core/open_folder.hpp), the run's own temporaries
// (core/temporaries.hpp) and atomic writes (core/atomic_output.hpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/atomic_output.hpp"
#include "core/open_folder.hpp"
#include "core/temporaries.hpp"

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

// The largest document any tool or the panel reads: far above any real one
// (a three-hour review document is about 10 MB, a transcript of ten hours
// with word times under 20 MB), and far below what would exhaust memory.
inline constexpr std::uintmax_t MAX_DOCUMENT_BYTES = std::uintmax_t{64} << 20;

// A file too large to be one of our documents, refused before anything is
// allocated for it. what(): "문서가 너무 큼 (<size> 바이트, 한도 <limit>
// 바이트): <path>".
class DocumentTooLarge : public std::runtime_error {
 public:
  DocumentTooLarge(const std::filesystem::path& path, std::uintmax_t size);
};

// Reads a whole regular file; anything else that exists (a FIFO, a device,
// a folder) is refused at once with InputRefused (core/file_checks.hpp), and
// a file over MAX_DOCUMENT_BYTES (even one that grows while it is read)
// with DocumentTooLarge; other failures, a missing file among them, are
// std::runtime_error with the system's reason.
std::string read_file(const std::filesystem::path& p);

}  // namespace quillomark::core
