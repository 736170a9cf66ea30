#include "subtitle_splitter/line_splitting.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/text.hpp"
#include "subtitle_splitter/failure.hpp"
#include "subtitle_splitter/split_scoring.hpp"

namespace quillomark::subtitle_splitter {

namespace {

constexpr long long MIN_SEGMENT_CHARS = 6;
constexpr double DISTANCE_WEIGHT = 0.5;
constexpr long long SHORT_TAIL_CHARS = 4;
constexpr long long HARD_TOLERANCE = 4;
constexpr double INITIAL_BEST = -1000000000.0;

long long _len(const std::string& s) { return static_cast<long long>(core::cp_len(s)); }

// ceil(a / b) of the real quotient, clamped into [1, cap] before the
// conversion so a huge quotient never overflows.
long long _chunks_for(long long length, long long target, std::optional<long long> max_lines) {
  double n = std::ceil(static_cast<double>(length) / static_cast<double>(target));
  if (max_lines) n = std::min(n, static_cast<double>(*max_lines));
  n = std::max(1.0, n);
  return static_cast<long long>(n);
}

struct Gap {
  std::size_t index;  // the gap lies after word `index`
  long long cum;
  int score;
};

}  // namespace

std::vector<std::string> split_balanced(const std::string& text, long long target,
                                        long long hard, std::optional<long long> max_lines) {
  // No words is the same as an empty or all-whitespace text.
  const std::vector<std::string> words = core::split_ws(text);
  if (words.empty()) return {};
  if (_len(text) <= hard) return {text};
  if (words.size() == 1) return {text};
  if (target <= 0) throw SplitterFailure::value_error("split_balanced: target must be positive");

  std::vector<long long> lens;
  lens.reserve(words.size());
  for (const auto& w : words) lens.push_back(_len(w));
  std::vector<Gap> gaps;
  long long cum = 0;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    cum += lens[i] + (i > 0 ? 1 : 0);
    gaps.push_back({i, cum, detail::score_split_after(words[i], words[i + 1])});
  }
  const long long total = cum + lens.back() + 1;

  const long long n_chunks = _chunks_for(total, target, max_lines);
  if (n_chunks == 1) return {text};

  // A gap can qualify only within `hard` characters after the text start or
  // after a break chosen earlier (its `prev_cum`), so each target visits
  // those stretches alone, walking outward from the target and stopping
  // once no farther gap could reach the best adjusted score. The choice is
  // the one a scan over every gap in order makes (the highest adjusted
  // score, the earliest gap among equals) without its quadratic cost on a
  // long text.
  std::vector<long long> cums;
  cums.reserve(gaps.size());
  int max_score = gaps.front().score;
  for (const auto& g : gaps) {
    cums.push_back(g.cum);
    max_score = std::max(max_score, g.score);
  }
  std::vector<std::size_t> selected;
  std::set<std::size_t> used;
  for (long long k = 1; k < n_chunks; ++k) {
    const double tp = static_cast<double>(total * k) / static_cast<double>(n_chunks);
    long long best_idx = -1;
    double best = INITIAL_BEST;
    // `anchor`: the chosen break a stretch follows, none for the text start.
    // False when no gap of the stretch could reach the best score.
    auto visit = [&](std::optional<std::size_t> anchor) {
      const long long prev_cum = anchor ? cums[*anchor] : 0;
      // Least distance of the stretch from the target, one less for rounding.
      const double reach = std::max({0.0, static_cast<double>(prev_cum + MIN_SEGMENT_CHARS) - tp,
                                     tp - static_cast<double>(prev_cum) - static_cast<double>(hard)}) -
                           1.0;
      if (max_score - reach * DISTANCE_WEIGHT < best) return false;
      const std::size_t lo = anchor ? *anchor + 1 : 0;
      const auto next = anchor ? used.upper_bound(*anchor) : used.begin();
      const auto end =
          cums.begin() + static_cast<std::ptrdiff_t>(next == used.end() ? cums.size() : *next);
      for (auto it = std::lower_bound(cums.begin() + static_cast<std::ptrdiff_t>(lo), end,
                                      prev_cum + MIN_SEGMENT_CHARS);
           it != end; ++it) {
        const long long chunk_len = *it - prev_cum;
        if (chunk_len > hard || total - *it < MIN_SEGMENT_CHARS) break;
        const auto idx = static_cast<long long>(it - cums.begin());
        const double adjusted = gaps[static_cast<std::size_t>(idx)].score -
                                std::fabs(static_cast<double>(*it) - tp) * DISTANCE_WEIGHT;
        if (adjusted > best || (adjusted == best && best_idx >= 0 && idx < best_idx)) {
          best = adjusted;
          best_idx = idx;
        }
      }
      return true;
    };
    // Stretches from the first whose end reaches the target go rightwards,
    // the earlier ones leftwards, each ending at the first out of reach.
    const bool start_right = static_cast<double>(hard) >= tp;
    const auto first_reaching = std::partition_point(cums.begin(), cums.end(), [&](long long c) {
      return static_cast<double>(c) + static_cast<double>(hard) < tp;
    });
    const auto pivot = used.lower_bound(static_cast<std::size_t>(first_reaching - cums.begin()));
    bool going = !start_right || visit(std::nullopt);
    for (auto it = pivot; going && it != used.end(); ++it) going = visit(*it);
    going = true;
    for (auto it = pivot; going && it != used.begin();) going = visit(*--it);
    if (going && !start_right) visit(std::nullopt);
    if (best_idx >= 0) {
      selected.push_back(static_cast<std::size_t>(best_idx));
      used.insert(static_cast<std::size_t>(best_idx));
    }
  }
  std::sort(selected.begin(), selected.end());

