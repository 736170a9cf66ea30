#pragma once
// The shared store on this machine: a folder per App Group under a root
// (by default <user data folder>/quillomark/group-containers), owner-only,
// and in it one JSON document per defaults suite
// (Library/Preferences/<suite>.json). Every write locks the suite across
// processes, re-reads it, changes the one key and replaces the document
// atomically, so the helper's process and the panel's never lose each
// other's keys and a reader never sees half a document.
#include <filesystem>
#include <memory>

#include "platform/shared_store.hpp"

namespace quillomark::platform {

class FileSharedStore : public SharedStore {
 public:
  explicit FileSharedStore(std::filesystem::path root);
  // <userDataFolder()>/quillomark/group-containers
  static std::filesystem::path defaultRoot();

  std::shared_ptr<UserDefaults> openSuite(std::string_view suiteName) override;
  std::optional<std::filesystem::path> containerURL(std::string_view groupID) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// True for names usable as one folder or file name: not empty, no '/', no
// NUL, not "." or "..", at most 200 bytes.
bool isSafeStoreName(std::string_view name);

}  // namespace quillomark::platform
