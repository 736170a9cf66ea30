#include "core/work_folder_location.hpp"

#include <cstdlib>
#include <string>

namespace quillomark::core {

namespace fs = std::filesystem;

fs::path work_folder(const char* variable_value) {
  if (variable_value == nullptr || *variable_value == '\0') return fs::path(WORK_FOLDER);
  return fs::path(variable_value);
}

fs::path work_folder() { return work_folder(std::getenv(std::string(WORK_FOLDER_VARIABLE).c_str())); }

}  // namespace quillomark::core
