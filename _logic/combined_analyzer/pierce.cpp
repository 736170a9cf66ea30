#include "combined_analyzer/pierce.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "combined_analyzer/report.hpp"
#include "core/text.hpp"
#include "core/transcript.hpp"

namespace quillomark::combined_analyzer {

namespace {

// A cut shorter than this is not worth the edit.
constexpr double MIN_CUT_SEC = 0.2;

struct PlacedWord {
  int segment_index = 0;
  double start = 0.0;
  double end = 0.0;
  const core::Json* source = nullptr;  // its "word" is read when texts are built
};

AreaPiece _whole_area(double prot_s, double prot_e, const std::vector<SubtitleRef>& info) {
  std::vector<std::string> texts;
  for (const SubtitleRef& r : info)
    if (!r.text.empty()) texts.push_back(r.text);
  return {prot_s, prot_e, info.front().segment_index, core::join(texts, " ")};
}

// The segment's word list, or nullptr when it has none to divide by.
const core::Json* _words_of(const std::vector<WhisperSegment>& segs, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= segs.size()) return nullptr;
  const core::Json& w = segs[static_cast<std::size_t>(index)].words;
  if (w.is_null() || (w.is_array() && w.empty())) return nullptr;
  if (!w.is_array())
    throw std::invalid_argument("segments[" + std::to_string(index) + "] 의 \"words\" 값이 목록이 아님");
  return &w;
}

std::string _word_text(const core::Json& word, int index) {
  try {
    return core::transcript_text(word, "word");
  } catch (const core::TranscriptError& e) {
    throw std::invalid_argument("segments[" + std::to_string(index) + "] 단어의 " + e.what());
  }
}

}  // namespace

std::vector<AreaPiece> _pierce_protected_area(double prot_s, double prot_e,
                                              const std::vector<SubtitleRef>& subtitle_info,
                                              const std::vector<Span>& silences,
                                              double pierce_threshold, double padding,
                                              const std::vector<WhisperSegment>& whisper_segments) {
  if (subtitle_info.empty()) throw std::invalid_argument("자막 정보 없는 보호 영역");
  AreaPiece whole = _whole_area(prot_s, prot_e, subtitle_info);
  if (pierce_threshold <= 0) return {whole};

  std::vector<Span> cuts;
  for (const Span& sil : silences) {
    const double s = sil.start;
    const double e = sil.end;
    // A silence crossing or touching the edge is a timing disagreement
    // between recogniser and detector: left inside the area.
    if (!(s > prot_s && e < prot_e)) continue;
    if (e - s < pierce_threshold) continue;
    const double cs = s + padding;
    const double ce = e - padding;
    if (ce - cs < MIN_CUT_SEC) continue;
    cuts.push_back({cs, ce});
  }
  if (cuts.empty()) return {whole};

  std::vector<PlacedWord> words;
  for (const SubtitleRef& ref : subtitle_info) {
    const core::Json* list = _words_of(whisper_segments, ref.segment_index);
    if (!list) {
      report_line("[DIAG.pierce] seg#" + std::to_string(ref.segment_index) + " words 없음 — 영역 [" +
                  fixed(prot_s, 3) + ", " + fixed(prot_e, 3) + "] 관통 포기");
      return {whole};
    }
    for (const core::Json& w : *list) {
      if (!w.is_object())
        throw std::invalid_argument("segments[" + std::to_string(ref.segment_index) +
                                    "] 의 단어 항목이 객체가 아님");
      PlacedWord p;
      p.segment_index = ref.segment_index;
      try {
        p.start = core::transcript_time(w, "start");
        p.end = core::transcript_time(w, "end");
      } catch (const core::TranscriptError& e) {
        throw std::invalid_argument("segments[" + std::to_string(ref.segment_index) + "] 단어의 " +
                                    e.what());
      }
      p.source = &w;
      words.push_back(p);
    }
  }

  std::sort(cuts.begin(), cuts.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const std::vector<Span> ranges = _subtract_silences_from_range(prot_s, prot_e, cuts);
  if (ranges.size() <= 1) return {whole};

  std::vector<std::vector<const PlacedWord*>> placed(ranges.size());
  std::vector<std::optional<int>> range_index(ranges.size());
  for (const PlacedWord& w : words) {
    const double mid = (w.start + w.end) / 2;
    std::size_t k = ranges.size();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (ranges[i].start <= mid && mid < ranges[i].end) {
        k = i;
        break;
      }
    }
    if (k == ranges.size()) {
      // In a cut or outside the area: the nearest range, the earlier on a tie.
      double best = 0.0;
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        double d = std::min(std::fabs(mid - ranges[i].start), std::fabs(mid - ranges[i].end));
        if (i == 0 || d < best) {
          best = d;
          k = i;
        }
      }
    }
    placed[k].push_back(&w);
    if (!range_index[k]) range_index[k] = w.segment_index;
  }

  std::vector<AreaPiece> pieces;
  pieces.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::string text;
    for (const PlacedWord* w : placed[i]) text += _word_text(*w->source, w->segment_index);
    pieces.push_back({ranges[i].start, ranges[i].end,
                      range_index[i].value_or(subtitle_info.front().segment_index), core::strip(text)});
  }

  report_line("[DIAG.pierce] 영역 [" + fixed(prot_s, 3) + ", " + fixed(prot_e, 3) + "] → " +
              std::to_string(cuts.size()) + "개 관통 컷, " + std::to_string(pieces.size()) + "개 조각");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const AreaPiece& p = pieces[i];
    report_line("[DIAG.pierce]   piece#" + std::to_string(i) + ": [" + fixed(p.start, 3) + ", " +
                fixed(p.end, 3) + "] idx=" + std::to_string(p.whisper_segment_idx) +
                " text_len=" + std::to_string(core::cp_len(p.text)));
  }
  return pieces;
}

}  // namespace quillomark::combined_analyzer

