/*
 * Gives each outlier verdict the localisation key and Korean default text of its reason.
 */
#include "SubtitleReviewEditor/OutlierKind.hpp"

namespace quillomark::extension {

OutlierReasonText outlierReasonText(OutlierKind kind) {
  switch (kind) {
    case OutlierKind::short_: return {"ext.subtitleReview.outlier.short", "0.5초 미만 — 유령 자막 의심"};
    case OutlierKind::long_: return {"ext.subtitleReview.outlier.long", "15초 초과 — 과병합 의심"};
    case OutlierKind::empty: return {"ext.subtitleReview.outlier.empty", "빈 텍스트 — 삭제 검토"};
    case OutlierKind::overlap: return {"ext.subtitleReview.outlier.overlap", "다음 자막과 시간 겹침"};
    case OutlierKind::textLong: return {"ext.subtitleReview.outlier.textLong", "40자 초과 — 과병합, 분할 검토"};
    // Repeat and none both fall through to the repeated-speech key with an empty default, so only
    // the string table gives their text.
    case OutlierKind::repeat:
    case OutlierKind::none: break;
  }
  return {"ext.subtitleReview.repeat.reason", ""};
}

}  // namespace quillomark::extension
