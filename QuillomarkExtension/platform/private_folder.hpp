#pragma once
// Folders only this user may enter: the App Group containers and the
// notification sockets live in them, so what another account could plant or
// read there never reaches the panel.
#include <filesystem>
#include <string>

namespace quillomark::platform {

// Creates `dir` (and missing parents, owner-only) or checks the one that is
// there. Refused with std::runtime_error when it is a link, not a folder,
// another user's, or writable by group or others; a folder of ours that is
// merely readable by others is narrowed to owner-only.
void ensurePrivateFolder(const std::filesystem::path& dir);

// The same checks without creating or changing anything; the reason when
// the folder is not safe, empty when it is.
std::string privateFolderProblem(const std::filesystem::path& dir);

// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path userDataFolder();
// A per-user folder for live sockets: $XDG_RUNTIME_DIR, else
// runtimeFolderUnder("/tmp").
std::filesystem::path userRuntimeFolder();
// <base>/quillomark-run-<uid>, made owner-only or checked as
// ensurePrivateFolder does: in a folder every account may write to, another
// account could have made it first (or a link in its place) to see or
// plant the sockets and the application registry inside. Throws
// std::runtime_error when it is refused.
std::filesystem::path runtimeFolderUnder(const std::filesystem::path& base);

}  // namespace quillomark::platform
