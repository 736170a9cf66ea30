/*
 * Repeatedly takes the lowest-scoring replacement among adjacent event pairs where at least one
 * event is shorter than the minimum duration. A replacement either joins the pair into one event
 * or re-cuts it into two at a recognised word end. A pair qualifies only if the gap is between 0
 * and 0.8 s, the first event does not end a sentence, and the recognised words in the pair's
 * window spell its non-space text exactly. A join scores 0 and a cut scores 1 plus the absolute
 * length difference of its halves, so a fitting join beats every cut.
 */
#include "subtitle_splitter/rebalancing.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/text.hpp"
#include "subtitle_splitter/parts_mapping.hpp"
#include "subtitle_splitter/word_index.hpp"

namespace quillomark::subtitle_splitter {

namespace {

// Widens the word window by a millisecond on each side of the pair's span.
constexpr double REBALANCE_WINDOW_TOLERANCE_SEC = 0.001;
constexpr double MAX_PAIR_GAP_SEC = 0.8;
constexpr char32_t TERMINATORS[] = {U'.', U'?', U'!', U'。', U'？', U'！'};

// Trailing whitespace is ignored. "Done. " ends a sentence; "Done" does not.
bool _ends_sentence(const std::string& text) {
  const std::u32string t = core::to_u32(core::rstrip(text));
  if (t.empty()) return false;
  return std::find(std::begin(TERMINATORS), std::end(TERMINATORS), t.back()) !=
         std::end(TERMINATORS);
}

// The best re-cut of one pair: smallest score, the first found among equals.
struct Candidate {
  long long score;
  std::vector<SubtitleEvent> replacement;
};

std::optional<Candidate> _best_for_pair(const SubtitleEvent& a, const SubtitleEvent& b,
                                         const WordIndex& index, const SubtitlePolicy& policy) {
  // Nothing to do when both events already reach the minimum duration.
  if (std::min(a.duration(), b.duration()) >= policy.min_duration_sec) return std::nullopt;
  const double gap = b.start - a.end;
  // Overlapping pairs (negative gap), far-apart pairs and NaN gaps are all skipped.
  if (!(0.0 <= gap && gap <= MAX_PAIR_GAP_SEC)) return std::nullopt;
  const std::string a_text = a.plain_text();
  // A first event that closes a sentence is left alone, so no join or cut crosses a sentence end.
  if (_ends_sentence(a_text)) return std::nullopt;
  const std::string pair_text = a_text + " " + b.plain_text();
  const auto native = index.within(a.start - REBALANCE_WINDOW_TOLERANCE_SEC, b.end + REBALANCE_WINDOW_TOLERANCE_SEC);
  if (native.empty()) return std::nullopt;
  std::u32string spelled;
  for (const Word* w : native) spelled += non_space_text(word_text_by_key(*w));
  // If the recognised words spell anything other than the pair's text, their end times cannot
  // place a cut, so the pair is skipped.
  if (spelled != non_space_text(pair_text)) return std::nullopt;

  std::optional<Candidate> best;
  auto offer = [&](long long score, std::vector<SubtitleEvent> replacement) {
    // Strict comparison keeps the first candidate among equal scores, so a join offered first wins
    // a tie.
    if (!best || score < best->score) best = Candidate{score, std::move(replacement)};
  };

  const auto merged = lines_for(pair_text, policy);
  const double pair_span = b.end - a.start;
  // lines_for returns no lines for empty text, which is why an empty layout is rejected as well as
  // a missing one.
  if (merged && !merged->empty() && policy.min_duration_sec <= pair_span &&
      pair_span <= policy.max_duration_sec) {
    offer(0, {SubtitleEvent{a.start, b.end, *merged}});
  }

  // Cut times by the non-space count that ends each recognised word; a later
  // word reaching the same count (an empty one) overwrites the time.
  std::map<std::size_t, double> boundaries;
  std::size_t count = 0;
  for (const Word* w : native) {
    count += non_space_count(word_text_by_key(*w));
    boundaries[count] = w->end;
  }

  const std::vector<std::string> tokens = core::split_ws(pair_text);
  std::vector<std::size_t> token_len, token_norm;
  for (const auto& t : tokens) {
    token_len.push_back(core::cp_len(t));
    token_norm.push_back(non_space_count(t));
  }
  // This is the code-point length of the tokens joined by single spaces. Example: tokens
  // "ab","cd","e" have lengths 2, 2, 1, so the total is 5 + 2 = 7.
  std::size_t total_len = tokens.empty() ? 0 : tokens.size() - 1;
  for (std::size_t l : token_len) total_len += l;
  std::size_t left_len = 0, left_norm = 0;
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    // Continuing the example: k=1 gives left 2 and right 7−2−1 = 4 ("cd e"); k=2 gives left 5 and
    // right 1.
    left_len += token_len[k - 1] + (k > 1 ? 1 : 0);
    left_norm += token_norm[k - 1];
    const std::size_t right_len = total_len - left_len - 1;
    // A cut is allowed only where some recognised word ends at exactly this non-space count, never
    // inside a word.
    auto t_it = boundaries.find(left_norm);
    if (t_it == boundaries.end()) continue;
    const std::vector<std::string> left_tokens(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(k));
    const std::vector<std::string> right_tokens(tokens.begin() + static_cast<std::ptrdiff_t>(k), tokens.end());
    const auto left_lines = lines_for(core::join(left_tokens, " "), policy);
    if (!left_lines) continue;
    const auto right_lines = lines_for(core::join(right_tokens, " "), policy);
    if (!right_lines) continue;
    const double t = t_it->second;
    const double left_dur = t - a.start;
    const double right_dur = b.end - t;
    // Each half must itself meet both duration limits.
    if (std::min(left_dur, right_dur) < policy.min_duration_sec) continue;
    if (std::max(left_dur, right_dur) > policy.max_duration_sec) continue;
    const long long diff = static_cast<long long>(left_len) - static_cast<long long>(right_len);
    // In the example, k=1 scores 1+|2−4| = 3 and k=2 scores 1+|5−1| = 5, so the more even cut
    // wins.
    offer(1 + std::llabs(diff),
          {SubtitleEvent{a.start, t, *left_lines}, SubtitleEvent{t, b.end, *right_lines}});
  }
  return best;
}

}  // namespace

