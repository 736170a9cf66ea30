#pragma once
// What the editor's workflow extension kit tells of the application that
// hosts the extension (its host object).
#include <string>

namespace quillomark::platform {

struct ProExtensionHost {
  std::string name;
  std::string versionString;
};

}  // namespace quillomark::platform
