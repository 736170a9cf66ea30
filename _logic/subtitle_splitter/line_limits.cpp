/*
 * Rewraps each subtitle's text into lines of at most the policy's characters with a shortest-path
 * search, and splits a subtitle that has more lines than allowed into consecutive subtitles. Times
 * inside a subtitle come from a mapping of character offsets: through the recognised words found
 * in its window when their non-space text equals its own, in proportion otherwise. The same
 * mapping scores one-line subtitles by duration and places the cut times between line groups.
 */
#include "subtitle_splitter/line_limits.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "core/text.hpp"
#include "subtitle_splitter/parts_mapping.hpp"
#include "subtitle_splitter/word_index.hpp"

namespace quillomark::subtitle_splitter {

namespace {

// Widens each subtitle's window by a millisecond on either side for the word lookup.
constexpr double WINDOW_TOLERANCE_SEC = 0.001;

// A subtitle's time mapping: through its recognised words when they spell
// its text, in proportion to its characters otherwise.
class TimeMapping {
 public:
  // Records each word's times, the non-space characters before it and its own count, so an offset
  // can be located by binary search.
  TimeMapping(const SubtitleEvent& ev, const std::vector<const Word*>& native,
               long long text_len, bool matched)
      : start_(ev.start), end_(ev.end), text_len_(text_len), matched_(matched) {
    if (!matched_) return;
    long long consumed = 0;
    for (const Word* w : native) {
      const long long count = static_cast<long long>(non_space_count(word_text_by_key(*w)));
      if (count == 0) continue;  // never reaches an offset
      words_.push_back({w->start, w->end, consumed, count});
      consumed += count;
    }
  }

  // Offset 0 and the full length map to the subtitle's own start and end exactly.
  double operator()(long long offset) const {
    if (offset == 0) return start_;
    if (offset == text_len_) return end_;
    if (matched_) {
      // The first word whose characters reach the offset.
      auto it = std::lower_bound(words_.begin(), words_.end(), offset,
                                 [](const Span& s, long long off) { return s.consumed + s.count < off; });
      if (it != words_.end()) {
        // Interpolates inside the word: words "ab" (0-1 s) and "cde" (1-2.5 s) map offset 3 to 1 +
        // 1.5 * 1/3 = 1.5 s, and offset 2 to the end of "ab", 1.0 s.
        return it->start + (it->end - it->start) * static_cast<double>(offset - it->consumed) /
                               static_cast<double>(it->count);
      }
    }
    // Proportional fallback, with the max guarding an empty text: a subtitle at 10-14 s with 8
    // characters maps offset 2 to 11 s.
    return start_ + (end_ - start_) * static_cast<double>(offset) /
                        static_cast<double>(std::max<long long>(1, text_len_));
  }

