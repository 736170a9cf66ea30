/*
 * Implements DefaultsValue, a variant holding a bool, 64-bit integer, double, string, array or
 * dictionary. Typed accessors succeed only on matching or exactly convertible content, while the
 * lenient conversions always return a value, reading strings as their leading integer or number
 * and clamping on overflow. Values round-trip through JSON: toJson writes one line, and fromJson
 * throws std::invalid_argument on syntax errors, null and non-finite numbers. Dictionaries keep
 * their entries as a list of key and value pairs.
 */
#include "platform/defaults_value.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::platform {

namespace core = quillomark::core;

namespace {

// 2^63 as a double, the first value past the int64 range, so upper checks against it use a strict
// comparison.
constexpr double TWO_63 = 9223372036854775808.0;

bool _isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The leading integer of a text, as the platform's integerValue reads it:
// blanks, an optional sign, digits; anything after them is ignored; out of
// range clamps.
std::int64_t _leadingInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && _isSpace(s[i])) ++i;
  bool negative = false;
  // Only one sign is read: "--5" stops at the second sign and gives 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int d = s[i] - '0';
    if (!overflow) {
      // Tests before multiplying whether v * 10 + d would pass INT64_MAX; after that, digits are
      // still consumed but ignored. Negatives clamp to INT64_MIN, so "-9223372036854775808" also
      // gives the minimum.
      if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) overflow = true;
      else v = v * 10 + d;
    }
  }
  if (overflow) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  // With no digits v stays 0, so "abc" and "-" give 0.
  return negative ? -v : v;
}

// The leading number of a text (doubleValue): blanks, then the longest
// decimal number; 0 when there is none.
double _leadingDouble(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && _isSpace(s[i])) ++i;
  // A '+' is dropped before parse_leading_float sees the text; a '-' is passed through to it.
  if (i < s.size() && s[i] == '+') ++i;
  const auto n = core::parse_leading_float(s.substr(i));
  // No number, or an infinite or NaN result, gives 0.
  if (!n || !std::isfinite(n->value)) return 0;
  return n->value;
}

std::string _lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

core::Json _toJson(const DefaultsValue& v) {
  // asBool is consulted only when isBool() holds, since asBool alone would turn the numbers 0 and
  // 1 into booleans.
  if (auto b = v.isBool() ? v.asBool() : std::nullopt) return *b;
  if (v.isInteger()) return *v.asInteger();
  if (v.isReal()) return *v.asDouble();
  if (v.isString()) return *v.asString();
  if (const auto* a = v.asArray()) {
    core::Json out = core::Json::array();
    for (const auto& item : *a) out.push_back(_toJson(item));
    return out;
  }
  // Anything else is written as an object; a later duplicate key replaces an earlier one.
  core::Json out = core::Json::object();
  for (const auto& [key, item] : *v.asDictionary()) out[key] = _toJson(item);
  return out;
}

DefaultsValue _fromJson(const core::Json& j) {
  switch (j.type()) {
    case core::Json::value_t::boolean: return DefaultsValue(j.get<bool>());
    case core::Json::value_t::number_integer: return DefaultsValue(j.get<std::int64_t>());
    case core::Json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      // Unsigned numbers above INT64_MAX become doubles and can lose precision: 2^64 - 1 is stored
      // as 2^64.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return DefaultsValue(static_cast<std::int64_t>(u));
      return DefaultsValue(static_cast<double>(u));
    }
    case core::Json::value_t::number_float: {
      const double d = j.get<double>();
      if (!std::isfinite(d)) throw std::invalid_argument("not a finite number");
      return DefaultsValue(d);
    }
    case core::Json::value_t::string: return DefaultsValue(j.get<std::string>());
    case core::Json::value_t::array: {
      DefaultsValue::Array a;
      for (const auto& item : j) a.push_back(_fromJson(item));
      return DefaultsValue(std::move(a));
    }
    case core::Json::value_t::object: {
      DefaultsValue::Dictionary d;
      for (const auto& [key, item] : j.items()) d.emplace_back(key, _fromJson(item));
      return DefaultsValue::dictionary(std::move(d));
    }
    // Every other JSON type, null included, throws.
    default: throw std::invalid_argument("a defaults value cannot be null");
  }
}

}  // namespace

