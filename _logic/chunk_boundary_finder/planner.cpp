/*
 * Plans where a long recording is cut into chunks. plan_chunks checks the settings and length,
 * returns one whole-recording chunk below the enable threshold, and otherwise converts and checks
 * the voice segments for _chunked_plan. That walk goes forward from 0 one target length at a time,
 * asking find_boundary for the silence from extract_silences nearest each target, first at the
 * preferred length and then the fallback. When neither is found, or a silence lies past the hard
 * limit, the cut is forced and a warning kept. The boundaries then become rounded chunks, each
 * judged forced or not by the silence it actually lands in.
 */
#include "chunk_boundary_finder/planner.hpp"

#include <cmath>
#include <limits>

#include "chunk_boundary_finder/failure.hpp"
#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"

namespace quillomark::chunk_boundary_finder {

namespace {

// Integers beyond this cannot be written back as a 64-bit integer.
constexpr double INTEGER_LIMIT = 9.2e18;

// How far a voice segment may end past the recording's stated length: the
// analysis measures the decoded samples, which can run a few codec frames
// past the length the container states. Anything further is no recording.
constexpr double DECODED_TAIL_SEC = 1.0;

SilenceGap _gap(Seconds start, Seconds end) {
  // The duration is integral only when both ends are; the midpoint is a plain double.
  return SilenceGap{start, end, end - start, (start.value + end.value) / 2};
}

std::string _forced_warning(std::size_t n, double forced_time, const Seconds& fallback, double lo,
                            double hi) {
  // The search window is written rounded to whole seconds.
  return "chunk " + std::to_string(n) + " boundary forced at " + core::format_fixed(forced_time, 1) +
         "s (no silence \u2265" + fallback.shortest_text() + "s in [" + core::format_fixed(lo, 0) +
         "s, " + core::format_fixed(hi, 0) + "s])";
}

std::string _hard_limit_warning(std::size_t n, double midpoint, double hard_limit) {
  return "chunk " + std::to_string(n) + " silence at " + core::format_fixed(midpoint, 1) +
         "s exceeds hard limit, forcing to " + core::format_fixed(hard_limit, 1) + "s";
}

[[noreturn]] void _refuse(const std::string& why) { throw PlannerFailure(PlannerFailure::Kind::planning, why); }

// Settings are checked before the length; a NaN length fails isfinite and a negative one the next
// test. _refuse never returns, so the switch cases cannot fall through.
void _check_inputs(Seconds audio_duration, const PlanSettings& settings) {
  if (auto rule = broken_settings_rule(settings)) {
    switch (*rule) {
      case SettingsRule::target_positive: _refuse("chunk_target_sec must be greater than 0");
      case SettingsRule::max_positive: _refuse("chunk_max_sec must be greater than 0");
      case SettingsRule::max_below_twice_target: _refuse("chunk_max_sec must be less than twice chunk_target_sec");
    }
  }
  if (!std::isfinite(audio_duration.value)) _refuse("audio_duration must be a finite number");
  if (audio_duration.value < 0) _refuse("audio_duration must not be negative");
}

// The silences between the segments are only silences when the segments
// come in time order without overlapping and lie within the recording;
// anything else could put a cut in the middle of speech, or offer a
// silence before the recording starts or longer than the recording.
void _check_segments(const std::vector<VoiceSegment>& segments, Seconds audio_duration) {
  auto label = [](std::size_t k) { return "segment " + std::to_string(k); };
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const double start = segments[k].start.value, end = segments[k].end.value;
    // Checked first because a NaN time would pass every comparison below.
    if (!std::isfinite(start) || !std::isfinite(end)) _refuse(label(k) + " has a time that is not a finite number");
    if (start < 0) _refuse(label(k) + " starts at a negative time");
    if (end < start) _refuse(label(k) + " ends before it starts");
    // With a recording of 3600 s, a segment ending at 3600.8 passes and one ending at 3601.5 is
    // refused.
    if (end > audio_duration.value + DECODED_TAIL_SEC)
      _refuse(label(k) + " ends past the recording (" + audio_duration.shortest_text() + " s)");
    // A segment starting exactly where the previous one ends is allowed.
    if (k > 0 && start < segments[k - 1].end.value)
      _refuse(label(k) + " starts before " + label(k - 1) +
              " ends (segments must be in time order without overlapping)");
  }
}

ChunkPlan _single_plan(Seconds audio_duration) {
  ChunkPlan plan;
  plan.audio_duration_sec = audio_duration;
  // Index 0 from a floating 0.0 to the stated length, with no boundary silence and not forced.
  plan.chunks.push_back(
      PlannedChunk{0, Seconds::floating(0.0), audio_duration, audio_duration, std::nullopt, false});
  plan.strategy = "single";
  return plan;
}

ChunkPlan _chunked_plan(const std::vector<VoiceSegment>& speech_segments, Seconds audio_duration,
                        const PlanSettings& settings) {
  const double duration = audio_duration.value;
  const double target_sec = settings.chunk_target_sec.value;
  const double max_sec = settings.chunk_max_sec.value;
  const double fallback = settings.fallback_silence.value;

  ChunkPlan plan;
  plan.audio_duration_sec = audio_duration;
  const std::vector<SilenceGap> silences = extract_silences(speech_segments, audio_duration);
  std::vector<Seconds> boundaries{Seconds::floating(0.0)};
  double current = 0.0;

  // Runs while a full target from the last cut still ends before the recording does.
  while (current + target_sec < duration) {
    // boundaries holds one entry more than the chunks planned so far; the cap stops a tiny target
    // over a long recording from growing the list without end.
    if (boundaries.size() > MAX_CHUNKS)
      _refuse("the recording would need more than " + std::to_string(MAX_CHUNKS) + " chunks");
    const double target = current + target_sec;
    const double hard_limit = current + max_sec;
    const double remaining_after_target = duration - target;
    const double final_chunk_if_break = duration - current;
    // A tail shorter than half a target joins the last chunk when it fits.
    if (remaining_after_target < target_sec * 0.5 && final_chunk_if_break <= max_sec) break;

    // Because max is below twice the target, target minus radius lies past current, so any found
    // silence, and every forced cut, lies after the previous boundary and the loop always
    // advances.
    const double radius = max_sec - target_sec;
    std::optional<SilenceGap> best =
        find_boundary(silences, target, settings.preferred_silence.value, radius);
    // The fallback length is tried only when no preferred silence lies in the window.
    if (!best) best = find_boundary(silences, target, fallback, radius);

    const std::size_t n = boundaries.size();
    if (!best) {
      // The hard limit is below the target only when chunk_max_sec is below chunk_target_sec; the
      // radius is then negative, no silence can match, and every cut is forced at the hard limit.
      const double forced_time = hard_limit < target ? hard_limit : target;
      plan.warnings.push_back(
          _forced_warning(n, forced_time, settings.fallback_silence, target - radius, target + radius));
      boundaries.push_back(Seconds::floating(forced_time));
    } else {
      double bt = best->midpoint;
      if (bt > hard_limit) {
        plan.warnings.push_back(_hard_limit_warning(n, bt, hard_limit));
        bt = hard_limit;
      }
      boundaries.push_back(Seconds::floating(bt));
    }
    current = boundaries.back().value;
  }
  // The recording's end is added as given, keeping its integrality, when the last cut lies before
  // it.
  if (boundaries.back().value < duration) boundaries.push_back(audio_duration);

  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    const Seconds start = boundaries[i];
    const Seconds end = boundaries[i + 1];
    // Judged from where the boundary ended up, not from how it was placed.
    std::optional<Seconds> silence;
    bool forced = false;
    // The first chunk starts at 0 and is never judged forced.
    if (i > 0) {
      const double bt = start.value;
      for (const SilenceGap& gap : silences) {
        // A boundary inside a gap of at least the fallback length counts as a silence cut however
        // it was placed, so a forced cut landing in a 2 s gap with a 1.5 s fallback is not marked
        // forced.
        if (gap.start.value <= bt && bt <= gap.end.value && gap.duration.value >= fallback) {
          silence = gap.duration;
          break;
        }
      }
      forced = !silence;
    }
    PlannedChunk chunk;
    chunk.index = static_cast<int>(i);
    chunk.start = round_seconds(start, 3);
    chunk.end = round_seconds(end, 3);
    // Bounds round to 3 decimals from the exact values, and the duration is rounded from the exact
    // difference, not from the rounded bounds.
    chunk.duration = round_seconds(end - start, 3);
    // A zero silence is left absent, the silence rounded to 2 decimals.
    if (silence && silence->value != 0.0) chunk.boundary_silence = round_seconds(*silence, 2);
    chunk.forced = forced;
    plan.chunks.push_back(chunk);
  }

