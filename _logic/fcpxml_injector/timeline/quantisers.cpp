#include "fcpxml_injector/timeline/quantisers.hpp"

#include <cstdio>
#include <stdexcept>

#include "boundary_rules/boundary_rules.hpp"
#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

// Reduced numerator and denominator, the slash always written ("5/1s",
// "0/1s").
std::string _slash_form(const Rational& t) { return t.num().to_string() + "/" + t.den().to_string() + "s"; }

// "N/D" of exactly two integers (core's reading of the terms) as an exact
// fraction, with the quantisers' own errors.
Rational _fraction_of_terms(std::string_view body, std::string_view text) {
  const auto terms = core::parse_fraction_terms(body);
  if (!terms) throw std::invalid_argument("invalid frameDuration: " + core::quoted_text(text));
  if (terms->den.is_zero())
    throw core::DivisionByZero("frameDuration with a zero denominator: " + core::quoted_text(text));
  return terms->num / terms->den;
}

// The frameDuration text ("" when missing) of the format that the
// `format` attribute of `holder` (an asset or a multicam) names; nullopt
// when there is no such format.
std::optional<std::string> _frame_duration_text(const RunState& st, const xmlNode* holder) {
  const xmlNode* format = st.index.format_of(holder);
  if (!format) return std::nullopt;
  return core::get_attr(format, "frameDuration").value_or("");
}

// The source frame duration as the quantisers read it: every trailing s
// dropped before the terms are read; nullopt without a slash.
std::optional<Rational> _quantiser_source_fd(const RunState& st, const xmlNode* holder) {
  const auto text = _frame_duration_text(st, holder);
  if (!text || text->find('/') == std::string::npos) return std::nullopt;
  const std::string& fd = *text;
  std::string_view body = fd;
  while (!body.empty() && body.back() == 's') body.remove_suffix(1);
  return _fraction_of_terms(body, fd);
}

Rational _gcd(Rational a, Rational b) {
  a = core::abs(a);
  b = core::abs(b);
  while (!b.is_zero()) {
    Rational r = a - core::floor(a / b) * b;
    a = std::move(b);
    b = std::move(r);
  }
  return a;
}

// The shortest time that is a whole number of frames of both durations.
Rational _lattice(const Rational& source_fd, const Rational& seq_fd) {
  const Rational a = source_fd.num(), b = seq_fd.num();
  const Rational lcm_num = a * b / _gcd(a, b);
  return lcm_num / _gcd(source_fd.den(), seq_fd.den());
}

// The source frame of an mc-clip's multicam, or nullopt where its starts
// stay on sequence frames (no reference, no multicam or format, the
// sequence's own frame).
std::optional<Rational> _mc_source_fd(const RunState& st, std::string_view mc_clip_ref) {
  if (!st.root || mc_clip_ref.empty()) return std::nullopt;
  const xmlNode* media = st.index.media_element(mc_clip_ref);
  const xmlNode* multicam = media ? core::first_child_element(media, "multicam") : nullptr;
  auto source_fd = _quantiser_source_fd(st, multicam);
  if (!source_fd || *source_fd == st.frame.duration()) return std::nullopt;
  return source_fd;
}

// The same for an asset-clip's asset.
std::optional<Rational> _asset_source_fd(const RunState& st, std::string_view asset_ref) {
  if (!st.root || asset_ref.empty()) return std::nullopt;
  auto source_fd = _quantiser_source_fd(st, st.index.asset(asset_ref));
  if (!source_fd || *source_fd == st.frame.duration()) return std::nullopt;
  return source_fd;
}

// The start grid of an asset-clip over `source_fd`; the choice of the
// sequence-tick grid is said on `log` when one is given.
ClipStartGrid _asset_grid(const RunState& st, const Rational& source_fd, bool conform_inactive, std::FILE* log) {
  const Rational& seq_fd = st.frame.duration();
  // Whole source frames per sequence frame: 30/60 gives one frame, 60/24 two.
  const Rational coarse = boundary_rules::conform_step_frames(source_fd, seq_fd) * source_fd;

  const auto cell = boundary_rules::mode(seq_fd, source_fd, !conform_inactive);
  const bool lattice_path =
      (cell && (*cell == boundary_rules::LANDING || *cell == boundary_rules::H5)) || conform_inactive;
  if (auto h6 = h6_start_grid(source_fd, seq_fd, lattice_path)) return {*h6};
  if (!lattice_path) return {coarse};
  const Rational lattice = _lattice(source_fd, seq_fd);
  if (lattice <= Rational(1, 2)) return {lattice};
  // No common lattice within half a second: the fewest source frames
  // that span a whole number of sequence ticks (1/TIMEBASE s).
  const Rational m = core::floor(source_fd.den() / _gcd(source_fd.num() * st.frame.timebase(), source_fd.den()));
  const Rational grid = m * source_fd;
  if (log) {
    const std::string line = "[fix45] 비공약 =0 쌍 — seq-tick 정합 격자 " + m.to_string() + "x src (" +
                             core::format_fixed(grid.to_double(), 4) + "s) 적용\n";
    std::fputs(line.c_str(), log);
  }
  return {grid};
}

