#pragma once
// Number texts and roundings as the documents and lines print them.
#include <string>

namespace quillomark::core {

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
