// What each mode means for the offset of a connected item.
#include <cmath>

#include "boundary_rules/boundary_rules.hpp"

namespace quillomark::boundary_rules {

using core::floor;
using core::is_multiple_of;
using core::round_half_even;

Rational common(const Rational& a, const Rational& b) { return core::lcm(a, b); }

std::optional<Rational> offset_grid(const Rational& seq, const Rational& src, bool active) {
  auto m = mode(seq, src, active);
  if (!m) return std::nullopt;
  if (*m != SOURCE) return seq;
  // Nominal rates (1001/30000 -> 30), then source frames per sequence frame,
  // divided in floating point and rounded half to even: 0.5 gives 0, which
  // is then raised to one frame.
  const Rational n_src = round_half_even(Rational(1) / src);
  const Rational n_seq = round_half_even(Rational(1) / seq);
  double q = (n_src / n_seq).to_double();
  double k = std::nearbyint(q);
  if (k <= 1) k = 1;
  return Rational(static_cast<long>(k)) * src;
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
