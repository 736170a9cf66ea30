// What each mode means for the offset of a connected item.
#include <cmath>

#include "boundary_rules/boundary_rules.hpp"

namespace quillomark::boundary_rules {

using core::floor;
using core::is_multiple_of;
using core::round_half_even;

Rational common(const Rational& a, const Rational& b) { return core::lcm(a, b); }

Rational nominal_rate(const Rational& frame_duration) { return round_half_even(Rational(1) / frame_duration); }

Rational conform_step_frames(const Rational& src, const Rational& seq) {
  // Nominal rates (1001/30000 -> 30), then source frames per sequence frame,
  // divided in floating point and rounded half to even.
  const double q = (nominal_rate(src) / nominal_rate(seq)).to_double();
  const double k = std::nearbyint(q);
  return k <= 1 ? Rational(1) : Rational::from_double(k);
}

std::optional<Rational> offset_grid(const Rational& seq, const Rational& src, bool active) {
  auto m = mode(seq, src, active);
  if (!m) return std::nullopt;
  if (*m != SOURCE) return seq;
  return conform_step_frames(src, seq) * src;
}

std::optional<bool> valid_offset(const Rational& value, const Rational& start,
                                 const Rational& parent_offset, const Rational& seq,
                                 const Rational& src, bool active) {
  auto m = mode(seq, src, active);
  if (!m) return std::nullopt;
  Rational grid = *offset_grid(seq, src, active);
  if (*m == SOURCE) return is_multiple_of(value, grid) && is_multiple_of(value - start, grid);
  if (*m == H5) return is_multiple_of(value, seq) && is_multiple_of(value - start, seq);
  return is_multiple_of(parent_offset + value - start, seq);
}

std::optional<Rational> snap_offset(const Rational& value, const Rational& start,
                                    const Rational& parent_offset, const Rational& seq,
                                    const Rational& src, bool active) {
  auto m = mode(seq, src, active);
  if (!m) return std::nullopt;
  Rational grid = *offset_grid(seq, src, active);
  Rational origin = *m == LANDING ? start - parent_offset : Rational(0);
  Rational r = origin + floor((value - origin) / grid) * grid;
  // One step only: a start that lies between lattice points can still leave
  // the result below it, and the callers rely on the single step.
  if (r < start) r += grid;
  return r;
}

}  // namespace quillomark::boundary_rules
