/*
 * Checks boundary_rules against a charted table of ten frame rates, indexed by sequence rate,
 * source rate and a flag. mode names the cell "landing", "source" or "h5", or gives none. letter
 * turns that answer into one character, so each row of CONFORM_OFF and CONFORM_ON is compared as
 * ten characters. rate maps a label to its frame duration through br::RATES, so every test names
 * rates by label. Exact-value cases and a seeded random sweep cover what the table cannot:
 * durations written differently but equal in value, zero and negative durations, and rates outside
 * the table.
 */
#include "boundary_rules/boundary_rules.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

namespace {

namespace br = quillomark::boundary_rules;
using quillomark::core::Rational;

// The order must match br::RATES and the column order of both tables; RatesInOrder checks the
// first.
const char* const LABELS[10] = {"2398", "24", "25", "2997", "30", "4795", "48", "50", "5994", "60"};

// The measured table as the editor's behaviour was charted: rows are the
// sequence rate, columns the source rate, in LABELS order.
const char* const CONFORM_OFF[10] = {
    "----------", "LLL-L-L-L-", "LLLLL-LLLL", "----------", "L-L-L-L-L-",
    "----------", "----------", "L-LLLLLLLL", "H-L-L-L-H-", "LLL-LLLLLL",
};
// Same layout with the flag set: L landing, S source, H h5, - no mode.
const char* const CONFORM_ON[10] = {
    "---HL-L-HL", "S-SLLSLSLL", "-S-L-LLLLL", "HLL--HLL--", "LLLS-L-LSL",
    "-LL-L--LHL", "L-LLL--LLL", "-S-L-LL-LL", "HLLHSHLL-S", "-L-S-L-L--",
};

// After recording a failure it returns 1 rather than aborting, so the remaining cells still run
// and report.
Rational rate(const std::string& label) {
  for (const auto& r : br::RATES)
    if (r.label == label) return r.frame_duration();
  ADD_FAILURE() << "no rate " << label;
  return Rational(1);
}

// Any other mode name comes out as "?" plus the name, so an unexpected mode appears in the
// mismatch message instead of matching a table letter.
std::string letter(std::optional<std::string_view> m) {
  if (!m) return "-";
  if (*m == "landing") return "L";
  if (*m == "source") return "S";
  if (*m == "h5") return "H";
  return "?" + std::string(*m);
}

TEST(GridTable, RatesInOrder) {
  // Labels ending in 98, 97 or 94 are the 1001-based rates, such as 2398 → 1001/24000; the others
  // are 1/n.
  const std::pair<long, long> durations[10] = {{1001, 24000}, {1, 24}, {1, 25}, {1001, 30000},
                                               {1, 30},       {1001, 48000}, {1, 48}, {1, 50},
                                               {1001, 60000}, {1, 60}};
  ASSERT_EQ(br::RATES.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(br::RATES[i].label, LABELS[i]);
    EXPECT_EQ(br::RATES[i].frame_duration(), Rational(durations[i].first, durations[i].second));
  }
}

// Walks all 200 cells (10 × 10 × 2 flags), comparing each cell and tallying the non-empty ones by
// letter and by flag.
TEST(GridTable, EveryCellMatchesTheMeasuredTable) {
  std::map<std::string, int> count;
  std::set<std::string> source_cells, h5_cells;
  int off = 0, on = 0;
  for (int flag = 0; flag < 2; ++flag) {
    for (int s = 0; s < 10; ++s) {
      for (int c = 0; c < 10; ++c) {
        // Cell keys read sequence/source/flag, e.g. "24/2398/1", and name the failing cell in
        // messages.
        const std::string key = std::string(LABELS[s]) + "/" + LABELS[c] + "/" + (flag ? "1" : "0");
        const char want = (flag ? CONFORM_ON : CONFORM_OFF)[s][c];
        const std::string got = letter(br::mode(rate(LABELS[s]), rate(LABELS[c]), flag == 1));
        EXPECT_EQ(got, std::string(1, want)) << key;
        if (got == "-") continue;
        ++count[got];
        (flag ? on : off)++;
        if (got == "S") source_cells.insert(key);
        if (got == "H") h5_cells.insert(key);
      }
    }
  }
  // 89 + 11 + 10 = 110 cells with a mode, split 43 with the flag off and 67 with it on; these
  // totals also guard the tables' own spelling.
  EXPECT_EQ(count["L"], 89);
  EXPECT_EQ(count["S"], 11);
  EXPECT_EQ(count["H"], 10);
  EXPECT_EQ(off, 43);
  EXPECT_EQ(on, 67);
  EXPECT_EQ(source_cells, (std::set<std::string>{"24/2398/1", "24/25/1", "24/4795/1", "24/50/1",
                                                 "25/24/1", "30/2997/1", "30/5994/1", "50/24/1",
                                                 "5994/30/1", "5994/60/1", "60/2997/1"}));
  EXPECT_EQ(h5_cells, (std::set<std::string>{"5994/2398/0", "5994/5994/0", "2398/2997/1",
                                             "2398/5994/1", "2997/2398/1", "2997/4795/1",
                                             "4795/5994/1", "5994/2398/1", "5994/2997/1",
                                             "5994/4795/1"}));
}

TEST(GridTable, DurationsMatchOnlyByExactValue) {
  struct Case {
    Rational seq, src;
    bool active;
    std::optional<std::string_view> want;
  };
  // 100/6000 equals 1/60, 2002/120000 equals 1001/60000, and 4/100 equals 1/25, so their cells
  // match by value. 1/25 against from_double(0.04) gives none even though row 25, column 25 with
  // the flag off is landing. This shows the converted double is not exactly 1/25.
  const Case cases[] = {
      {Rational(1, 60), Rational(1001, 30000), true, "source"},
      {Rational(1, 60), Rational(1001, 30000), false, std::nullopt},
      {Rational(1001, 60000), Rational(1001, 24000), true, "h5"},
      {Rational(1001, 60000), Rational(1001, 24000), false, "h5"},
      {Rational(100, 6000), Rational(1, 25), false, "landing"},
      {Rational(2002, 120000), Rational(4, 100), false, "landing"},
      {Rational(1, 24), Rational(1, 24), true, std::nullopt},
      {Rational(1, 24), Rational(1, 24), false, "landing"},
      {Rational(1, 120), Rational(1, 25), false, std::nullopt},
      {Rational(1, 25), Rational(1001, 120000), false, std::nullopt},
      {Rational(1, 23), Rational(1, 25), true, std::nullopt},
      {Rational(1, 25), Rational::from_double(0.04), false, std::nullopt},
      {Rational(0), Rational(1, 25), false, std::nullopt},
      {Rational(-1, 25), Rational(1, 25), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq.to_string() + " " + c.src.to_string() + (c.active ? " on" : " off"));
    EXPECT_EQ(br::mode(c.seq, c.src, c.active), c.want);
  }
}

// The least common multiple of two durations. For example, 1001/24000 × 4 = 1001/30000 × 5 =
// 1001/6000, and 1/25 × 1001 = 1001/30000 × 1200 = 1001/25. A zero duration gives zero.
TEST(GridQueries, CommonIsTheLeastCommonMultiple) {
  EXPECT_EQ(br::common(Rational(1001, 24000), Rational(1001, 30000)), Rational(1001, 6000));
  EXPECT_EQ(br::common(Rational(1, 24), Rational(1, 30)), Rational(1, 6));
  EXPECT_EQ(br::common(Rational(1, 25), Rational(1001, 30000)), Rational(1001, 25));
  EXPECT_EQ(br::common(Rational(0), Rational(1, 25)), Rational(0));
  for (const auto& r : br::RATES)
    EXPECT_EQ(br::common(r.frame_duration(), r.frame_duration()), r.frame_duration()) << r.label;
}

TEST(GridQueries, GridStepPerMode) {
  struct Case {
    const char *seq, *src;
    bool active;
    std::optional<Rational> grid;
  };
  // In source cells the step is not always the source frame: 24/4795 steps by 1001/24000, twice
  // 1001/48000. Landing and h5 cells step by the sequence frame, and cells without a mode give
  // none.
  const Case cases[] = {
      {"24", "2398", true, Rational(1001, 24000)},
      {"24", "25", true, Rational(1, 25)},
      {"24", "4795", true, Rational(1001, 24000)},
      {"24", "50", true, Rational(1, 25)},
      {"25", "24", true, Rational(1, 24)},
      {"30", "2997", true, Rational(1001, 30000)},
      {"30", "5994", true, Rational(1001, 30000)},
      {"50", "24", true, Rational(1, 24)},    // 0.48 -> 0 -> 1
      {"5994", "30", true, Rational(1, 30)},  // 0.5 -> 0 (to even) -> 1
      {"5994", "60", true, Rational(1, 60)},
      {"60", "2997", true, Rational(1001, 30000)},  // 0.5 -> 0 -> 1
      {"25", "50", false, Rational(1, 25)},          // landing: the sequence frame
      {"5994", "2398", false, Rational(1001, 60000)},  // h5: the sequence frame
      {"2997", "2997", false, std::nullopt},
      {"60", "2997", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seq) + "/" + c.src);
    EXPECT_EQ(br::offset_grid(rate(c.seq), rate(c.src), c.active), c.grid);
  }
}

