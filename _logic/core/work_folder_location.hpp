#pragma once
// Where the tools' shared work folder is and where a folder stands to it,
// without opening or judging the work folder: its path (WORK_FOLDER, or
// the folder WORK_FOLDER_VARIABLE names); the one walk up a folder's ".."
// chain (up_the_folders), which tells by the file system, not by a name,
// whether a folder is the work folder or lies below it, the user's
// (in_work_folder) or whoever's (under_work_folder_path); whether a path
// is spelled at or below it (names_work_folder_path); where a name stands
// on its path (on_work_folder_path); and a folder below it as messages
// name it (shown_in_work_folder). The writes of the file layer need all of
// it (what a run makes there is the user's alone, and a write there is
// judged as the work folder is), and the work folder's own checks build on
// it (core/work_folder.hpp).
#include <sys/stat.h>

#include <filesystem>
#include <functional>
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

// Calls `visit` with the folder open at `folder` (a descriptor of its own
// and its status), then with each folder up the ".." chain from it, until
// `visit` answers true or the top (the root, or a folder whose ".." cannot
// be opened) has been visited: the folders a folder lies in, told by the
// file system, not by how it was named. Whether `visit` answered true.
bool up_the_folders(int folder, const std::function<bool(int fd, const struct stat& st)>& visit);

// Whether the folder `dir` in the folder open at `at` (`at` itself when
// `dir` is empty; AT_FDCWD: the current folder) is this process's work
// folder or lies inside it, at any depth, however the run came to it (an
// output option that names a file there or in a folder below it, a link
// to it): told by the folders the one found lies in (its ".." chain), not
// by how it was named. Only a work folder that is a folder of the user's
// counts: every tool that uses another refuses it.
bool in_work_folder(int at, const std::filesystem::path& dir);

// Whether the folder open at `folder` is whatever folder lies at the work
// folder's path, or lies inside it at any depth (its ".." chain), whoever
// owns it: a write there is held to the work folder's rules, and refused
// as the work folder is when no tool may use it.
bool under_work_folder_path(int folder);

// Whether the path `path` (from the working folder, when relative) names
// the work folder's path or a path below it, as spelled once normalized
// (core/paths.hpp); a path that goes up ("..") below the work folder's
// spelling is told by the folders a lookup reaches instead
// (under_work_folder_path).
bool names_work_folder_path(const std::filesystem::path& path);

// Where `name` in the folder open at `at` stands on the path of this
// process's work folder, told by the folder its path leads to above each
// name: the work folder's own last name (a folder made there is the work
// folder, whichever tool makes it first), the name of a folder above it,
// or neither.
enum class OnWorkFolderPath { no, work_folder, above };
OnWorkFolderPath on_work_folder_path(int at, std::string_view name);

// The folder open at `folder`, the work folder or one below it, for
// messages: the work folder as its variable names it, then the names of
// the folders between (found in its ".." chain, so the same with or
// without /proc). Where a folder on the way cannot be read, the name /proc
// gives, else "?".
std::filesystem::path shown_in_work_folder(int folder);

}  // namespace quillomark::core
