#include "combined_analyzer/guards.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "combined_analyzer/params.hpp"
#include "combined_analyzer/report.hpp"
#include "core/numbers.hpp"

namespace quillomark::combined_analyzer {

namespace {

constexpr double EDGE_TOLERANCE_SEC = 0.001;

std::optional<FloorTriple> _floor(const std::string& audio_path, RecordingLevels* levels) {
  if (levels) return levels->noise_floor_db(false);
  return detail::noise_floor_db(audio_path, false);
}

}  // namespace

std::vector<Span> detail::trim_silences_by_rms(const std::vector<Span>& silences,
                                        const std::string& audio_path, RecordingLevels* levels) {
  if (audio_path.empty() || silences.empty()) return silences;
  std::optional<FloorTriple> triple = _floor(audio_path, levels);
  if (!triple) return silences;
  const FloorTriple& t = *triple;
  auto is_loud = [&](double at) {
    return detail::zone_rms_db(*t.data, t.sr, at, at + FRAME_SEC) - t.floor > SNAP_GUARD_DB;
  };

  const double past_end = static_cast<double>(t.data->size());
  const double end_sec = past_end / t.sr;
  int n_trim = 0;
  double trimmed_sec = 0.0;
  std::vector<Span> out;
  for (const Span& s : silences) {
    const double a = s.start;
    const double b = s.end;
    // Step by step, never recomputed from a and b: the walk's own sums.
    double na = a;
    double nb = b;
    while (na < nb && is_loud(na)) {
      // Past the end of the samples every frame is as loud as this one: the
      // walk would run on to the silence's end. So would a walk that never
      // gets anywhere.
      if (std::trunc(na * t.sr) >= past_end || na + FRAME_SEC == na) {
        na = nb;
        break;
      }
      // Frames wholly before the samples are as loud as this one too: cross
      // them, step for step, without measuring each.
      if (na + FRAME_SEC <= 0.0) na = step_repeatedly(na, FRAME_SEC, std::min(nb, 0.0) - 1.0);
      na += FRAME_SEC;
    }
    while (nb > na && is_loud(nb - FRAME_SEC)) {
      const double next = nb - FRAME_SEC;
      if (next == nb) {  // a time too large to step from: it never gets anywhere
        nb = na;
        break;
      }
      // Frames wholly past the end of the samples, or wholly before them,
      // are as loud as this one: cross them, step for step.
      if (std::trunc(next * t.sr) >= past_end)
        nb = step_repeatedly(nb, -FRAME_SEC, std::max(na, end_sec) + 1.0);
      else if (nb <= 0.0)
        nb = step_repeatedly(nb, -FRAME_SEC, na + 1.0);
      nb = nb - FRAME_SEC;
    }
    if (nb - na <= EDGE_TOLERANCE_SEC) {
      n_trim += 1;
      trimmed_sec += b - a;
      continue;
    }
    if (std::fabs(na - a) > EDGE_TOLERANCE_SEC || std::fabs(nb - b) > EDGE_TOLERANCE_SEC) {
      n_trim += 1;
      trimmed_sec += (na - a) + (b - nb);
    }
    out.push_back({core::round_to(na, 3), core::round_to(nb, 3)});
  }
  report_line("[combined] 묵음 RMS 다듬기: 플로어 " + signed_fixed(t.floor, 2) + " dB, " +
              std::to_string(n_trim) + "개 구간 조정, 발화 " + fixed(trimmed_sec, 3) + "초 회수");
  return out;
}

std::vector<WhisperSegment> detail::snap_segment_bounds(const std::vector<WhisperSegment>& whisper_segments,
                                                 const std::vector<Span>& silences,
                                                 const std::string& audio_path,
                                                 RecordingLevels* levels) {
  if (audio_path.empty()) {
    report_line("[combined] 경계 스냅 건너뜀 (audio_path 없음)");
    return whisper_segments;
  }
  std::optional<FloorTriple> triple = _floor(audio_path, levels);
  if (!triple) return whisper_segments;
  const FloorTriple& t = *triple;
  report_line("[combined] 노이즈 플로어 " + signed_fixed(t.floor, 2) + " dB, 스냅 가드 +" +
              fixed(SNAP_GUARD_DB, 1) + " dB");

  auto is_true_silence = [&](double t0, double t1) {
    if (t1 - t0 <= EDGE_TOLERANCE_SEC) return true;
    const double m = detail::zone_rms_db(*t.data, t.sr, t0, t1);
    if (m - t.floor <= SNAP_GUARD_DB) return true;
    report_line("[DIAG.snap] 스냅 포기 [" + fixed(t0, 3) + ", " + fixed(t1, 3) + "] RMS " +
                signed_fixed(m, 2) + " dB (floor +" + fixed(m - t.floor, 1) + ") — 발화로 판정");
    return false;
  };

  int n_head = 0, n_tail = 0, n_skip = 0;
  double gain = 0.0;
  std::vector<WhisperSegment> out;
  out.reserve(whisper_segments.size());
  for (const WhisperSegment& seg : whisper_segments) {
    double s = seg.start;
    double e = seg.end;
    const double o_s = s;
    const double o_e = e;
    for (const Span& sil : silences) {
      const double a = sil.start;
      const double b = sil.end;
      // Current bounds decide, incoming bounds clip what is measured.
      if (a <= s && s < b) {
        if (is_true_silence(s, std::min(b, o_e))) s = b;
        else n_skip += 1;
      }
      if (a < e && e <= b) {
        if (is_true_silence(std::max(a, o_s), e)) e = a;
        else n_skip += 1;
      }
    }
    if (s >= e) {  // the segment would vanish: keep it as it came
      s = o_s;
      e = o_e;
    }
    if (s != o_s) {
      n_head += 1;
      gain += s - o_s;
    }
    if (e != o_e) {
      n_tail += 1;
      gain += o_e - e;
    }
    WhisperSegment copy = seg;
    copy.start = core::round_to(s, 3);
    copy.end = core::round_to(e, 3);
    out.push_back(std::move(copy));
  }
  report_line("[combined] 경계 스냅: head " + std::to_string(n_head) + "건, tail " +
              std::to_string(n_tail) + "건, 발화판정 포기 " + std::to_string(n_skip) +
              "건, 묵음 회수 " + fixed(gain, 3) + "초");
  return out;
}

}  // namespace quillomark::combined_analyzer