  plan.strategy = "chunked";
  plan.config = PlanConfig{settings.chunk_target_sec, settings.chunk_max_sec,
                           settings.preferred_silence, settings.fallback_silence};
  return plan;
}

}  // namespace

Seconds Seconds::from_json(const Json& j, const std::string& what, PlannerFailure::Kind kind) {
  // Signed integers stay integral; an unsigned value beyond the long long range below becomes
  // floating.
  if (j.is_number_integer() && !j.is_number_unsigned()) return integer(j.get<long long>());
  if (j.is_number_unsigned()) {
    const auto u = j.get<unsigned long long>();
    if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return integer(static_cast<long long>(u));
    return floating(static_cast<double>(u));
  }
  if (j.is_number_float()) return floating(j.get<double>());
  // Only a scalar is shown: writing out a nested value recurses as deep as
  // the value is nested. A text is shown with its controls escaped (JSON
  // escapes only the C0 ones), so it cannot forge a line.
  throw PlannerFailure(kind, what + " is not a number: " +
                                 (j.is_structured() ? std::string(j.type_name()) : core::escape_controls(j.dump())));
}

Json Seconds::to_json() const {
  // 9.2e18 lies below the long long maximum of about 9.22e18, so the cast cannot overflow; larger
  // or floating values go out as a double.
  if (integral && std::fabs(value) < INTEGER_LIMIT) return Json(static_cast<long long>(value));
  return Json(value);
}

