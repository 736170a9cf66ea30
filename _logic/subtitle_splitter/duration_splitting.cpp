/*
 * Cuts a run of words whose span exceeds the policy's maximum duration into contiguous pieces. It
 * picks a piece count from the span, then, for each evenly spaced time target, takes the unused
 * word boundary whose split score, less a penalty for its distance from the target, is highest. If
 * a piece then overruns or runs too short, or no boundary was taken, an equal-time greedy cut is
 * used instead, and the result of either cut goes through merge_short_char_pieces.
 */
#include "subtitle_splitter/duration_splitting.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "core/text.hpp"
#include "subtitle_splitter/failure.hpp"
#include "subtitle_splitter/split_scoring.hpp"

namespace quillomark::subtitle_splitter {

namespace {

// Each second between a boundary and its target costs this many score points: a boundary scored 2
// lying 0.2 s off target adjusts to 2 - 5 = -3.
constexpr double TIME_DISTANCE_WEIGHT = 25.0;
// A scored piece longer than 1.3 times the maximum duration (5.2 s for a 4 s maximum) sends the
// chunk to the equal-time cut.
constexpr double OVERRUN_FACTOR = 1.3;
constexpr std::size_t SHORT_FRAGMENT_CHARS = 5;
// A boundary whose adjusted score is not above this is never taken for a target.
constexpr double INITIAL_BEST_DURATION_SCORE = -1000000000.0;

// Counts code points of the trimmed word texts; spaces between words are not counted.
std::size_t _chars(const WordPiece& piece) {
  std::size_t n = 0;
  for (const auto& w : piece) n += core::cp_len(detail::word_text(w));
  return n;
}

// Seconds from the first word's start to the last word's end; the piece must not be empty.
double _span(const WordPiece& piece) { return piece.back().end - piece.front().start; }

}  // namespace

std::string detail::word_text(const Word& w) {
  if (w.text && !w.text->empty()) return core::strip(*w.text);
  if (w.word && !w.word->empty()) return core::strip(*w.word);
  return {};
}

std::vector<WordPiece> split_word_chunk_by_duration(const std::vector<Word>& chunk_words,
                                                    const SubtitlePolicy& policy) {
  // An empty chunk returns before the policy is validated.
  if (chunk_words.empty()) return {};
  validate_policy(policy);
  const double max_dur = policy.max_duration_sec;
  const double duration = _span(chunk_words);
  if (duration <= max_dur) return {chunk_words};
  // A NaN span fails the comparison above, so it reaches this check instead of returning as one
  // piece.
  if (std::isnan(duration)) {
    throw SplitterFailure::value_error("word times must be numbers, got a NaN span");
  }

  // The quotient may be huge (or infinite) for a tiny maximum: clamp to the
  // word count in floating point before converting.
  const double wanted = std::min(std::ceil(duration / max_dur),
                                 static_cast<double>(chunk_words.size()));
  // Then lowered until each piece would last at least MIN_PIECE_SEC: a 1.0 s span with a 0.3 s
  // maximum and enough words wants 4 pieces, but 0.25, 0.33 and 0.5 s are all under 0.7 s, so it
  // drops to one and the chunk is returned whole.
  long long n_splits = static_cast<long long>(wanted);
  while (n_splits > 1 && duration / static_cast<double>(n_splits) < MIN_PIECE_SEC) --n_splits;
  if (n_splits <= 1) return {chunk_words};

  // A candidate cut after a word: its end time relative to the chunk's first start, and the score
  // for splitting between it and the next word.
  struct Bound {
    double t;
    int sc;
  };
  const double first_start = chunk_words.front().start;
  std::vector<Bound> bounds;
  bounds.reserve(chunk_words.size());
  for (std::size_t i = 0; i + 1 < chunk_words.size(); ++i) {
    bounds.push_back({chunk_words[i].end - first_start,
                      detail::score_split_after(detail::word_text(chunk_words[i]), detail::word_text(chunk_words[i + 1]))});
  }

  const double step = duration / static_cast<double>(n_splits);
  std::vector<std::size_t> selected;
  std::set<std::size_t> used;
  // Each of the n_splits - 1 targets takes the best unused boundary; among equal scores the
  // earliest wins, since only a strictly higher score replaces the best.
  for (long long k = 1; k < n_splits; ++k) {
    const double target = step * static_cast<double>(k);
    long long best_idx = -1;
    double best = INITIAL_BEST_DURATION_SCORE;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      if (used.count(i) > 0) continue;
      const double adjusted = bounds[i].sc - std::fabs(bounds[i].t - target) * TIME_DISTANCE_WEIGHT;
      if (adjusted > best) {
        best = adjusted;
        best_idx = static_cast<long long>(i);
      }
    }
    if (best_idx >= 0) {
      selected.push_back(static_cast<std::size_t>(best_idx));
      used.insert(static_cast<std::size_t>(best_idx));
    }
  }
  // Picks are made target by target, not by position, so they are sorted before cutting.
  std::sort(selected.begin(), selected.end());

