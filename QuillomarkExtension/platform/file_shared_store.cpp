/*
 * Keeps defaults suites as JSON documents in owner-only folders under a root and serves them as
 * UserDefaults. openSuite builds the folder chain for a suite and hands out a FileDefaults that
 * shares the store's State. Reads parse the file afresh each time without a lock; writes go
 * through State::modify, which takes a process mutex and an exclusive flock on a sibling .lock
 * file, re-reads the document, applies one change and replaces the file atomically. Values are
 * cleaned by _storable first, and failures along the way are swallowed, never reported.
 */
#include "platform/file_shared_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/private_folder.hpp"

namespace quillomark::platform {

namespace fs = std::filesystem;
namespace core = quillomark::core;

// Example: "group.x" passes; "a/b", "..", an empty name or one of 201 bytes fails.
bool isSafeStoreName(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

namespace {

using Document = std::map<std::string, DefaultsValue, std::less<>>;

// Values as the document holds them; a document that is not a JSON object
// reads as empty (the store never reports a failure).
Document _parseDoc(const std::string& text) {
  Document doc;
  try {
    DefaultsValue v = DefaultsValue::fromJson(text);
    // Only a top-level object gives keys; any other JSON value, or text fromJson rejects, gives an
    // empty document.
    if (const auto* d = v.asDictionary())
      for (const auto& [k, item] : *d) doc.insert_or_assign(k, item);
  } catch (const std::exception&) {
  }
  return doc;
}

std::string _renderDoc(const Document& doc) {
  DefaultsValue::Dictionary d;
  d.reserve(doc.size());
  // Keys come out in the map's sorted order, not in the order they were set.
  for (const auto& [k, v] : doc) d.emplace_back(k, v);
  return DefaultsValue::dictionary(std::move(d)).toJson();
}

// Texts are kept as valid UTF-8 (a bad byte becomes U+FFFD), numbers finite:
// the document must stay readable JSON.
std::optional<DefaultsValue> _storable(const DefaultsValue& v) {
  // A non-finite number anywhere, even deep inside a list or dictionary, makes the whole value
  // unstorable, so setObject writes nothing.
  if (v.isReal() && !std::isfinite(*v.asDouble())) return std::nullopt;
  if (v.isString()) return DefaultsValue(core::to_utf8(core::to_u32(*v.asString())));
  if (const auto* a = v.asArray()) {
    DefaultsValue::Array out;
    for (const auto& item : *a) {
      auto s = _storable(item);
      if (!s) return std::nullopt;
      out.push_back(*s);
    }
    return DefaultsValue(std::move(out));
  }
  if (const auto* d = v.asDictionary()) {
    DefaultsValue::Dictionary out;
    for (const auto& [k, item] : *d) {
      auto s = _storable(item);
      if (!s) return std::nullopt;
      out.emplace_back(core::to_utf8(core::to_u32(k)), *s);
    }
    return DefaultsValue::dictionary(std::move(out));
  }
  return v;
}

}  // namespace

struct FileSharedStore::State {
  fs::path root;

  // Nothing for an unsafe name or a folder that cannot be made; the root and group folders are
  // ensured again on every call.
  std::optional<fs::path> container(std::string_view group) {
    if (!isSafeStoreName(group)) return std::nullopt;
    try {
      ensurePrivateFolder(root);
      fs::path dir = root / std::string(group);
      ensurePrivateFolder(dir);
      return dir;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  std::optional<fs::path> suiteFile(std::string_view suite) {
    auto dir = container(suite);
    if (!dir) return std::nullopt;
    try {
      ensurePrivateFolder(*dir / "Library");
      ensurePrivateFolder(*dir / "Library" / "Preferences");
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // Example: suite "s" under root R gives R/s/Library/Preferences/s.json.
    return *dir / "Library" / "Preferences" / (std::string(suite) + ".json");
  }

  // The document as it is on disk now. Read afresh every time: documents
  // are small, and a cache keyed on file stamps could miss a rewrite that
  // reuses the inode within one clock tick.
  Document read(const fs::path& file) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link, a folder or a missing file reads as an
    // empty document.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    try {
      return _parseDoc(core::read_file(file));
    } catch (const std::exception&) {
      return {};
    }
  }

  // Changes one key under the suite's lock, across threads and processes.
  template <class Change>
  void modify(const fs::path& file, Change change) {
    // The mutex orders this process's threads, flock orders processes; the separate lock file is
    // locked because the document itself is replaced on each write.
    std::lock_guard<std::mutex> process_lock(write_mutex);
    const fs::path lock_path = file.string() + ".lock";
    // O_NOFOLLOW refuses a symbolic link at the lock path; if the lock file cannot be opened the
    // change is dropped without notice.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // Retries only when a signal interrupts the wait; any other error drops the change.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd);
        return;
      }
    }
    // Re-read under the lock, so keys another process wrote meanwhile are kept.
    Document doc = read(file);
    // A change that returns false, such as removing an absent key, leaves the file untouched.
    if (change(doc)) {
      try {
        core::write_file_atomic(file, _renderDoc(doc));
        ::chmod(file.c_str(), 0600);
      } catch (const std::exception&) {
      }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }

  std::mutex write_mutex;  // one writer of this process at a time
};

namespace {

class FileDefaults : public UserDefaults {
 public:
  FileDefaults(std::shared_ptr<FileSharedStore::State> state, fs::path file)
      : state_(std::move(state)), file_(std::move(file)) {}

  std::optional<DefaultsValue> objectForKey(std::string_view key) const override {
    // No lock on reads: since writes replace the file atomically, a reader gets the old or the new
    // document whole.
    Document doc = state_->read(file_);
    auto it = doc.find(key);
    if (it == doc.end()) return std::nullopt;
    return it->second;
  }

  void setObject(std::string_view key, const DefaultsValue& value) override {
    // An unstorable value is dropped silently and any old value stays.
    auto storable = _storable(value);
    if (!storable) return;
    // The key gets the same UTF-8 cleaning as texts; removeObjectForKey looks its key up as given.
    const std::string k = core::to_utf8(core::to_u32(key));
    state_->modify(file_, [&](Document& doc) {
      doc.insert_or_assign(k, *storable);
      return true;
    });
  }

  void removeObjectForKey(std::string_view key) override {
    state_->modify(file_, [&](Document& doc) {
      auto it = doc.find(key);
      if (it == doc.end()) return false;
      doc.erase(it);
      return true;
    });
  }

 private:
  std::shared_ptr<FileSharedStore::State> state_;
  fs::path file_;
};

}  // namespace

// No folders are made here; openSuite and containerURL make them on first use.
FileSharedStore::FileSharedStore(fs::path root) : state_(std::make_shared<State>()) {
  state_->root = std::move(root);
}

fs::path FileSharedStore::defaultRoot() { return userDataFolder() / "quillomark" / "group-containers"; }

// nullptr when the suite name is unsafe or its folders cannot be made.
std::shared_ptr<UserDefaults> FileSharedStore::openSuite(std::string_view suiteName) {
  auto file = state_->suiteFile(suiteName);
  if (!file) return nullptr;
  return std::make_shared<FileDefaults>(state_, *file);
}

std::optional<fs::path> FileSharedStore::containerURL(std::string_view groupID) {
  return state_->container(groupID);
}

}  // namespace quillomark::platform
