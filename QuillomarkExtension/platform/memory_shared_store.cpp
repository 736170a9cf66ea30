/*
 * An in-memory shared store. Every suite handle opened from one store shares a single State of
 * nested key maps behind one mutex, so a write through one handle shows up in the others and in
 * snapshot. Tests can make openSuite fail and can set the folder that containerURL returns.
 */
#include "platform/memory_shared_store.hpp"

namespace quillomark::platform {

struct MemorySharedStore::State {
  mutable std::mutex mutex;
  bool available = true;
  std::optional<std::filesystem::path> container;
  // Maps suite name to key to value; std::less<> lets string_view keys be looked up without
  // building a string.
  std::map<std::string, std::map<std::string, DefaultsValue, std::less<>>, std::less<>> suites;
};

MemorySharedStore::MemorySharedStore() : state_(std::make_shared<State>()) {}

namespace {

class MemoryDefaults : public UserDefaults {
 public:
  // The handle holds the State by shared_ptr, so it stays usable after the store itself is gone.
  MemoryDefaults(std::shared_ptr<MemorySharedStore::State> state, std::string suite)
      : state_(std::move(state)), suite_(std::move(suite)) {}

  std::optional<DefaultsValue> objectForKey(std::string_view key) const override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // operator[] creates an empty entry for a suite never written, even on a read or a removal.
    auto& keys = state_->suites[suite_];
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }

  void setObject(std::string_view key, const DefaultsValue& value) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->suites[suite_].insert_or_assign(std::string(key), value);
  }

  void removeObjectForKey(std::string_view key) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& keys = state_->suites[suite_];
    auto it = keys.find(key);
    if (it != keys.end()) keys.erase(it);
  }

 private:
  std::shared_ptr<MemorySharedStore::State> state_;
  std::string suite_;
};

}  // namespace

std::shared_ptr<UserDefaults> MemorySharedStore::openSuite(std::string_view suiteName) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // While suites are unavailable no handle is made; handles opened earlier keep working, because
  // they never check the flag.
  if (!state_->available) return nullptr;
  return std::make_shared<MemoryDefaults>(state_, std::string(suiteName));
}

// The group name is ignored, so every call returns the same folder.
std::optional<std::filesystem::path> MemorySharedStore::containerURL(std::string_view) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->container;
}

void MemorySharedStore::setSuitesAvailable(bool available) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->available = available;
}

void MemorySharedStore::setContainer(std::optional<std::filesystem::path> folder) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->container = std::move(folder);
}

// Returns a copy that can be inspected without the lock. An unknown suite gives an empty map and,
// unlike the handle reads, adds no entry.
std::map<std::string, DefaultsValue> MemorySharedStore::snapshot(std::string_view suiteName) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::map<std::string, DefaultsValue> out;
  auto it = state_->suites.find(suiteName);
  if (it != state_->suites.end())
    for (const auto& [k, v] : it->second) out.emplace(k, v);
  return out;
}

}  // namespace quillomark::platform
