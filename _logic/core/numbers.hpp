#pragma once
// Number text, both ways: the forms the documents and command lines spell
// numbers in (read the way Python's int(), float() and Fraction() read
// them), and the forms the documents and lines print (Python's repr and
// fixed-point text, rounding on the exact binary value).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/rational.hpp"

namespace quillomark::core {

// --- Reading ------------------------------------------------------------
// Common to the three readers: white space around the text is ignored (the
// set Python's str.strip() removes), any Unicode decimal digit counts by its
// value, and a single underscore may stand between two digits.

// Value of a Unicode decimal digit (category Nd), or -1.
int unicode_digit_value(char32_t cp);

// An optional sign and decimal digits (Python's int()); the exact integer.
std::optional<Rational> parse_int_text(std::string_view text);

// Python's float(): an optional sign, then digits with an optional fraction
// and exponent ("1.5", ".5", "5.", "1e-3"), or "nan", "inf", "infinity" in
// any case. Correctly rounded; a value beyond the double range is +-inf.
std::optional<double> parse_float_text(std::string_view text);

// The decimal forms of parse_float_text kept exact, as Python's Fraction()
// reads them (no nan or inf); "1.5" is 3/2, "1e-3" is 1/1000. An exponent
// beyond +-100000 is refused: no number of ours is that large or small.
std::optional<Rational> parse_exact_decimal(std::string_view text);

// A number at the very start of `text`, as the C++ library's from_chars
// reads it: an optional '-', then digits with an optional fraction and
// exponent, or "inf", "infinity", "nan" in any case (no blanks, no '+').
// `length` is how many characters it took; nothing when no number starts
// there or its value lies beyond the type's range. The panel's readers
// build their forms on it ("{1267, 792}", a typed field, "1440x900").
template <typename T>
struct LeadingNumber {
  T value;
  std::size_t length;
};
std::optional<LeadingNumber<double>> parse_leading_float(std::string_view text);
std::optional<LeadingNumber<std::int64_t>> parse_leading_int(std::string_view text);

// --- Finite numbers -------------------------------------------------------

// A number that must be finite (an option, a time read from a document, a
// value about to be written) is NaN or infinite.
struct NonFiniteNumber : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// x itself when finite; otherwise NonFiniteNumber "<what> must be a finite
// number (got nan)".
double require_finite(double x, std::string_view what);

// --- Printing -------------------------------------------------------------

// Shortest decimal text that reads back as the same double, always with a
// fraction ("30.0"), exponent form below 1e-4 and from 1e16 ("1e-05",
// "1e+16"); "nan", "inf", "-inf" for the special values.
std::string format_float(double x);

// Fixed-point text with `decimals` digits, correctly rounded (ties to even)
// from the exact binary value: format_fixed(2.675, 2) == "2.67".
std::string format_fixed(double x, int decimals);

// Nearest value with `decimals` decimals of the exact binary value, exact
// halves to the even digit; negative `decimals` rounds to tens, hundreds...
// Special values pass through unchanged.
double round_to(double x, int decimals);

// Whole-number rounding, ties to even (std::nearbyint under the default mode).
double round_half_even(double x);

}  // namespace quillomark::core
