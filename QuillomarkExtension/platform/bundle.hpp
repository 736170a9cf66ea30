#pragma once
// The extension's bundle: its information dictionary (Info.json) and its
// string table (Localizable.json, a JSON object of key -> text).
//
// A text is looked up by key: the table's entry when it has one, else the
// default text the program gives, else the key itself.
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults_value.hpp"

namespace quillomark::platform {

class Strings {
 public:
  Strings() = default;
  explicit Strings(std::map<std::string, std::string, std::less<>> table) : table_(std::move(table)) {}
  Strings(std::initializer_list<std::pair<const std::string, std::string>> entries) : table_(entries) {}
  // Throws std::runtime_error for a file that is not a JSON object of texts.
  static Strings loadFile(const std::filesystem::path& file);

  // The comment is for translators only.
  std::string localized(std::string_view key, std::string_view defaultText = "",
                        std::string_view comment = "") const;
  bool hasEntry(std::string_view key) const { return table_.find(key) != table_.end(); }

 private:
  std::map<std::string, std::string, std::less<>> table_;
};

class Bundle {
 public:
  Bundle() = default;
  Bundle(Strings strings, std::map<std::string, DefaultsValue, std::less<>> info)
      : strings_(std::move(strings)), info_(std::move(info)) {}
  // Reads <folder>/Info.json and <folder>/Localizable.json; a missing file
  // is an empty dictionary or table, a malformed one throws
  // std::runtime_error.
  static Bundle load(const std::filesystem::path& folder);

  const Strings& strings() const { return strings_; }
  std::optional<DefaultsValue> objectForInfoDictionaryKey(std::string_view key) const;
  std::string localizedString(std::string_view key, std::string_view defaultText = "",
                              std::string_view comment = "") const {
    return strings_.localized(key, defaultText, comment);
  }

 private:
  Strings strings_;
  std::map<std::string, DefaultsValue, std::less<>> info_;
};

}  // namespace quillomark::platform
