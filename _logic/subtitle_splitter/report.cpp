/*
 * Formats splitter results for people and for the output document. The summary covers preset,
 * mode, policy limits, counts, line distribution, character and duration statistics, and warnings.
 * The sample lists the first events with control characters escaped. The document holds the
 * preset, mode, every policy field and each event's document form. The print functions only write
 * the built strings to standard output.
 */
#include "subtitle_splitter/report.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "subtitle_splitter/failure.hpp"

namespace quillomark::subtitle_splitter {

namespace {

std::string _f(double x) { return core::format_float(x); }
std::string _i(long long x) { return std::to_string(x); }

// Writes the exact bytes with no format interpretation.
void _write_stdout(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

}  // namespace

std::string summary_text(const std::vector<SubtitleEvent>& events, const SubtitlePolicy& policy,
                         const std::string& mode, const std::string& preset) {
  const Preset* p = find_preset(preset);
  // The summary needs the preset's description, so an unknown name throws a missing-key failure
  // carrying that name.
  if (p == nullptr) throw SplitterFailure::missing_key(preset);
  std::string out;
  auto line = [&](const std::string& s) { out += s + "\n"; };
  line("");
  line("[preset] " + preset + " - " + p->description);
  line("[mode] " + mode);
  line("");
  line("[policy]");
  line("  max_lines: " + _i(policy.max_lines));
  line("  max_chars_per_line (soft): " + _i(policy.max_chars_per_line));
  // These derived-limit calls can throw a value error for a policy out of range.
  line("  hard_chars_per_line: " + _i(policy.hard_chars_per_line()));
  line("  max_chars_total: " + _i(policy.max_chars_total()) + " (hard " +
       _i(policy.hard_chars_total()) + ")");
  line("  duration: " + _f(policy.min_duration_sec) + "s ~ " + _f(policy.max_duration_sec) + "s");
  line("");
  line("[result]");
  line("  total subtitles: " + _i(static_cast<long long>(events.size())));

  // Keyed by line count so the output is ascending. Example: events with 1, 2 and 2 lines print
  // "{1: 1, 2: 2}".
  std::map<std::size_t, long long> distribution;
  for (const auto& ev : events) ++distribution[ev.lines.size()];
  std::string dist = "{";
  for (const auto& [n_lines, count] : distribution) {
    // Anything past the opening brace means an entry is already written.
    if (dist.size() > 1) dist += ", ";
    dist += std::to_string(n_lines) + ": " + _i(count);
  }
  line("  line distribution: " + dist + "}");

  // Statistics only when there are events, which also keeps n from being zero.
  if (!events.empty()) {
    // Seeded from the first event so that min and max start from a real value.
    long long min_chars = events.front().char_count(), max_chars = min_chars, sum_chars = 0;
    double min_dur = events.front().duration(), max_dur = min_dur, sum_dur = 0.0;
    for (const auto& ev : events) {
      const long long c = ev.char_count();
      min_chars = std::min(min_chars, c);
      max_chars = std::max(max_chars, c);
      sum_chars += c;
      const double d = ev.duration();
      min_dur = std::min(min_dur, d);
      max_dur = std::max(max_dur, d);
      sum_dur += d;
    }
    const double n = static_cast<double>(events.size());
    line("  chars: min=" + _i(min_chars) + ", max=" + _i(max_chars) +
         ", avg=" + core::format_fixed(static_cast<double>(sum_chars) / n, 1));
    line("  duration: min=" + core::format_fixed(min_dur, 2) + "s, max=" +
         core::format_fixed(max_dur, 2) + "s, avg=" + core::format_fixed(sum_dur / n, 2) + "s");
  }

  const long long hard_total = policy.hard_chars_total();
  long long over_chars = 0, over_dur = 0, under_dur = 0;
  double longest_over = 0.0;
  for (const auto& ev : events) {
    // Counts against the hard total, not the soft max_chars_total.
    if (ev.char_count() > hard_total) ++over_chars;
    const double d = ev.duration();
    if (d > policy.max_duration_sec) {
      // The first over-long event seeds the maximum; later ones can only raise it.
      longest_over = over_dur == 0 ? d : std::max(longest_over, d);
      ++over_dur;
    }
    if (d < policy.min_duration_sec) ++under_dur;
  }
  if (over_chars > 0) line("  [WARN] hard_chars_total exceeded: " + _i(over_chars));
  if (over_dur > 0) {
    line("  [WARN] max_duration exceeded: " + _i(over_dur) + " (max " +
         core::format_fixed(longest_over, 2) + "s)");
  }
  // Short events are reported as information, not as a warning.
  if (under_dur > 0) line("  [INFO] min_duration under: " + _i(under_dur));
  return out;
}

std::string sample_text(const std::vector<SubtitleEvent>& events, long long count) {
  // The header shows the requested count even when fewer events are printed.
  std::string out = "\n[sample (first " + _i(count) + ")]\n";
  // Slice semantics: a negative count leaves that many off the end.
  const long long size = static_cast<long long>(events.size());
  // Example with 5 events: a count of 3 shows 3, 9 shows 5, −2 shows 3, and −9 shows 0.
  const long long shown = count >= 0 ? std::min(count, size) : std::max(0LL, size + count);
  for (long long i = 0; i < shown; ++i) {
    const auto& ev = events[static_cast<std::size_t>(i)];
    out += "\n  " + _i(i + 1) + ". (" + core::format_fixed(ev.start, 2) + "s ~ " +
           core::format_fixed(ev.end, 2) + "s, " + core::format_fixed(ev.duration(), 2) + "s, " +
           _i(ev.char_count()) + " chars)\n";
    // A transcript's text is printed as the status lines print names: a
    // control character in it (an escape sequence, a carriage return)
    // could otherwise move the terminal's cursor or forge a line.
    for (const auto& l : ev.lines) out += "     " + core::escape_controls(l) + "\n";
  }
  return out;
}

void print_summary(const std::vector<SubtitleEvent>& events, const SubtitlePolicy& policy,
                   const std::string& mode, const std::string& preset) {
  _write_stdout(summary_text(events, policy, mode, preset));
}

void print_sample(const std::vector<SubtitleEvent>& events, long long count) {
  _write_stdout(sample_text(events, count));
}

core::Json events_document(const std::string& preset, const std::string& mode,
                           const SubtitlePolicy& policy, const std::vector<SubtitleEvent>& events) {
  core::Json doc = core::Json::object();
  doc["preset"] = preset;
  doc["mode"] = mode;
  core::Json pol = core::Json::object();
  pol["max_lines"] = policy.max_lines;
  pol["max_chars_per_line"] = policy.max_chars_per_line;
  // Only the given policy fields are written; derived limits are left out.
  pol["soft_ratio"] = policy.soft_ratio;
  pol["min_duration_sec"] = policy.min_duration_sec;
  pol["max_duration_sec"] = policy.max_duration_sec;
  pol["merge_gap_threshold_sec"] = policy.merge_gap_threshold_sec;
  doc["policy"] = std::move(pol);
  core::Json items = core::Json::array();
  // Each event uses its own document form, with times rounded to three decimals.
  for (const auto& ev : events) items.push_back(ev.to_dict());
  doc["events"] = std::move(items);
  return doc;
}

}  // namespace quillomark::subtitle_splitter
