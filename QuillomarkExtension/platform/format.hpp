#pragma once
// Texts filled the way the platform's format strings are (String(format:)):
// %@ an object's text, %d %i %u %x integers, %f %e %g reals with flags,
// width and precision, %% a percent sign, and positional arguments %1$@,
// %2$d. A missing argument prints nothing; an argument of another kind is
// converted (an integer for %f, a number for %@).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace quillomark::platform {

class FormatArg {
 public:
  FormatArg(int v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(const char* v) : v_(std::string(v)) {}
  FormatArg(std::string v) : v_(std::move(v)) {}
  FormatArg(std::string_view v) : v_(std::string(v)) {}

  std::int64_t asInteger() const;
  double asDouble() const;
  std::string asText() const;  // %@: texts as they are, numbers as their shortest text

 private:
  std::variant<std::int64_t, double, std::string> v_;
};

std::string formatString(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace quillomark::platform