  std::vector<WordPiece> pieces;
  std::size_t from = 0;
  auto cut = [&](std::size_t to) {
    if (to > from) {
      pieces.emplace_back(chunk_words.begin() + static_cast<std::ptrdiff_t>(from),
                          chunk_words.begin() + static_cast<std::ptrdiff_t>(to));
    }
    from = to;
  };
  // A boundary after word idx ends a piece at idx + 1; the indices are distinct and below the last
  // word, so every piece is non-empty.
  for (std::size_t idx : selected) cut(idx + 1);
  cut(chunk_words.size());

  bool bad = false;
  for (const auto& p : pieces) {
    const double d = _span(p);
    if (d > OVERRUN_FACTOR * max_dur || (pieces.size() >= 2 && d < MIN_PIECE_SEC)) bad = true;
  }
  // Fewer than two pieces means no target found a boundary above the initial best.
  if (bad || pieces.size() < 2) {
    return detail::merge_short_char_pieces(detail::split_word_chunk_by_equal_durations(chunk_words, n_splits));
  }
  return detail::merge_short_char_pieces(pieces);
}

std::vector<WordPiece> detail::split_word_chunk_by_equal_durations(const std::vector<Word>& chunk_words,
                                                                   long long n_splits) {
  if (chunk_words.empty()) return {};
  if (n_splits == 0) throw SplitterFailure::value_error("n_splits must not be zero");
  const double target_duration = _span(chunk_words) / static_cast<double>(n_splits);
  std::vector<WordPiece> result;
  WordPiece current;
  for (const auto& w : chunk_words) {
    if (current.empty()) {
      current.push_back(w);
      continue;
    }
    // Measured from the piece's first start to this word's end, yet this word opens the next
    // piece: words at 0-1, 1-2, 2-3 and 3-4 s with n_splits 2 (target 2 s) give [0-1] and [1-2,
    // 2-3, 3-4].
    const double current_duration = w.end - current.front().start;
    // Pieces still allowed after the current one; at zero the remaining words all join the last
    // piece, so a positive n_splits yields at most that many pieces.
    const long long remaining_splits = n_splits - static_cast<long long>(result.size()) - 1;
    if (current_duration >= target_duration && remaining_splits > 0) {
      result.push_back(std::move(current));
      current = WordPiece{w};
    } else {
      current.push_back(w);
    }
  }
  if (!current.empty()) result.push_back(std::move(current));
  return result;
}

std::vector<WordPiece> detail::merge_short_char_pieces(const std::vector<WordPiece>& pieces) {
  std::vector<WordPiece> out;
  std::size_t last_chars = 0;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    const std::size_t chars = _chars(piece);
    // A piece joins the previous output piece when either one is short: pieces of 3, 10 and 2
    // characters become one piece of 15.
    if (!out.empty() && (chars < SHORT_FRAGMENT_CHARS || last_chars < SHORT_FRAGMENT_CHARS)) {
      out.back().insert(out.back().end(), piece.begin(), piece.end());
      // The merged piece's running total, so once it reaches five characters it stops absorbing
      // pieces of normal length.
      last_chars += chars;
    } else {
      out.push_back(piece);
      last_chars = chars;
    }
  }
  return out;
}

}  // namespace quillomark::subtitle_splitter
