#pragma once
// Start-offset grid rules: for a sequence frame rate, a source frame rate and
// the clip's conform state, the measured grid that a clip start or the offset
// of an item connected to a clip follows in the editor. Unmeasured
// combinations answer nullopt so each caller keeps its own earlier rule.
#include <array>
#include <optional>
#include <string_view>

#include "core/rational.hpp"

namespace quillomark::boundary_rules {

using core::Rational;

struct Rate {
  std::string_view label;
  long num;  // frame duration num/den seconds, in lowest terms
  long den;
  Rational frame_duration() const { return Rational(num, den); }
};

// The ten measured rates, in table order.
inline constexpr std::array<Rate, 10> RATES{{
    {"2398", 1001, 24000},
    {"24", 1, 24},
    {"25", 1, 25},
    {"2997", 1001, 30000},
    {"30", 1, 30},
    {"4795", 1001, 48000},
    {"48", 1, 48},
    {"50", 1, 50},
    {"5994", 1001, 60000},
    {"60", 1, 60},
}};

// Mode texts.
inline constexpr std::string_view LANDING = "landing";  // sequence grid in timeline position
inline constexpr std::string_view SOURCE = "source";    // whole source frames
inline constexpr std::string_view H5 = "h5";            // sequence grid from the clip's time origin

// The mode of the cell "<seq label>/<src label>/<0|1>", or nullopt when the
// cell is unmeasured or either duration is not exactly one of RATES.
std::optional<std::string_view> mode(const Rational& seq, const Rational& src, bool active);

// Smallest positive duration that is a whole multiple of both (0 when either is 0).
Rational common(const Rational& a, const Rational& b);

// Nominal frames per second of a frame duration: 1 / frame_duration rounded
// half to even (1001/30000 s gives 30). Throws core::DivisionByZero for 0.
Rational nominal_rate(const Rational& frame_duration);

// Source frames in one step of a conform-scaled clip's grid: the ratio of
// the nominal rates divided in floating point, rounded half to even, and at
// least 1 (a 0.5 ratio gives 0, raised to one frame). Throws
// core::DivisionByZero when the sequence's nominal rate is 0.
Rational conform_step_frames(const Rational& src, const Rational& seq);

// Grid step of the cell: seq for "landing" and "h5", k source frames for "source".
std::optional<Rational> offset_grid(const Rational& seq, const Rational& src, bool active);

// Whether the connected item's offset `value` (in its clip's time; the clip
// has `start` and sits at `parent_offset`) lies on the cell's grid.
std::optional<bool> valid_offset(const Rational& value, const Rational& start,
                                 const Rational& parent_offset, const Rational& seq,
                                 const Rational& src, bool active);

// `value` moved down onto the cell's grid (floor toward minus infinity), then
// one step up when that falls before `start`.
std::optional<Rational> snap_offset(const Rational& value, const Rational& start,
                                    const Rational& parent_offset, const Rational& seq,
                                    const Rational& src, bool active);

}  // namespace quillomark::boundary_rules
