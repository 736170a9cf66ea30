#include "combined_analyzer/extract.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "combined_analyzer/guards.hpp"
#include "combined_analyzer/levels.hpp"
#include "combined_analyzer/pierce.hpp"
#include "combined_analyzer/report.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::combined_analyzer {

namespace {

// Start, end and duration rounded to 3 decimals; the duration from the
// unrounded ends.
SpeechChunk _chunk(double start, double end, int index, std::string text) {
  return {core::round_to(start, 3), core::round_to(end, 3), core::round_to(end - start, 3), index,
          std::move(text)};
}

// Index and text length of an area's first subtitle, -1 and 0 without one.
std::string _first_subtitle(const ProtectedArea& a) {
  if (a.subtitle_info.empty()) return "-1 text_len=0";
  const SubtitleRef& r = a.subtitle_info.front();
  return std::to_string(r.segment_index) + " text_len=" + std::to_string(core::cp_len(r.text));
}

// The keep rule for voice between subtitles, with the noise floor of its
// extraction measured at the first level check and kept from then on.
class KeepRule {
 public:
  KeepRule(double min_clip, const std::string& audio_path, RecordingLevels& levels)
      : min_clip_(min_clip), audio_path_(audio_path), levels_(levels) {}

  bool keep_untranscribed(double v_s, double v_e) {
    if (core::round_to(v_e - v_s, 3) < min_clip_) return false;
    if (audio_path_.empty()) return true;
    if (!checked_) {
      checked_ = true;
      floor_ = levels_.noise_floor_db(true);
    }
    if (!floor_) return true;
    const FloorTriple& t = *floor_;
    const double past_end = static_cast<double>(t.data->size());
    for (double at = v_s; at < v_e;) {
      // From the end of the samples on, every frame measures the empty-range
      // level: the verdict of the rest of the piece is the verdict of one.
      if (std::trunc(at * t.sr) >= past_end) return detail::zone_rms_db(*t.data, t.sr, at, v_e) - t.floor > SNAP_GUARD_DB;
      const double frame_end = std::min(at + FRAME_SEC, v_e);
      if (detail::zone_rms_db(*t.data, t.sr, at, frame_end) - t.floor > SNAP_GUARD_DB) return true;
      // Frames wholly before the samples measure alike and this one was
      // quiet: cross them step for step without measuring each. A scan that
      // never gets anywhere only meets more of them.
      if (frame_end == at) return false;
      if (frame_end <= 0.0) {
        at = step_repeatedly(at, FRAME_SEC, std::min(v_e, 0.0) - 1.0);
        at = std::min(at + FRAME_SEC, v_e);
        continue;
      }
      at = frame_end;
    }
    return false;
  }

 private:
  double min_clip_;
  const std::string& audio_path_;
  RecordingLevels& levels_;
  bool checked_ = false;
  std::optional<FloorTriple> floor_;
};

}  // namespace

