#pragma once
// Number texts read the way the documents' own tools read them: Python's
// int() and float() (blanks around, any Unicode decimal digit, single
// underscores between digits).
#include <gmpxx.h>

#include <optional>
#include <string_view>

namespace quillomark::subtitle_injector {

// Value of a Unicode decimal digit (category Nd), or -1.
int _unicode_digit_value(char32_t cp);

std::optional<mpz_class> _parse_int_text(std::string_view text);
std::optional<double> _parse_float_text(std::string_view text);

}  // namespace quillomark::subtitle_injector
