#include "platform/layout_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quillomark::platform {

namespace {

// Reduced costs below this count as zero: weights reach 1e9 and each pivot
// adds a little rounding, while the weakest weight is about 1.
constexpr double COST_TOLERANCE = 1e-4;
constexpr double PIVOT_TOLERANCE = 1e-9;

using Tableau = std::vector<std::vector<double>>;

// The column to enter the basis: the most negative reduced cost (Dantzig's
// rule) or, with `bland`, the first negative one; n when none is.
size_t _enteringColumn(const std::vector<double>& reduced, size_t n, bool bland) {
  size_t enter = n;
  double best = -COST_TOLERANCE;
  for (size_t j = 0; j < n; ++j)
    if (reduced[j] < best) {
      enter = j;
      if (bland) break;
      best = reduced[j];
    }
  return enter;
}

// The row to leave by the ratio test (ties to the lower basic column); m
// when the column is unbounded.
size_t _leavingRow(const Tableau& t, const std::vector<size_t>& basis, size_t enter, size_t n) {
  const size_t m = t.size();
  size_t leave = m;
  double ratio = 0;
  for (size_t i = 0; i < m; ++i) {
    if (t[i][enter] <= PIVOT_TOLERANCE) continue;
    const double q = t[i][n] / t[i][enter];
    if (leave == m || q < ratio - 1e-12 || (std::fabs(q - ratio) <= 1e-12 && basis[i] < basis[leave])) {
      leave = i;
      ratio = q;
    }
  }
  return leave;
}

// Reduced costs of the starting basis (an identity in the tableau).
std::vector<double> _startingReducedCosts(const std::vector<double>& cost, const Tableau& t,
                                          const std::vector<size_t>& basis, size_t n) {
  std::vector<double> reduced(cost);
  for (size_t i = 0; i < t.size(); ++i)
    if (const double cb = cost[basis[i]]; cb != 0)
      for (size_t j = 0; j < n; ++j) reduced[j] -= cb * t[i][j];
  return reduced;
}

void _pivot(Tableau& t, std::vector<double>& reduced, std::vector<size_t>& basis, size_t leave, size_t enter,
            size_t n) {
  auto& pivotRow = t[leave];
  const double p = pivotRow[enter];
  for (double& v : pivotRow) v /= p;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == leave) continue;
    const double f = t[i][enter];
    if (f == 0) continue;
    for (size_t j = 0; j <= n; ++j) t[i][j] -= f * pivotRow[j];
  }
  const double f = reduced[enter];
  for (size_t j = 0; j < n; ++j) reduced[j] -= f * pivotRow[j];
  basis[leave] = enter;
}

}  // namespace

double weightOfPriority(float priority) {
  if (priority >= 1000) return 1e9;
  return std::pow(10.0, std::max(0.0f, priority) / 125.0);
}

int LinearLayoutProblem::addVariable() { return variables_++; }

void LinearLayoutProblem::add(std::vector<Term> terms, LinearRelation relation, double rhs, double weight) {
  std::erase_if(terms, [](const Term& t) { return t.coefficient == 0; });
  if (terms.empty() || !std::isfinite(rhs) || !(weight > 0)) return;
  rows_.push_back(Row{std::move(terms), relation, rhs, weight});
}

// Each variable x is x+ - x- (both at least 0). Each relation gets two
// columns of its own: its slack and its error (for an equality, the error
// above and the error below), which also give the first basis, so the
// tableau starts feasible and one phase of the primal simplex minimises the
// weighted errors.
std::vector<double> LinearLayoutProblem::solve() const {
  const size_t m = rows_.size();
  const size_t xcols = 2 * static_cast<size_t>(variables_);
  const size_t n = xcols + 2 * m;
  std::vector<double> cost(n, 0.0);
  Tableau t(m, std::vector<double>(n + 1, 0.0));
  std::vector<size_t> basis(m);

  for (size_t i = 0; i < m; ++i) {
    const Row& row = rows_[i];
    auto& r = t[i];
    const double sign = row.rhs < 0 ? -1.0 : 1.0;
    for (const Term& term : row.terms) {
      r[2 * static_cast<size_t>(term.variable)] += sign * term.coefficient;
      r[2 * static_cast<size_t>(term.variable) + 1] -= sign * term.coefficient;
    }
    r[n] = sign * row.rhs;
    const size_t a = xcols + 2 * i;  // equality: error above; otherwise the slack
    const size_t b = a + 1;          // equality: error below; otherwise the error
    switch (row.relation) {
      case LinearRelation::equal:  // ax - above + below = rhs
        r[a] = -sign;
        r[b] = sign;
        cost[a] = cost[b] = row.weight;
        break;
      case LinearRelation::greaterOrEqual:  // ax - slack + error = rhs
        r[a] = -sign;
        r[b] = sign;
        cost[b] = row.weight;
        break;
      case LinearRelation::lessOrEqual:  // ax + slack - error = rhs
        r[a] = sign;
        r[b] = -sign;
        cost[b] = row.weight;
        break;
    }
    basis[i] = r[a] > 0 ? a : b;
  }

  std::vector<double> reduced = _startingReducedCosts(cost, t, basis, n);

  const size_t limit = 50 * (m + n) + 100;
  for (size_t iteration = 0; iteration < limit; ++iteration) {
    // Dantzig's rule, then Bland's once it has run long, which cannot cycle.
    const size_t enter = _enteringColumn(reduced, n, iteration > 10 * (m + n));
    if (enter == n) break;
    const size_t leave = _leavingRow(t, basis, enter, n);
    if (leave == m) break;  // unbounded: cannot happen with costs that are never negative
    _pivot(t, reduced, basis, leave, enter, n);
  }

  std::vector<double> column(n, 0.0);
  for (size_t i = 0; i < m; ++i) column[basis[i]] = t[i][n];
  std::vector<double> values(static_cast<size_t>(variables_));
  for (size_t v = 0; v < values.size(); ++v) values[v] = column[2 * v] - column[2 * v + 1];
  return values;
}

}  // namespace quillomark::platform
