// The measured cell table. Only combinations observed in the editor are
// listed; everything else is deliberately absent.
#include <string>
#include <unordered_map>

#include "boundary_rules/boundary_rules.hpp"

namespace quillomark::boundary_rules {

namespace {

// One measured combination: key is "<seq label>/<src label>/<0 or 1>", and mode is what mode()
// returns for it.
struct Cell {
  std::string_view key;
  std::string_view mode;
};

// 110 cells: 43 with conform off, 67 with conform on.
constexpr std::array<Cell, 110> CELLS{{
    // conform off
    {"24/2398/0", LANDING}, {"24/24/0", LANDING}, {"24/25/0", LANDING}, {"24/30/0", LANDING},
    {"24/48/0", LANDING}, {"24/5994/0", LANDING},
    {"25/2398/0", LANDING}, {"25/24/0", LANDING}, {"25/25/0", LANDING}, {"25/2997/0", LANDING},
    {"25/30/0", LANDING}, {"25/48/0", LANDING}, {"25/50/0", LANDING}, {"25/5994/0", LANDING},
    {"25/60/0", LANDING},
    {"30/2398/0", LANDING}, {"30/25/0", LANDING}, {"30/30/0", LANDING}, {"30/48/0", LANDING},
    {"30/5994/0", LANDING},
    {"50/2398/0", LANDING}, {"50/25/0", LANDING}, {"50/2997/0", LANDING}, {"50/30/0", LANDING},
    {"50/4795/0", LANDING}, {"50/48/0", LANDING}, {"50/50/0", LANDING}, {"50/5994/0", LANDING},
    {"50/60/0", LANDING},
    {"5994/2398/0", H5}, {"5994/25/0", LANDING}, {"5994/30/0", LANDING}, {"5994/48/0", LANDING},
    {"5994/5994/0", H5},
    {"60/2398/0", LANDING}, {"60/24/0", LANDING}, {"60/25/0", LANDING}, {"60/30/0", LANDING},
    {"60/4795/0", LANDING}, {"60/48/0", LANDING}, {"60/50/0", LANDING}, {"60/5994/0", LANDING},
    {"60/60/0", LANDING},
    // conform on
    {"2398/2997/1", H5}, {"2398/30/1", LANDING}, {"2398/48/1", LANDING}, {"2398/5994/1", H5},
    {"2398/60/1", LANDING},
    {"24/2398/1", SOURCE}, {"24/25/1", SOURCE}, {"24/2997/1", LANDING}, {"24/30/1", LANDING},
    {"24/4795/1", SOURCE}, {"24/48/1", LANDING}, {"24/50/1", SOURCE}, {"24/5994/1", LANDING},
    {"24/60/1", LANDING},
    {"25/24/1", SOURCE}, {"25/2997/1", LANDING}, {"25/4795/1", LANDING}, {"25/48/1", LANDING},
    {"25/50/1", LANDING}, {"25/5994/1", LANDING}, {"25/60/1", LANDING},
    {"2997/2398/1", H5}, {"2997/24/1", LANDING}, {"2997/25/1", LANDING}, {"2997/4795/1", H5},
    {"2997/48/1", LANDING}, {"2997/50/1", LANDING},
    {"30/2398/1", LANDING}, {"30/24/1", LANDING}, {"30/25/1", LANDING}, {"30/2997/1", SOURCE},
    {"30/4795/1", LANDING}, {"30/50/1", LANDING}, {"30/5994/1", SOURCE}, {"30/60/1", LANDING},
    {"4795/24/1", LANDING}, {"4795/25/1", LANDING}, {"4795/30/1", LANDING}, {"4795/50/1", LANDING},
    {"4795/5994/1", H5}, {"4795/60/1", LANDING},
    {"48/2398/1", LANDING}, {"48/25/1", LANDING}, {"48/2997/1", LANDING}, {"48/30/1", LANDING},
    {"48/50/1", LANDING}, {"48/5994/1", LANDING}, {"48/60/1", LANDING},
    {"50/24/1", SOURCE}, {"50/2997/1", LANDING}, {"50/4795/1", LANDING}, {"50/48/1", LANDING},
    {"50/5994/1", LANDING}, {"50/60/1", LANDING},
    {"5994/2398/1", H5}, {"5994/24/1", LANDING}, {"5994/25/1", LANDING}, {"5994/2997/1", H5},
    {"5994/30/1", SOURCE}, {"5994/4795/1", H5}, {"5994/48/1", LANDING}, {"5994/50/1", LANDING},
    {"5994/60/1", SOURCE},
    {"60/24/1", LANDING}, {"60/2997/1", SOURCE}, {"60/4795/1", LANDING}, {"60/50/1", LANDING},
}};

// Frame duration -> rate label, by exact rational equality. Durations are
// held reduced, so comparing terms is comparing values.
std::string_view KEYS(const Rational& duration) {
  // A linear scan where the first matching rate wins; a duration matching no rate yields an empty
  // label.
  for (const Rate& r : RATES)
    if (duration.den() == r.den && duration.num() == r.num) return r.label;
  return {};
}

const std::unordered_map<std::string_view, std::string_view>& _cell_map() {
  // The map is built on first use, under the static initialization rules, and is never freed. It
  // therefore stays valid even during static destruction.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    // emplace keeps the first mode of a key listed twice. The views point at string literals, so
    // they outlive the map.
    for (const Cell& c : CELLS) m->emplace(c.key, c.mode);
    return m;
  }();
  return *map;
}

}  // namespace

// For example, a sequence labelled 24, a source labelled 25 and active true build "24/25/1", which
// is listed as SOURCE. A duration without a label leaves its part of the key empty, and no cell
// has an empty part.
std::optional<std::string_view> mode(const Rational& seq, const Rational& src, bool active) {
  std::string key;
  key += KEYS(seq);
  key += '/';
  key += KEYS(src);
  key += '/';
  key += active ? '1' : '0';
  const auto& cells = _cell_map();
  auto it = cells.find(key);
  // A combination that is not listed gives nullopt, which is distinct from any measured mode.
  if (it == cells.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillomark::boundary_rules