// Packs tokens greedily and uses the soft per-line limit, not the hard one. Empty or all-space
// text gives zero lines, not none.
std::optional<std::vector<std::string>> lines_for(const std::string& text,
                                                  const SubtitlePolicy& policy) {
  std::vector<std::string> lines;
  long long last_len = 0;
  for (const auto& token : core::split_ws(text)) {
    const long long len = static_cast<long long>(core::cp_len(token));
    if (len > policy.max_chars_per_line) return std::nullopt;
    // Example with a limit of 10: "aaaa bbbb" is 9 wide; adding " cc" would make 12, so "cc"
    // starts a new line.
    if (!lines.empty() && last_len + 1 + len <= policy.max_chars_per_line) {
      lines.back() += " " + token;
      last_len += 1 + len;
    } else {
      lines.push_back(token);
      last_len = len;
    }
  }
  if (static_cast<long long>(lines.size()) > policy.max_lines) return std::nullopt;
  return lines;
}

std::vector<SubtitleEvent> rebalance_short_events(const std::vector<SubtitleEvent>& events,
                                                  const std::vector<Word>& words,
                                                  const SubtitlePolicy& policy) {
  // Validated again because this function can be called apart from split_transcript.
  validate_policy(policy);
  std::vector<SubtitleEvent> result = events;
  // Fewer than two events form no pair.
  if (result.size() < 2) return result;
  const WordIndex index(words);

  // A pair's candidates depend only on its two subtitles, so each pair's
  // best is kept and only the pairs next to a replacement are looked at again.
  std::vector<std::optional<Candidate>> pair_best(result.size() - 1);
  auto refresh = [&](std::size_t i) {
    if (i < pair_best.size()) pair_best[i] = _best_for_pair(result[i], result[i + 1], index, policy);
  };
  // pair_best[i] holds the candidate for events i and i+1, and its size stays one less than
  // result's.
  for (std::size_t i = 0; i < pair_best.size(); ++i) refresh(i);

  // Bounds the number of replacements at the starting event count, whatever candidates later
  // rounds produce.
  const std::size_t max_iterations = events.size();
  for (std::size_t iteration = 0; iteration < max_iterations; ++iteration) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < pair_best.size(); ++i) {
      // Lowest score wins, and the lowest index wins a tie.
      if (pair_best[i] && (!chosen || pair_best[i]->score < pair_best[*chosen]->score)) chosen = i;
    }
    if (!chosen) break;
    const std::size_t i = *chosen;
    std::vector<SubtitleEvent> replacement = std::move(pair_best[i]->replacement);
    if (replacement.size() == 1) {
      result[i] = std::move(replacement[0]);
      // A join removes event i+1 and pair entry i together, keeping the sizes in step. Then only
      // pairs touching the new event are recomputed; refresh skips an index past the end.
      result.erase(result.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      pair_best.erase(pair_best.begin() + static_cast<std::ptrdiff_t>(i));
      if (i > 0) refresh(i - 1);
      refresh(i);
    } else {
      // A cut changes both events, so the pairs on either side and the pair itself are recomputed.
      result[i] = std::move(replacement[0]);
      result[i + 1] = std::move(replacement[1]);
      if (i > 0) refresh(i - 1);
      refresh(i);
      refresh(i + 1);
    }
  }
  return result;
}

}  // namespace quillomark::subtitle_splitter
