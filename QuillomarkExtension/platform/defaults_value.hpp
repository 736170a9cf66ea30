#pragma once
// One value of the shared defaults: a flag, an integer, a real number, a
// text, a list or a dictionary, as the platform's property lists hold them.
// Two kinds of reading exist, and the panel uses both:
//  - exact reads (as?): only a value of the asked kind counts; a whole real
//    counts as an integer and 0 or 1 as a flag, as the platform's bridging
//    does;
//  - the store's conversions (stringForKey:, integerForKey:, ...), which turn
//    texts and numbers into the asked kind where the platform can.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillomark::platform {

class DefaultsValue {
 public:
  using Array = std::vector<DefaultsValue>;
  // Keys in the order they were given; a key appears once.
  using Dictionary = std::vector<std::pair<std::string, DefaultsValue>>;

  DefaultsValue() : v_(false) {}
  DefaultsValue(bool b) : v_(b) {}
  DefaultsValue(int i) : v_(static_cast<std::int64_t>(i)) {}
  DefaultsValue(long i) : v_(static_cast<std::int64_t>(i)) {}
  DefaultsValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
  DefaultsValue(double d) : v_(d) {}
  DefaultsValue(std::string s) : v_(std::move(s)) {}
  DefaultsValue(std::string_view s) : v_(std::string(s)) {}
  DefaultsValue(const char* s) : v_(std::string(s)) {}
  DefaultsValue(Array a) : v_(std::move(a)) {}
  static DefaultsValue dictionary(Dictionary d);

  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isArray() const { return std::holds_alternative<Array>(v_); }
  bool isDictionary() const { return std::holds_alternative<DictBox>(v_); }

  // Exact reads.
  std::optional<bool> asBool() const;            // a flag, or a number that is exactly 0 or 1
  std::optional<std::int64_t> asInteger() const; // a number holding a whole value in range
  std::optional<double> asDouble() const;        // any number
  std::optional<std::string> asString() const;   // a text only
  const Array* asArray() const;
  const Dictionary* asDictionary() const;

  // The store's conversions.
  std::optional<std::string> stringConversion() const;  // texts; numbers as their text
  std::int64_t integerConversion() const;  // numbers truncated; texts by their leading integer; else 0
  double doubleConversion() const;         // numbers; texts by their leading number; else 0
  bool boolConversion() const;             // numbers != 0; "yes"/"true"/"no"/"false", else a text's integer != 0

  // One-line JSON text ("true", "12", "0.5", "\"text\"", lists, objects).
  std::string toJson() const;
  // Reads JSON text; throws std::invalid_argument for text that is not JSON
  // or holds a null or a non-finite number.
  static DefaultsValue fromJson(std::string_view text);

  bool operator==(const DefaultsValue& other) const;

 private:
  struct DictBox {
    Dictionary items;
    bool operator==(const DictBox&) const = default;
  };
  std::variant<bool, std::int64_t, double, std::string, Array, DictBox> v_;
};

}  // namespace quillomark::platform
