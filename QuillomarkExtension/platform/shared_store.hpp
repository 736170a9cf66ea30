#pragma once
// The shared defaults and the App Group container: what the panel and the
// helper application share outside of notifications.
//
// A suite is opened afresh for each operation (openSuite); nullptr means the
// suite cannot be opened, and then readers give their defaults and writers
// do nothing. Every operation is safe on any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults_value.hpp"

namespace quillomark::platform {

// One opened suite of shared defaults.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;

  virtual std::optional<DefaultsValue> objectForKey(std::string_view key) const = 0;
  virtual void setObject(std::string_view key, const DefaultsValue& value) = 0;
  virtual void removeObjectForKey(std::string_view key) = 0;

  // The store's conversions: 0, 0.0, false or nothing for an absent key.
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;

  // Exact reads: nothing unless the key holds a value of that kind.
  std::optional<std::int64_t> typedInteger(std::string_view key) const;
  std::optional<double> typedDouble(std::string_view key) const;
  std::optional<bool> typedBool(std::string_view key) const;
  std::optional<std::string> typedString(std::string_view key) const;

  void setInteger(std::string_view key, std::int64_t v) { setObject(key, DefaultsValue(v)); }
  void setDouble(std::string_view key, double v) { setObject(key, DefaultsValue(v)); }
  void setBool(std::string_view key, bool v) { setObject(key, DefaultsValue(v)); }
  void setString(std::string_view key, std::string_view v) { setObject(key, DefaultsValue(v)); }
};

class SharedStore {
 public:
  virtual ~SharedStore() = default;
  // The defaults suite of that name (the panel always names its App Group);
  // nullptr when it cannot be opened.
  virtual std::shared_ptr<UserDefaults> openSuite(std::string_view suiteName) = 0;
  // The App Group's container folder, or nothing when there is none.
  virtual std::optional<std::filesystem::path> containerURL(std::string_view groupID) = 0;
};

}  // namespace quillomark::platform
