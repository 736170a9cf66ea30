#pragma once
// Restarts in the reviewed subtitles: a speaker breaks off a sentence and
// starts it again from its first words, and the recogniser keeps both
// attempts. Every row is cut into comma clauses; a clause is reported when
// the clause after it starts again with the same words. Pure functions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::extension::RepeatedSpeechDetector {

// One clause with the times of the row it comes from.
struct Attempt {
  double time = 0;   // the row's start, seconds
  double end = 0;    // the row's end, seconds
  std::string text;  // the clause as cut, not trimmed
  bool operator==(const Attempt&) const = default;
};

// The later clause must start at most this long after the earlier row ends.
inline constexpr double MAX_GAP_SEC = 8.0;
inline constexpr std::size_t MIN_SHARED_TOKENS = 2;
inline constexpr std::size_t MIN_SHARED_CHARACTERS = 4;
inline constexpr double MIN_SHARE = 0.6;

// Lowercased words cut at white space and line breaks, each stripped of
// punctuation at both ends; empty ones dropped.
std::vector<std::string> speechTokens(std::string_view text);

// The clauses of one row: its text cut at every "," and "，", keeping the
// pieces that hold more than white space.
std::vector<Attempt> rowAttempts(double start, double end, std::string_view text);

// The attempt at `n` when it is an abandoned start of the attempt at n + 1;
// nothing otherwise (also when `n` has no follower).
std::optional<Attempt> abandonedStart(const std::vector<Attempt>& attempts, std::size_t n);

// Every attempt that the pair test reports, in order.
std::vector<Attempt> detectRepeats(const std::vector<Attempt>& attempts);

}  // namespace quillomark::extension::RepeatedSpeechDetector
