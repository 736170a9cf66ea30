// Where the kept moments of a stretch of the source timeline land once a
// cut has laid its kept ranges end to end: together, from where the first
// lands, as long as the cut keeps of it; nowhere when it keeps none.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fcpxml_injector/mapping/title_landing.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using core::Rational;
using detail::CutLanding;
using detail::ExactStretch;

// Builds a cut row from plain frame counts: original start, original end (exclusive) and new
// start. For example, landing_row(150, 250, 100) puts source frames 150 to 249 at new frames 100
// to 199.
PieceMappingRow landing_row(long long orig_s, long long orig_e, long long new_s) {
  return {SeqFrames(orig_s), SeqFrames(orig_e), SeqFrames(new_s)};
}

// Kept [0, 100), [150, 300) in two pieces that continue each other, and
// [400, 500): on the new storyline [0, 100), [100, 250), [250, 350).
const std::vector<PieceMappingRow> LANDING_ROWS = {landing_row(0, 100, 0), landing_row(150, 250, 100),
                                                   landing_row(250, 300, 200), landing_row(400, 500, 250)};

// The comparable part of a landing: the index of the first row that keeps some of the stretch,
// where its kept moments start on the new storyline, their total length, and whether every moment
// of the stretch is kept.
struct LandedAt {
  std::size_t first_row;
  Rational landed;
  Rational length;
  bool whole;
  bool operator==(const LandedAt&) const = default;
};
// Lets gtest name a LandedAt's fields in failure messages instead of printing its raw bytes.
void PrintTo(const LandedAt& l, std::ostream* os) {
  *os << "row " << l.first_row << " at " << l.landed << " for " << l.length << (l.whole ? " whole" : "");
}

TEST(TitleLanding, TheKeptMomentsLandTogether) {
  struct Case {
    const char* what;
    std::vector<PieceMappingRow> rows;
    ExactStretch stretch;
    // When set and equal to a row's end, the storyline past that end counts as kept and lands as
    // far past the last piece. When unset, or equal to no row's end, anything after the last row
    // is dropped.
    std::optional<SeqFrames> kept_end;
    std::optional<LandedAt> want;
  };
  const Rational half(1, 2);
  // Traced on LANDING_ROWS: [80, 170) keeps 80 to 100 from row 0 and 150 to 170 from row 1, which
  // lands right after it, so 40 frames from 80. [50, 450) keeps 50 + 150 + 50 = 250. [480, 560)
  // lands at 250 + 80 = 330 for 20 frames, and with kept end 500 it also keeps 500 to 560, so all
  // 80 frames.
  const Case cases[] = {
      {"inside one kept range",
       LANDING_ROWS,
       {Rational(20), Rational(60)},
       {},
       LandedAt{0, Rational(20), Rational(40), true}},
      {"across a removed stretch",
       LANDING_ROWS,
       {Rational(80), Rational(170)},
       {},
       LandedAt{0, Rational(80), Rational(40), false}},
      {"its head removed",
       LANDING_ROWS,
       {Rational(120), Rational(180)},
       {},
       LandedAt{1, Rational(100), Rational(30), false}},
      {"across two pieces that continue each other",
       LANDING_ROWS,
       {Rational(240), Rational(260)},
       {},
       LandedAt{1, Rational(190), Rational(20), true}},
      {"over every row from its first to its last",
       LANDING_ROWS,
       {Rational(50), Rational(450)},
       {},
       LandedAt{0, Rational(50), Rational(250), false}},
      {"wholly in a removed stretch", LANDING_ROWS, {Rational(100), Rational(150)}, {}, std::nullopt},
      {"touching kept ranges at both ends", LANDING_ROWS, {Rational(300), Rational(400)}, {}, std::nullopt},
      {"between frames, half a frame kept on each side of a removed stretch",
       LANDING_ROWS,
       {Rational(99) + half, Rational(150) + half},
       {},
       LandedAt{0, Rational(99) + half, Rational(1), false}},
      {"past the storyline's end, which the cut drops",
       LANDING_ROWS,
       {Rational(480), Rational(560)},
       {},
       LandedAt{3, Rational(330), Rational(20), false}},
      {"past the storyline's end, which the cut keeps",
       LANDING_ROWS,
       {Rational(480), Rational(560)},
       SeqFrames(500),
       LandedAt{3, Rational(330), Rational(80), true}},
      {"wholly past the end the cut keeps",
       LANDING_ROWS,
       {Rational(520), Rational(540)},
       SeqFrames(500),
       LandedAt{3, Rational(370), Rational(20), true}},
      {"wholly past the end the cut drops", LANDING_ROWS, {Rational(520), Rational(540)}, {}, std::nullopt},
      {"an end that no row keeps is no kept end",
       LANDING_ROWS,
       {Rational(520), Rational(540)},
       SeqFrames(600),
       std::nullopt},
      // A hand-made list that goes back: the title shows once, over the
      // moments kept together from its first.
      {"rows that go back end the moments kept together",
       {landing_row(0, 100, 0), landing_row(50, 150, 100)},
       {Rational(40), Rational(120)},
       {},
       LandedAt{0, Rational(40), Rational(60), false}},
      {"nothing of no length", LANDING_ROWS, {Rational(20), Rational(20)}, {}, std::nullopt},
      {"no rows", {}, {Rational(20), Rational(40)}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const CutLanding landing(c.rows, c.kept_end);
    const auto got = landing.land(c.stretch);
    std::optional<LandedAt> seen;
    // Only the first named row is compared here; the loop below checks that the other named rows
    // follow it one by one.
    if (got) seen = LandedAt{got->rows.front(), got->landed, got->length, got->whole};
    EXPECT_EQ(seen, c.want) << c.what;
    if (got) {
      // The rows it names follow one another and each keeps some of it.
      for (std::size_t k = 1; k < got->rows.size(); ++k) EXPECT_EQ(got->rows[k], got->rows[k - 1] + 1) << c.what;
    }
  }
}

// join_at maps one moment. A kept moment goes to where it lands. A removed one goes to where the
// kept ranges around it meet: 120 lies between row 0, which ends at new frame 100, and row 1,
// which starts there, so it maps to 100. With kept end 500, moment 600 lands at 350 + 100 = 450.
TEST(TitleLanding, WhereARemovedMomentWouldLand) {
  struct Case {
    const char* what;
    Rational at;
    std::optional<SeqFrames> kept_end;
    Rational want;
  };
  const Case cases[] = {
      {"a kept moment", Rational(20), {}, Rational(20)},
      {"a removed one, where the kept ranges around it meet", Rational(120), {}, Rational(100)},
      {"before every kept range", Rational(-10), {}, Rational(0)},
      {"after every kept range, at the new storyline's end", Rational(600), {}, Rational(350)},
      {"after the end the cut keeps, as far past the last piece", Rational(600), SeqFrames(500), Rational(450)},
  };
  for (const Case& c : cases) EXPECT_EQ(CutLanding(LANDING_ROWS, c.kept_end).join_at(c.at), c.want) << c.what;
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