std::vector<SpeechChunk> extract_smart_chunks(const std::vector<WhisperSegment>& whisper_segments,
                                              const std::vector<Span>& auditok_silences,
                                              double min_silence, double padding, double min_clip,
                                              double total_duration, double pierce_threshold,
                                              const std::string& audio_path) {
  // One decode of the recording serves the trimming, the snapping and the
  // keep rule; it happens only when one of them asks.
  RecordingLevels levels(audio_path);

  std::vector<Span> trimmed = detail::trim_silences_by_rms(auditok_silences, audio_path, &levels);
  std::vector<Span> silences;
  for (const Span& s : trimmed)
    if (s.end - s.start >= min_silence) silences.push_back(s);

  report_line("[combined] Whisper 세그먼트: " + std::to_string(whisper_segments.size()) + "개");
  report_line("[combined] auditok 묵음 (≥" + shortest(min_silence) + "s): " +
              std::to_string(silences.size()) + "개");
  report_line("[combined] 알고리즘: 자막 보호 + 자막 사이 silence-cut (padding=" + shortest(padding) + ")");

  if (total_duration <= 0) {
    double seg_max = 0.0;
    bool any = false;
    for (const WhisperSegment& s : whisper_segments) {
      if (!any || s.end > seg_max) seg_max = s.end;
      any = true;
    }
    double sil_max = 0.0;
    any = false;
    for (const Span& s : silences) {
      if (!any || s.end > sil_max) sil_max = s.end;
      any = true;
    }
    total_duration = std::max(seg_max, sil_max);
  }

  const std::vector<WhisperSegment> segments = detail::snap_segment_bounds(whisper_segments, silences, audio_path, &levels);

  std::vector<ProtectedArea> areas;
  areas.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const WhisperSegment& s = segments[i];
    areas.push_back({std::max(0.0, s.start - padding), std::min(total_duration, s.end + padding),
                     {{static_cast<int>(i), core::strip(s.text)}}});
  }
  report_line("[DIAG.protected_pre] count=" + std::to_string(areas.size()) + " (before merge)");
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const ProtectedArea& a = areas[i];
    report_line("[DIAG.protected_pre] #" + std::to_string(i) + ": prot=[" + fixed(a.start, 3) + ", " +
                fixed(a.end, 3) + "] dur=" + fixed(a.end - a.start, 3) + " seg_idx=" + _first_subtitle(a));
  }

  const std::vector<ProtectedArea> merged = detail::merge_overlapping_areas(areas);
  report_line("[DIAG.protected_post] count=" + std::to_string(merged.size()) + " (after merge)");
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const ProtectedArea& a = merged[i];
    report_line("[DIAG.protected_post] #" + std::to_string(i) + ": prot=[" + fixed(a.start, 3) + ", " +
                fixed(a.end, 3) + "] dur=" + fixed(a.end - a.start, 3) +
                " merged_segs=" + std::to_string(a.subtitle_info.size()) +
                " first_seg_idx=" + _first_subtitle(a));
  }

  KeepRule rule(min_clip, audio_path, levels);
  std::vector<SpeechChunk> chunks;

  // Voice between subtitles: the range minus the silences reaching into it,
  // each piece kept by the keep rule. `area` names the area after the gap
  // for the diagnostics; the tail has none and prints nothing.
  auto gap_step = [&](double range_s, double range_e, std::optional<std::size_t> area) {
    std::vector<Span> selected;
    for (const Span& s : silences)
      if (s.end > range_s && s.start < range_e) selected.push_back(s);
    const std::vector<Span> pieces = detail::subtract_silences_from_range(range_s, range_e, selected);
    std::vector<bool> verdicts;
    verdicts.reserve(pieces.size());
    if (area) {
      report_line("[DIAG.inter] before prot#" + std::to_string(*area) + " cursor=" + fixed(range_s, 3) +
                  " prot_s=" + fixed(range_e, 3) + " gap=" + fixed(range_e - range_s, 3) +
                  " silences_in_range=" + std::to_string(selected.size()) +
                  " voice_chunks=" + std::to_string(pieces.size()));
      for (const Span& s : selected)
        report_line("[DIAG.inter]   silence=[" + fixed(s.start, 3) + ", " + fixed(s.end, 3) +
                    "] dur=" + fixed(s.end - s.start, 3));
    }
    for (const Span& p : pieces) {
      const bool keep = rule.keep_untranscribed(p.start, p.end);
      if (area)
        report_line("[DIAG.inter]   voice=[" + fixed(p.start, 3) + ", " + fixed(p.end, 3) + "] dur=" +
                    fixed(p.end - p.start, 3) + " " + (keep ? "KEEP" : "DROP_short_or_quiet") +
                    "(min_clip=" + shortest(min_clip) + ")");
      verdicts.push_back(keep);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (verdicts[i]) chunks.push_back(_chunk(pieces[i].start, pieces[i].end, -1, ""));
  };

  double cursor = 0.0;
  for (std::size_t k = 0; k < merged.size(); ++k) {
    const ProtectedArea& a = merged[k];
    if (cursor < a.start) gap_step(cursor, a.start, k);
    if (!a.subtitle_info.empty()) {
      for (const AreaPiece& p : detail::pierce_protected_area(a.start, a.end, a.subtitle_info, silences,
                                                        pierce_threshold, padding, segments)) {
        if (p.end - p.start >= min_clip) chunks.push_back(_chunk(p.start, p.end, p.whisper_segment_idx, p.text));
      }
    }
    cursor = a.end;
  }
  if (cursor < total_duration) gap_step(cursor, total_duration, std::nullopt);
  return chunks;
}

std::vector<SpeechChunk> extract_smart_chunks_legacy(const std::vector<WhisperSegment>& whisper_segments,
                                                     const std::vector<Span>& auditok_silences,
                                                     double min_silence, double padding,
                                                     double min_clip) {
  std::vector<Span> long_silences;
  for (const Span& s : auditok_silences)
    if (s.end - s.start >= min_silence) long_silences.push_back(s);
  std::vector<SpeechChunk> chunks;
  for (std::size_t i = 0; i < whisper_segments.size(); ++i) {
    const WhisperSegment& seg = whisper_segments[i];
    const std::string text = core::strip(seg.text);
    for (const Span& p : subtract_silences_from_segment(seg.start, seg.end, long_silences, padding))
      if (p.end - p.start >= min_clip) chunks.push_back(_chunk(p.start, p.end, static_cast<int>(i), text));
  }
  return chunks;
}

}  // namespace quillomark::combined_analyzer
