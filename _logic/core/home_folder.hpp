#pragma once
// The user's home folder, read where a program starts (its main or the
// stage that owns the run), never inside a library: a library is given the
// paths it needs.
#include <string>

namespace quillomark::core {

// HOME, else the account's home folder, else "".
std::string home_folder();

}  // namespace quillomark::core
