/*
 * Divides one protected area into pieces by cutting out long silences that lie wholly inside it.
 * Each qualifying silence is shrunk by the padding and dropped below 0.2 s, and the area minus
 * these cuts gives the ranges. Each word of the area's segments goes to the range holding its
 * midpoint, or else to the nearest range. Whenever there is nothing to divide, the whole area
 * comes back as one piece.
 */
#include "combined_analyzer/pierce.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "combined_analyzer/failure.hpp"
#include "combined_analyzer/report.hpp"
#include "core/text.hpp"

namespace quillomark::combined_analyzer {

namespace {

// A cut shorter than this is not worth the edit.
constexpr double MIN_CUT_SEC = 0.2;

struct PlacedWord {
  int segment_index = 0;
  const SegmentWord* word = nullptr;  // its text is read when texts are built
};

// The undivided area's text is the non-empty subtitle texts joined by single spaces, filed under
// the first subtitle's segment index. The caller has already rejected an empty `info`.
AreaPiece _whole_area(double prot_s, double prot_e, const std::vector<SubtitleRef>& info) {
  std::vector<std::string> texts;
  for (const SubtitleRef& r : info)
    if (!r.text.empty()) texts.push_back(r.text);
  return {prot_s, prot_e, info.front().segment_index, core::join(texts, " ")};
}

// The segment's words, or nullptr when it has none to divide by.
const SegmentWords* _words_of(const std::vector<WhisperSegment>& segs, int index) {
  // An index outside the transcript counts as a segment without words, and the caller then gives
  // up piercing.
  if (index < 0 || static_cast<std::size_t>(index) >= segs.size()) return nullptr;
  const SegmentWords& w = segs[static_cast<std::size_t>(index)].words;
  if (w.state == SegmentWords::State::none) return nullptr;
  // A "words" value that is not a list is raised only here, once an area with cuts is actually
  // being divided.
  if (w.state == SegmentWords::State::not_a_list)
    throw AnalyzerFailure("segments[" + std::to_string(index) + "] 의 \"words\" 값이 목록이 아님");
  return &w;
}

const std::string& _word_text(const SegmentWord& word) {
  // This raises the failure recorded when the word was read, so a bad text stops the run only when
  // pieces are built.
  if (word.text_failure) throw AnalyzerFailure(*word.text_failure);
  return word.word;
}

}  // namespace

std::vector<AreaPiece> detail::pierce_protected_area(double prot_s, double prot_e,
                                              const std::vector<SubtitleRef>& subtitle_info,
                                              const std::vector<Span>& silences,
                                              double pierce_threshold, double padding,
                                              const std::vector<WhisperSegment>& whisper_segments) {
  if (subtitle_info.empty()) throw AnalyzerFailure("자막 정보 없는 보호 영역");
  AreaPiece whole = _whole_area(prot_s, prot_e, subtitle_info);
  if (pierce_threshold <= 0) return {whole};

  std::vector<Span> cuts;
  for (const Span& sil : silences) {
    const double s = sil.start;
    const double e = sil.end;
    // A silence crossing or touching the edge is a timing disagreement
    // between recogniser and detector: left inside the area.
    if (!(s > prot_s && e < prot_e)) continue;
    // Example: with threshold 1.0 and padding 0.1, silence [5.0, 6.2] gives cut [5.1, 6.1] and is
    // kept. A silence [5.0, 5.35] (with threshold ≤ 0.35) gives [5.1, 5.25], which is only 0.15 s
    // and is dropped.
    if (e - s < pierce_threshold) continue;
    const double cs = s + padding;
    const double ce = e - padding;
    if (ce - cs < MIN_CUT_SEC) continue;
    cuts.push_back({cs, ce});
  }
  if (cuts.empty()) return {whole};

  std::vector<PlacedWord> words;
  for (const SubtitleRef& ref : subtitle_info) {
    const SegmentWords* list = _words_of(whisper_segments, ref.segment_index);
    // A single segment without words abandons the whole division, because its share of the text
    // could not be placed.
    if (!list) {
      report_line("[DIAG.pierce] seg#" + std::to_string(ref.segment_index) + " words 없음 — 영역 [" +
                  fixed(prot_s, 3) + ", " + fixed(prot_e, 3) + "] 관통 포기");
      return {whole};
    }
    for (const SegmentWord& w : list->items) {
      // Time failures are raised as soon as the area has cuts, whichever piece the word would
      // join.
      if (w.time_failure) throw AnalyzerFailure(*w.time_failure);
      words.push_back(PlacedWord{ref.segment_index, &w});
    }
  }

  std::sort(cuts.begin(), cuts.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const std::vector<Span> ranges = detail::subtract_silences_from_range(prot_s, prot_e, cuts);
  if (ranges.size() <= 1) return {whole};

  std::vector<std::vector<const PlacedWord*>> placed(ranges.size());
  std::vector<std::optional<int>> range_index(ranges.size());
  for (const PlacedWord& w : words) {
    // A word belongs to the first half-open range [start, end) that holds its midpoint.
    const double mid = (w.word->start + w.word->end) / 2;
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
        // The strict `<` keeps the earlier range on a tie. For example, a midpoint of 5.6 between
        // a range ending at 5.1 and one starting at 6.1 is 0.5 from both, and it goes to the
        // earlier range.
        if (i == 0 || d < best) {
          best = d;
          k = i;
        }
      }
    }
    placed[k].push_back(&w);
    // A piece takes the segment index of its first placed word. A piece with no words falls back
    // to the first subtitle's index.
    if (!range_index[k]) range_index[k] = w.segment_index;
  }

  std::vector<AreaPiece> pieces;
  pieces.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::string text;
    // Word texts are concatenated with no separator, and the result is then stripped at both ends.
    for (const PlacedWord* w : placed[i]) text += _word_text(*w->word);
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

