#pragma once
// Where the tools' shared work folder is, without opening or judging it:
// the writes of core/paths need to know it (what a run makes there is the
// user's alone), and the work folder's own checks build on it.
#include <filesystem>
#include <string_view>

namespace quillomark::core {

// The shared work folder of the tools: where the helper application looks
// for their reports, unless WORK_FOLDER_VARIABLE names another.
inline constexpr std::string_view WORK_FOLDER = "/tmp/quillomark";
// The environment variable that gives a run a work folder of its own
// (another checkout's tests, a second helper on the same machine).
inline constexpr std::string_view WORK_FOLDER_VARIABLE = "QUILLOMARK_WORK_FOLDER";

// The work folder that a value of WORK_FOLDER_VARIABLE names: the value as
// given, or WORK_FOLDER when it is unset (null) or empty. Not checked here:
// private_work_folder (core/work_folder.hpp) decides whether it may be used.
std::filesystem::path work_folder(const char* variable_value);
// The work folder of this process, from its environment.
std::filesystem::path work_folder();

}  // namespace quillomark::core