// A start of `t` in the clip's own time taken onto `grid`: "0s" for no
// time at all, and for an asset-clip's start that lands on 0; the
// reduced fraction with its slash otherwise ("0/1s" for an mc-clip start
// inside its first source frame).
std::string _grid_start_text(const ClipStartGrid& grid, const Rational& t) {
  if (t.is_zero()) return "0s";
  const Rational q = grid.onto(t);
  if (q.is_zero() && !grid.floors) return "0s";
  return _slash_form(q);
}

}  // namespace

std::optional<Rational> h6_start_grid(const Rational& source_fd, const Rational& seq_fd, bool conform_inactive) {
  if (seq_fd != Rational(1, 60)) return std::nullopt;
  if (!core::is_multiple_of(source_fd.num(), Rational(1001))) return std::nullopt;
  const Rational base = boundary_rules::nominal_rate(source_fd);
  const bool film = base == Rational(24) || base == Rational(48);
  if (!conform_inactive && !film) return std::nullopt;
  return film ? Rational(4) * Rational(1001, 24000) : Rational(4) * Rational(1001, 30000);
}

bool conform_inactive(const xmlNode* conform) { return conform && core::get_attr(conform, "scaleEnabled") == "0"; }

Rational ClipStartGrid::onto(const Rational& t) const {
  return (floors ? core::floor(t / step) : core::round_half_even(t / step)) * step;
}

bool ClipStartGrid::holds(const Rational& t) const { return (t / step).is_integer(); }

std::optional<ClipStartGrid> clip_start_grid(const RunState& st, ClipKind kind, std::string_view ref,
                                             bool conform_inactive) {
  if (kind == ClipKind::mc_clip) {
    const auto source_fd = _mc_source_fd(st, ref);
    if (!source_fd) return std::nullopt;
    return ClipStartGrid{*source_fd, true};
  }
  if (kind != ClipKind::asset_clip) return std::nullopt;
  const auto source_fd = _asset_source_fd(st, ref);
  if (!source_fd) return std::nullopt;
  return _asset_grid(st, *source_fd, conform_inactive, nullptr);
}

std::string quantize_mc_clip_start(const RunState& st, SrcFrames new_start_frames, std::string_view mc_clip_ref) {
  const std::string fallback = frames_to_fcp_time(st, new_start_frames);
  const auto source_fd = _mc_source_fd(st, mc_clip_ref);
  if (!source_fd) return fallback;
  return _grid_start_text({*source_fd, true}, Rational(new_start_frames.count()) * st.frame.duration());
}

std::string quantize_asset_clip_start(const RunState& st, SrcFrames new_start_frames, std::string_view asset_ref,
                                      bool conform_inactive) {
  const std::string fallback = frames_to_fcp_time(st, new_start_frames);
  const auto source_fd = _asset_source_fd(st, asset_ref);
  if (!source_fd) return fallback;
  const Rational t = Rational(new_start_frames.count()) * st.frame.duration();
  if (t.is_zero()) return "0s";
  return _grid_start_text(_asset_grid(st, *source_fd, conform_inactive, st.log), t);
}

std::string clip_start_at(const RunState& st, ClipKind kind, const Rational& t, std::string_view ref,
                          bool conform_inactive) {
  std::optional<ClipStartGrid> grid;
  if (kind == ClipKind::mc_clip) {
    if (const auto source_fd = _mc_source_fd(st, ref)) grid = ClipStartGrid{*source_fd, true};
  } else if (kind == ClipKind::asset_clip) {
    if (const auto source_fd = _asset_source_fd(st, ref)) {
      if (t.is_zero()) return "0s";
      grid = _asset_grid(st, *source_fd, conform_inactive, st.log);
    }
  }
  if (grid) return _grid_start_text(*grid, t);
  // On sequence frames, as the quantisers fall back.
  return frame_or_reduced_time_text(st, t);
}

std::optional<Rational> get_parent_source_frame_duration(const RunState& st, const xmlNode* parent_clip) {
  if (!parent_clip) return std::nullopt;
  const auto ref = core::get_attr(parent_clip, "ref");
  if (!ref || ref->empty()) return std::nullopt;
  const xmlNode* holder = nullptr;
  if (core::is_element(parent_clip, "mc-clip")) {
    const xmlNode* media = st.index.media_element(*ref);
    holder = media ? core::first_child_element(media, "multicam") : nullptr;
  } else if (core::is_element(parent_clip, "asset-clip")) {
    holder = st.index.asset(*ref);
  } else {
    return std::nullopt;
  }
  const auto text = _frame_duration_text(st, holder);
  if (!text || text->find('/') == std::string::npos || text->back() != 's') return std::nullopt;
  const std::string& fd = *text;
  // Exactly one trailing s is removed here.
  return _fraction_of_terms(std::string_view(fd).substr(0, fd.size() - 1), fd);
}

}  // namespace quillomark::fcpxml_injector::detail