std::string Seconds::shortest_text() const {
  if (integral && std::fabs(value) < INTEGER_LIMIT) return std::to_string(static_cast<long long>(value));
  return core::format_float(value);
}

// A difference is integral only when both operands are.
Seconds operator-(Seconds a, Seconds b) { return Seconds{a.value - b.value, a.integral && b.integral}; }

Seconds round_seconds(Seconds s, int decimals) {
  // Integral values are returned untouched, whatever decimals asks for.
  if (s.integral) return s;
  return Seconds::floating(core::round_to(s.value, decimals));
}

std::optional<SettingsRule> broken_settings_rule(const PlanSettings& settings) {
  const double target = settings.chunk_target_sec.value;
  const double max = settings.chunk_max_sec.value;
  // Written so that NaN breaks the rule too.
  if (!(target > 0)) return SettingsRule::target_positive;
  if (!(max > 0)) return SettingsRule::max_positive;
  // Target 1200 with max 2400 breaks this rule, as 2400 is not below 2400.
  if (!(max < 2 * target)) return SettingsRule::max_below_twice_target;
  return std::nullopt;
}

// Every refusal here is of the planning kind, naming the segment by its index.
std::vector<VoiceSegment> voice_segments_from_json(const Json& speech_segments) {
  if (!speech_segments.is_array())
    _refuse("the segment list is not a list: " + std::string(speech_segments.type_name()));
  std::vector<VoiceSegment> segments;
  segments.reserve(speech_segments.size());
  // The label is only spelled out for a failure: this runs once per segment.
  auto label = [](std::size_t i) { return "segment " + std::to_string(i); };
  auto time = [&](const Json& item, const char* key, std::size_t i) {
    const Json& v = item[key];
    const std::string what = v.is_number() ? std::string() : label(i) + " \"" + key + "\"";
    return Seconds::from_json(v, what, PlannerFailure::Kind::planning);
  };
  for (std::size_t i = 0; i < speech_segments.size(); ++i) {
    const Json& item = speech_segments[i];
    if (!item.is_object()) _refuse(label(i) + " is not an object");
    // Both keys are checked before either is read, so item[key] below only ever reads a present
    // key.
    for (const char* key : {"start", "end"})
      if (!item.contains(key)) _refuse(label(i) + " has no \"" + key + "\"");
    segments.push_back(VoiceSegment{time(item, "start", i), time(item, "end", i)});
  }
  return segments;
}

std::vector<SilenceGap> extract_silences(const std::vector<VoiceSegment>& speech_segments,
                                         Seconds audio_duration) {
  std::vector<SilenceGap> gaps;
  // Starting from 0, a first segment that starts late yields a leading gap.
  Seconds prev_end = Seconds::floating(0.0);
  for (const VoiceSegment& segment : speech_segments) {
    if (segment.start.value > prev_end.value) gaps.push_back(_gap(prev_end, segment.start));
    // The segment's own end, not the latest seen: overlapping segments move it back.
    prev_end = segment.end;
  }
  // Segments 0 to 10 and 12 to 20 in a 30 s recording give gaps 10 to 12 and 20 to 30, with
  // midpoints 11 and 25.
  if (audio_duration.value > prev_end.value) gaps.push_back(_gap(prev_end, audio_duration));
  return gaps;
}

std::optional<SilenceGap> find_boundary(const std::vector<SilenceGap>& silences, double target_time,
                                        double min_duration, double search_radius) {
  const SilenceGap* best = nullptr;
  double best_distance = 0.0;
  for (const SilenceGap& gap : silences) {
    // Negated tests make a NaN duration or distance fail rather than pass.
    if (!(gap.duration.value >= min_duration)) continue;
    const double distance = std::fabs(gap.midpoint - target_time);
    if (!(distance <= search_radius)) continue;
    // Strictly closer only: among equals the earlier gap stays.
    if (!best || distance < best_distance) {
      best = &gap;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

ChunkPlan plan_chunks(const std::vector<VoiceSegment>& speech_segments, Seconds audio_duration,
                      const PlanSettings& settings) {
  _check_inputs(audio_duration, settings);
  // A length equal to the threshold is chunked; below it the segments are neither converted nor
  // checked.
  if (audio_duration.value < settings.enable_threshold_sec.value) return _single_plan(audio_duration);
  _check_segments(speech_segments, audio_duration);
  return _chunked_plan(speech_segments, audio_duration, settings);
}

// Segments are converted from JSON only when chunking, so a malformed list does not fail a
// recording below the threshold.
ChunkPlan plan_chunks(const Json& speech_segments, Seconds audio_duration, const PlanSettings& settings) {
  _check_inputs(audio_duration, settings);
  if (audio_duration.value < settings.enable_threshold_sec.value) return _single_plan(audio_duration);
  const std::vector<VoiceSegment> segments = voice_segments_from_json(speech_segments);
  _check_segments(segments, audio_duration);
  return _chunked_plan(segments, audio_duration, settings);
}

}  // namespace quillomark::chunk_boundary_finder
