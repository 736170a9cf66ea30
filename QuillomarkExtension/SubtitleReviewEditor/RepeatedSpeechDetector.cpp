/*
 * Implements restart detection. speechTokens turns a clause into lowercased words with punctuation
 * trimmed from both ends. rowAttempts cuts a row into comma clauses that carry the row's times.
 * The pair test compares a clause with the one after it: detectRepeats tokenises every attempt
 * once and tests each neighbouring pair, while abandonedStart tests a single pair. A pair counts
 * when the later row starts no earlier than the earlier row and at most MAX_GAP_SEC after it ends,
 * and the two clauses begin with the same run of at least two tokens. That run must also hold at
 * least four characters and cover at least 60 % of the earlier clause's tokens.
 */
#include "SubtitleReviewEditor/RepeatedSpeechDetector.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "core/text.hpp"

namespace quillomark::extension::RepeatedSpeechDetector {

namespace {

bool _isPunctuation(char32_t cp) { return u_ispunct(static_cast<UChar32>(cp)); }

// The pair test over tokens made once per attempt.
bool _isAbandonedStart(const Attempt& a, const Attempt& b, const std::vector<std::string>& tokensA,
                       const std::vector<std::string>& tokensB, CharacterBreaks& breaks) {
  // Clauses of one row pass: their difference is negative, their times equal.
  if (b.time - a.end > MAX_GAP_SEC || a.time > b.time) return false;
  // With "we can go" and "we can go now" the shared run is 3 tokens, "wecango" holds 7 characters
  // and the share is 3 / 3 = 1.0, so the first clause is reported. "we went home" and "we can go"
  // share one token and fail.
  std::size_t shared = 0;
  while (shared < tokensA.size() && shared < tokensB.size() && tokensA[shared] == tokensB[shared]) ++shared;
  if (shared < MIN_SHARED_TOKENS) return false;
  std::string joined;
  for (std::size_t k = 0; k < shared; ++k) joined += tokensA[k];
  if (breaks.count(joined) < MIN_SHARED_CHARACTERS) return false;
  const double share = static_cast<double>(shared) / static_cast<double>(std::max<std::size_t>(1, tokensA.size()));
  return share >= MIN_SHARE;
}

}  // namespace

std::vector<std::string> speechTokens(std::string_view text) {
  const std::u32string lower = core::to_u32(lowercased(text));
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && isWhitespace(lower[i])) ++i;
    std::size_t end = i;
    while (end < lower.size() && !isWhitespace(lower[end])) ++end;
    std::size_t first = i, last = end;
    while (first < last && _isPunctuation(lower[first])) ++first;
    while (last > first && _isPunctuation(lower[last - 1])) --last;
    if (first < last) tokens.push_back(core::to_utf8(std::u32string_view(lower).substr(first, last - first)));
    i = end;
  }
  return tokens;
}

std::vector<Attempt> rowAttempts(double start, double end, std::string_view text) {
  std::vector<Attempt> out;
  auto keep = [&](std::string_view piece) {
    if (!trimWhitespace(piece).empty()) out.push_back({start, end, std::string(piece)});
  };
  // The full-width comma is matched as its three UTF-8 bytes, so the text is cut without being
  // decoded.
  constexpr std::string_view FULL_WIDTH_COMMA = "\xEF\xBC\x8C";  // U+FF0C
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ',') {
      keep(text.substr(from, i - from));
      from = ++i;
    } else if (text.substr(i, FULL_WIDTH_COMMA.size()) == FULL_WIDTH_COMMA) {
      keep(text.substr(from, i - from));
      from = i += FULL_WIDTH_COMMA.size();
    } else {
      ++i;
    }
  }
  // The piece after the last comma, or the whole text when there is none, is kept too.
  keep(text.substr(from));
  return out;
}

std::optional<Attempt> abandonedStart(const std::vector<Attempt>& attempts, std::size_t n) {
  // This also covers an empty list and any `n` past the end.
  if (n + 1 >= attempts.size()) return std::nullopt;
  CharacterBreaks breaks;
  if (_isAbandonedStart(attempts[n], attempts[n + 1], speechTokens(attempts[n].text),
                        speechTokens(attempts[n + 1].text), breaks))
    return attempts[n];
  return std::nullopt;
}

std::vector<Attempt> detectRepeats(const std::vector<Attempt>& attempts) {
  std::vector<Attempt> reports;
  if (attempts.size() < 2) return reports;
  std::vector<std::vector<std::string>> tokens;
  tokens.reserve(attempts.size());
  // Each clause is tokenised once here rather than in both pairs it belongs to.
  for (const auto& a : attempts) tokens.push_back(speechTokens(a.text));
  CharacterBreaks breaks;
  for (std::size_t n = 0; n + 1 < attempts.size(); ++n)
    if (_isAbandonedStart(attempts[n], attempts[n + 1], tokens[n], tokens[n + 1], breaks))
      reports.push_back(attempts[n]);
  return reports;
}

}  // namespace quillomark::extension::RepeatedSpeechDetector