 private:
  struct Span {
    double start, end;
    long long consumed, count;
  };
  double start_, end_;
  long long text_len_;
  bool matched_;
  std::vector<Span> words_;
};

// A word longer than the limit is cut into pieces of at most `limit` code
// points, each cut on a grapheme boundary (the last one at or before the
// limit): an emoji sequence or a letter with its combining marks is never
// parted. A single cluster longer than the limit stays whole.
std::vector<std::pair<std::size_t, std::size_t>> _word_pieces(const std::u32string& cps, std::size_t limit) {
  if (cps.size() <= limit) return {{0, cps.size()}};
  const std::vector<std::size_t> bounds = core::grapheme_boundaries(cps);
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  // k carries over between pieces, so each search resumes at the last cut: with boundary positions
  // 0, 2, 4, 5 and a limit of 3 the pieces are [0, 2) and [2, 5).
  std::size_t first = 0, k = 0;
  while (first < cps.size()) {
    std::size_t last = 0;
    while (k + 1 < bounds.size() && bounds[k + 1] <= first + limit) last = bounds[++k];
    if (last <= first) last = bounds[++k];  // one cluster longer than the limit
    pieces.emplace_back(first, last);
    first = last;
  }
  return pieces;
}

}  // namespace

// Shortest-path search over token prefixes: best[end] holds the least (lines, penalty, sum of
// squared line lengths) for the first end tokens, compared lexicographically, and previous[end]
// holds the start of its last line.
std::vector<std::string> balanced_limit_lines(const std::string& text, long long limit,
                                              const BoundaryFn& boundary, long long max_lines,
                                              double min_duration) {
  // A limit below one is treated as one.
  limit = std::max<long long>(1, limit);
  std::vector<std::string> tokens;
  for (const auto& word : core::split_ws(text)) {
    const std::u32string cps = core::to_u32(word);
    for (const auto& [first, last] : _word_pieces(cps, static_cast<std::size_t>(limit)))
      tokens.push_back(core::to_utf8(std::u32string_view(cps).substr(first, last - first)));
  }
  const std::size_t n = tokens.size();
  if (n == 0) return {};
  // Prefix code-point counts; tokens hold no whitespace, so these are the non-space offsets the
  // boundary mapping expects.
  std::vector<long long> counts(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    counts[j + 1] = counts[j] + static_cast<long long>(core::cp_len(tokens[j]));
  }
  // The mapping is pure, so each prefix's time is asked once.
  std::vector<double> times(n + 1);
  for (std::size_t j = 0; j <= n; ++j) times[j] = boundary(counts[j]);

  using Score = std::tuple<long long, double, long long>;  // lines, penalty, squares
  std::vector<std::optional<Score>> best(n + 1);
  std::vector<std::size_t> previous(n + 1, 0);
  best[0] = Score{0, 0.0, 0};
  for (std::size_t end = 1; end <= n; ++end) {
    // Walks line starts backwards; the line only grows, so the first one over the limit ends the
    // walk.
    for (std::size_t s = end; s-- > 0;) {
      const long long line_len =
          counts[end] - counts[s] + static_cast<long long>(end - s - 1);
      if (line_len > limit) break;
      const double duration = times[end] - times[s];
      const double shortfall = min_duration - duration;
      // Only one-line subtitles are penalised, by the squared shortfall: a line lasting 0.6 s
      // against a 1.0 s minimum adds 0.16.
      const double penalty = (max_lines == 1 && shortfall > 0) ? shortfall * shortfall : 0.0;
      const auto& [lines, pen, squares] = *best[s];
      // When lines and penalty tie, evener lines win: ten characters as lines of 5 and 5 square to
      // 50, beating 8 and 2 at 68.
      const Score candidate{lines + 1, pen + penalty, squares + line_len * line_len};
      if (!best[end] || candidate < *best[end]) {
        best[end] = candidate;
        previous[end] = s;
      }
    }
  }
  std::vector<std::string> lines;
  // Follows previous back from the end, so the lines come out last first and are reversed below.
  for (std::size_t end = n; end != 0; end = previous[end]) {
    std::vector<std::string> run(tokens.begin() + static_cast<std::ptrdiff_t>(previous[end]),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(end));
    lines.push_back(core::join(run, " "));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

// Returns the events in order, each either rewrapped in place or replaced by consecutive events
// that divide its lines and run from its start to its end.
std::vector<SubtitleEvent> enforce_word_boundary_limits(std::vector<SubtitleEvent> events,
                                                        const std::vector<Word>& words,
                                                        const SubtitlePolicy& policy) {
  validate_policy(policy);
  const long long limit = std::max<long long>(1, policy.max_chars_per_line);
  const std::size_t group_size = static_cast<std::size_t>(policy.max_lines);
  const WordIndex index(words);
  std::vector<SubtitleEvent> result;
  result.reserve(events.size());
  for (auto& ev : events) {
    const std::string plain = ev.plain_text();
    const std::u32string text = non_space_text(plain);
    const auto native = index.within(ev.start - WINDOW_TOLERANCE_SEC, ev.end + WINDOW_TOLERANCE_SEC);
    std::u32string spelled;
    for (const Word* w : native) spelled += non_space_text(word_text_by_key(*w));
    // Matching compares non-space text only, so different spacing between words still allows word
    // times.
    const bool matched = spelled == text;
    const long long text_len = static_cast<long long>(text.size());
    const TimeMapping boundary(ev, native, text_len, matched);

    std::vector<std::string> lines = balanced_limit_lines(
        plain, limit, std::cref(boundary), policy.max_lines, policy.min_duration_sec);
    if (lines.size() <= group_size) {
      ev.lines = std::move(lines);
      result.push_back(std::move(ev));
      continue;
    }
    // total runs across groups, so each group ends at the time of the non-space characters before
    // the next group; the last group ends at the event's own end, and each group starts where the
    // previous one ended.
    long long total = 0;
    double group_start = ev.start;
    for (std::size_t g = 0; g < lines.size(); g += group_size) {
      const std::size_t g_end = std::min(lines.size(), g + group_size);
      std::vector<std::string> group(lines.begin() + static_cast<std::ptrdiff_t>(g),
                                     lines.begin() + static_cast<std::ptrdiff_t>(g_end));
      for (const auto& line : group) total += static_cast<long long>(non_space_count(line));
      const double group_end = g_end == lines.size() ? ev.end : boundary(total);
      result.push_back(SubtitleEvent{group_start, group_end, std::move(group)});
      group_start = group_end;
    }
  }
  return result;
}

}  // namespace quillomark::subtitle_splitter