  std::vector<std::string> lines;
  std::size_t from = 0;
  auto take = [&](std::size_t to) {  // words [from, to)
    lines.push_back(core::join(std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(from),
                                                        words.begin() + static_cast<std::ptrdiff_t>(to)),
                               " "));
    from = to;
  };
  for (std::size_t idx : selected) take(idx + 1);
  take(words.size());

  if (lines.size() >= 2 &&
      static_cast<long long>(core::cp_len(core::remove_ws(lines.back()))) <= SHORT_TAIL_CHARS) {
    std::string merged = lines[lines.size() - 2] + " " + lines.back();
    if (_len(merged) - HARD_TOLERANCE <= hard) {
      lines.pop_back();
      lines.back() = std::move(merged);
    }
  }
  for (const auto& line : lines) {
    if (_len(line) - HARD_TOLERANCE > hard) {
      return detail::split_balanced_fallback(text, target, hard, max_lines);
    }
  }
  return lines;
}

std::vector<std::string> detail::split_balanced_fallback(const std::string& text, long long target,
                                                  long long hard,
                                                  std::optional<long long> max_lines) {
  const std::vector<std::string> words = core::split_ws(text);
  if (target <= 0) throw SplitterFailure::value_error("split_balanced: target must be positive");
  const long long text_len = _len(text);
  const long long n_chunks = _chunks_for(text_len, target, max_lines);
  const double target_per_chunk = static_cast<double>(text_len) / static_cast<double>(n_chunks);

  std::vector<std::string> lines;
  std::vector<std::string> current;
  long long current_len = 0;
  auto close = [&] {
    lines.push_back(core::join(current, " "));
    current.clear();
  };
  for (const auto& w : words) {
    const long long wl = _len(w);
    if (current.empty()) {
      current.push_back(w);
      current_len = wl;
      continue;
    }
    const long long candidate = current_len + 1 + wl;
    if (candidate > hard) {
      close();
      current.push_back(w);
      current_len = wl;
      continue;
    }
    const long long remaining_chunks = n_chunks - static_cast<long long>(lines.size()) - 1;
    if (remaining_chunks > 0 && static_cast<double>(current_len) >= target_per_chunk) {
      close();
      current.push_back(w);
      current_len = wl;
      continue;
    }
    current.push_back(w);
    current_len = candidate;
  }
  if (!current.empty()) close();

  if (max_lines && static_cast<long long>(lines.size()) > *max_lines) {
    // Only reached with a limit of two or more; a smaller one keeps one line.
    const std::size_t keep =
        static_cast<std::size_t>(std::max<long long>(1, *max_lines) - 1);
    std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(keep), lines.end());
    lines.resize(keep);
    lines.push_back(core::join(rest, " "));
  }
  return lines;
}

std::vector<std::string> split_into_lines(const std::string& text, const SubtitlePolicy& policy) {
  validate_policy(policy);
  return split_balanced(text, policy.max_chars_per_line, policy.hard_chars_per_line(),
                        policy.max_lines);
}

std::vector<std::string> split_long_text(const std::string& text, const SubtitlePolicy& policy) {
  validate_policy(policy);
  return split_balanced(text, policy.max_chars_total(), policy.hard_chars_total(), std::nullopt);
}

}  // namespace quillomark::subtitle_splitter
