#pragma once
// Reading a file another process left in the App Group container: only a
// regular file is read; a FIFO, a device or a folder planted under the
// name is refused at once instead of blocking the main thread.
#include <filesystem>
#include <string>

namespace quillomark::platform {

// The whole file; std::runtime_error with the reason otherwise.
std::string readRegularFile(const std::filesystem::path& file);

}  // namespace quillomark::platform
