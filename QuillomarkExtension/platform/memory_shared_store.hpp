#pragma once
// The deterministic shared store for tests: suites in memory, shared by
// every suite handle of one store, a container folder the test chooses, and
// a switch that makes the suite or the container unavailable.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shared_store.hpp"

namespace quillomark::platform {

class MemorySharedStore : public SharedStore {
 public:
  MemorySharedStore();

  std::shared_ptr<UserDefaults> openSuite(std::string_view suiteName) override;
  std::optional<std::filesystem::path> containerURL(std::string_view groupID) override;

  // false: openSuite gives nullptr (the values stay for when it is back).
  void setSuitesAvailable(bool available);
  // The folder containerURL gives for every group; nothing: no container.
  void setContainer(std::optional<std::filesystem::path> folder);

  // Every key of a suite with its value, for tests that compare whole stores.
  std::map<std::string, DefaultsValue> snapshot(std::string_view suiteName) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quillomark::platform
