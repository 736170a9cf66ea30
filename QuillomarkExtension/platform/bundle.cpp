/*
 * Loads the bundle's JSON files into the info dictionary and the string table. _readObject returns
 * nothing for a missing file. It throws std::runtime_error, prefixed with the path, for bad JSON
 * or a value that is not an object. Bundle::load treats a missing file as empty, while
 * Strings::loadFile requires the file to exist.
 */
#include "platform/bundle.hpp"

#include <stdexcept>
#include <system_error>

#include "core/paths.hpp"

namespace quillomark::platform {

namespace fs = std::filesystem;
namespace core = quillomark::core;

namespace {

std::optional<DefaultsValue> _readObject(const fs::path& file) {
  std::error_code ec;
  // An error from exists counts as a missing file rather than throwing.
  if (!fs::exists(file, ec)) return std::nullopt;
  try {
    DefaultsValue v = DefaultsValue::fromJson(core::read_file(file));
    if (!v.isDictionary()) throw std::runtime_error("not a JSON object");
    return v;
  } catch (const std::exception& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

}  // namespace

Strings Strings::loadFile(const fs::path& file) {
  auto v = _readObject(file);
  if (!v) throw std::runtime_error(file.string() + ": no such file");
  std::map<std::string, std::string, std::less<>> table;
  for (const auto& [key, text] : *v->asDictionary()) {
    auto s = text.asString();
    if (!s) throw std::runtime_error(file.string() + ": the entry " + key + " is not a text");
    table.insert_or_assign(key, *s);
  }
  return Strings(std::move(table));
}

// The comment argument is ignored. An empty default counts as no default, so localized("k", "")
// with no entry returns "k".
std::string Strings::localized(std::string_view key, std::string_view defaultText, std::string_view) const {
  if (auto it = table_.find(key); it != table_.end()) return it->second;
  if (!defaultText.empty()) return std::string(defaultText);
  return std::string(key);
}

Bundle Bundle::load(const fs::path& folder) {
  std::map<std::string, DefaultsValue, std::less<>> info;
  if (auto v = _readObject(folder / "Info.json"))
    for (const auto& [key, item] : *v->asDictionary()) info.insert_or_assign(key, item);
  Strings strings;
  std::error_code ec;
  // Checked first because loadFile throws for a missing file.
  if (fs::exists(folder / "Localizable.json", ec)) strings = Strings::loadFile(folder / "Localizable.json");
  return Bundle(std::move(strings), std::move(info));
}

std::optional<DefaultsValue> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  if (auto it = info_.find(key); it != info_.end()) return it->second;
  return std::nullopt;
}

}  // namespace quillomark::platform