// value, start, parent_offset in that order.
struct Query {
  const char* name;
  const char *seq, *src;
  bool active;
  Rational value, start, parent_offset;
  // Expected answer of valid_offset for the raw value; none where the cell has no mode.
  std::optional<bool> valid;
  std::optional<Rational> snapped;
  // Whether the snapped offset itself passes valid_offset.
  std::optional<bool> snapped_valid;
};

TEST(GridQueries, SnapAndValidate) {
  // Source: 24/50 with the flag on steps by 1/25, and 1/10 is 2.5 steps, which floors to 2/25.
  // Swapping start and parent offset moves the landing snap from 199/50 to 201/50, so their order
  // matters. In h5 cells 1 becomes 1001/1000 and 1/2 becomes 1001/2000, and neither result
  // validates.
  const Query cases[] = {
      {"landing", "25", "25", false, Rational(401, 100), Rational(7, 2), Rational(10), false,
       Rational(199, 50), true},
      {"landing with start and parent swapped", "25", "25", false, Rational(401, 100), Rational(10),
       Rational(7, 2), false, Rational(201, 50), true},
      {"landing on the grid stays", "25", "25", false, Rational(199, 50), Rational(7, 2), Rational(10),
       true, Rational(199, 50), true},
      {"source", "24", "50", true, Rational(1, 10), Rational(0), Rational(0), false, Rational(2, 25),
       true},
      {"h5 step up", "5994", "2398", false, Rational(1), Rational(1), Rational(0), false,
       Rational(1001, 1000), false},
      {"h5 one step only", "5994", "2398", false, Rational(1, 2), Rational(1), Rational(0), false,
       Rational(1001, 2000), false},
      {"negative floors toward minus infinity", "24", "25", true, Rational(-1, 100), Rational(-1),
       Rational(0), false, Rational(-1, 25), true},
      {"unmeasured", "2997", "2997", false, Rational(1), Rational(0), Rational(0), std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rational seq = rate(c.seq), src = rate(c.src);
    EXPECT_EQ(br::valid_offset(c.value, c.start, c.parent_offset, seq, src, c.active), c.valid);
    auto snapped = br::snap_offset(c.value, c.start, c.parent_offset, seq, src, c.active);
    EXPECT_EQ(snapped, c.snapped);
    if (snapped) {
      EXPECT_EQ(br::valid_offset(*snapped, c.start, c.parent_offset, seq, src, c.active),
                c.snapped_valid);
    }
  }
  // Any rate outside the table answers none whatever the times.
  EXPECT_EQ(br::snap_offset(Rational(1), Rational(0), Rational(0), Rational(1, 120), Rational(1, 25), false),
            std::nullopt);
  EXPECT_EQ(br::valid_offset(Rational(1), Rational(0), Rational(0), Rational(1, 25), Rational(1, 23), true),
            std::nullopt);
}

TEST(GridQueries, LandingSnapsAlwaysValidate) {
  // In a landing cell the snapped offset's timeline position is a whole
  // number of sequence frames, whatever the start and parent offset.
  std::mt19937 rng(11);
  // Numerators over denominators 7919, 30000 and 1000 give times that fall between grid points,
  // and the fixed seed 11 makes each run draw the same values.
  std::uniform_int_distribution<long> num(-400000, 400000);
  int checked = 0;
  for (int flag = 0; flag < 2; ++flag)
    for (const auto& s : br::RATES)
      for (const auto& c : br::RATES) {
        const Rational seq = s.frame_duration(), src = c.frame_duration();
        // mode returns an optional, and a none compares unequal to "landing", so cells without a
        // mode are skipped too.
        if (br::mode(seq, src, flag == 1) != "landing") continue;
        for (int i = 0; i < 5; ++i) {
          Rational value(num(rng), 7919), start(num(rng), 30000), parent(num(rng), 1000);
          auto r = br::snap_offset(value, start, parent, seq, src, flag == 1);
          ASSERT_TRUE(r.has_value());
          EXPECT_EQ(br::valid_offset(*r, start, parent, seq, src, flag == 1), true)
              << s.label << "/" << c.label << " " << value.to_string();
          EXPECT_LE(*r - value, seq);  // never more than one step above the value
          ++checked;
        }
      }
  // 89 landing cells across both flags, five draws each: 445 checks.
  EXPECT_EQ(checked, 89 * 5);
}

}  // namespace
