/*
 * Gives a defaults suite its typed read helpers, all built on the one virtual lookup objectForKey.
 * A missing key yields the helper's fallback, and a present value is passed to a DefaultsValue
 * accessor, which decides the result.
 */
#include "platform/shared_store.hpp"

namespace quillomark::platform {

// The ...ForKey reads go through DefaultsValue's conversion accessors. The typed... reads further
// down use the as... accessors instead.
std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->stringConversion() : std::nullopt;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->integerConversion() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->doubleConversion() : 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->boolConversion() : false;
}

// Nothing comes back both for an absent key and for a value of another kind, so a caller cannot
// tell those two cases apart.
std::optional<std::int64_t> UserDefaults::typedInteger(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asInteger() : std::nullopt;
}

std::optional<double> UserDefaults::typedDouble(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asDouble() : std::nullopt;
}

std::optional<bool> UserDefaults::typedBool(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asBool() : std::nullopt;
}

std::optional<std::string> UserDefaults::typedString(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asString() : std::nullopt;
}

}  // namespace quillomark::platform
