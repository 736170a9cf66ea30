/*
 * Gives the user's home folder from HOME, else the running account's password entry, else an empty
 * string.
 */
#include "core/home_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillomark::core {

std::string home_folder() {
  if (const char* home = std::getenv("HOME")) return home;
  // Reached only when HOME is unset; a HOME set to empty text is returned as it is.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

}  // namespace quillomark::core