DefaultsValue DefaultsValue::dictionary(Dictionary d) {
  DefaultsValue v;
  v.v_ = DictBox{std::move(d)};
  return v;
}

std::optional<bool> DefaultsValue::asBool() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  // Besides a stored bool, only the numbers 0 and 1 convert; 2 or any string gives nullopt.
  if (auto d = asDouble()) {
    if (*d == 0) return false;
    if (*d == 1) return true;
  }
  return std::nullopt;
}

std::optional<std::int64_t> DefaultsValue::asInteger() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (const double* d = std::get_if<double>(&v_)) {
    // Only whole doubles in [-2^63, 2^63) convert: 3.0 gives 3, while 3.5 and 2^63 give nullopt.
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -TWO_63 && *d < TWO_63)
      return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<double> DefaultsValue::asDouble() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (const double* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

std::optional<std::string> DefaultsValue::asString() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  return std::nullopt;
}

const DefaultsValue::Array* DefaultsValue::asArray() const { return std::get_if<Array>(&v_); }

const DefaultsValue::Dictionary* DefaultsValue::asDictionary() const {
  if (const auto* d = std::get_if<DictBox>(&v_)) return &d->items;
  return nullptr;
}

std::optional<std::string> DefaultsValue::stringConversion() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  if (const bool* b = std::get_if<bool>(&v_)) return std::string(*b ? "1" : "0");
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&v_)) {
    // Whole doubles under 1e15 in magnitude print without a fraction (3.0 gives "3"); other
    // doubles use std::to_chars' shortest round-trip form. Arrays and dictionaries give nullopt.
    if (std::trunc(*d) == *d && std::fabs(*d) < 1e15) return std::to_string(static_cast<std::int64_t>(*d));
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, res.ptr);
  }
  return std::nullopt;
}

std::int64_t DefaultsValue::integerConversion() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (const double* d = std::get_if<double>(&v_)) {
    if (!std::isfinite(*d)) return 0;
    // Doubles clamp to the int64 limits and otherwise truncate toward zero (-2.7 gives -2); NaN
    // and infinity give 0.
    if (*d >= TWO_63) return std::numeric_limits<std::int64_t>::max();
    if (*d < -TWO_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*d);
  }
  // Arrays and dictionaries give 0.
  if (const auto* s = std::get_if<std::string>(&v_)) return _leadingInteger(*s);
  return 0;
}

double DefaultsValue::doubleConversion() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (auto d = asDouble()) return *d;
  if (const auto* s = std::get_if<std::string>(&v_)) return _leadingDouble(*s);
  return 0;
}

bool DefaultsValue::boolConversion() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  if (auto d = asDouble()) return *d != 0;
  if (const auto* s = std::get_if<std::string>(&v_)) {
    // yes, true, no and false match in any ASCII case after core::strip; otherwise the leading
    // integer decides, so "2" is true while "0.9" and "" are false.
    const std::string t = _lower(core::strip(*s));
    if (t == "yes" || t == "true") return true;
    if (t == "no" || t == "false") return false;
    return _leadingInteger(*s) != 0;
  }
  // Arrays and dictionaries are false.
  return false;
}

std::string DefaultsValue::toJson() const {
  return core::dump_json(_toJson(*this), {.style = core::JsonStyle::one_line});
}

DefaultsValue DefaultsValue::fromJson(std::string_view text) {
  core::Json j;
  try {
    j = core::parse_json(text);
  } catch (const core::JsonReadError& e) {
    // Syntax errors are rethrown as std::invalid_argument, the same type _fromJson throws for bad
    // values, so callers catch one type.
    throw std::invalid_argument(e.what());
  }
  return _fromJson(j);
}

// The stored variants must match in type and content, so integer 1 and double 1.0 differ.
bool DefaultsValue::operator==(const DefaultsValue& other) const { return v_ == other.v_; }

}  // namespace quillomark::platform
