#pragma once
// Where a title shows once a cut has laid its kept ranges end to end.
//
// A title shows over a stretch of the source timeline. The cut keeps some
// moments of that stretch, and since the kept ranges play one after
// another, the moments it keeps land together: from where the first of
// them lands, as long as they last between them. That is where the title
// shows on the new timeline, whatever holds it, and nowhere when the cut
// keeps none of it. The same answer serves a title on a storyline clip or
// gap (which one piece carries) and one inside a compound clip (which the
// compound clip's pieces carry, each the part of it it shows).
#include <cstddef>
#include <optional>
#include <vector>

#include "core/rational.hpp"
#include "fcpxml_injector/mapping/range_index.hpp"
#include "fcpxml_injector/mapping/records.hpp"

namespace quillomark::fcpxml_injector::detail {

// A stretch [first, end) of the source timeline, in exact sequence frames
// from tcStart (a title between the sequence's frames lies between them).
struct ExactStretch {
  core::Rational first;
  core::Rational end;
};

// What a cut keeps of a stretch, and where it lands.
struct LandedStretch {
  // The rows that keep a moment of it, in placement order; the first shows
  // its first kept moment.
  std::vector<std::size_t> rows;
  core::Rational first_kept;  // its first kept moment, on the source timeline
  core::Rational landed;      // where that moment lands, from the new storyline's first frame
  core::Rational length;      // how many frames of it are kept (landing one after another)
  bool whole = false;         // the cut keeps all of it
};

// The rows of one cut (PieceMappingRow, in placement order, their original
// ranges ascending without overlaps, as both cuts lay them), asked of many
// stretches.
class CutLanding {
 public:
  // `kept_end`, when given, is the original frame the storyline ended on,
  // kept by the row that ends there (the last one placed): what lay past
  // it (a title that ran past the storyline's end) is kept too, landing
  // right after that row's end as it followed the storyline's end.
  CutLanding(const std::vector<PieceMappingRow>& rows, std::optional<SeqFrames> kept_end);

  // Where the kept moments of `stretch` land, nullopt when the cut keeps
  // none of it. Rows that do not follow on from the row before them on the
  // source timeline (a hand-made list) end the moments counted together:
  // a title shows once, over its first kept moments.
  std::optional<LandedStretch> land(const ExactStretch& stretch) const;

  // Where the source timeline's moment `at` would land: at the first kept
  // moment at or after it (a removed moment lands where the kept ones
  // around it meet; one past every row, after the last).
  core::Rational join_at(const core::Rational& at) const;

  const std::vector<PieceMappingRow>& rows() const { return rows_; }

 private:
  // The part of `stretch` row `r` keeps, [from, to); empty when to <= from.
  ExactStretch kept_by(std::size_t r, const ExactStretch& stretch) const;

  const std::vector<PieceMappingRow>& rows_;
  std::optional<SeqFrames> kept_end_;
  RangeIndex<SeqFrames> index_;
};

}  // namespace quillomark::fcpxml_injector::detail
