#pragma once
// The verdict of the outlier rules for one review row, with its code and
// the reason the table shows for it.
#include <cstddef>
#include <string_view>

namespace quillomark::extension {

// `short` and `long` are C++ keywords, hence the trailing underscore.
enum class OutlierKind : int {
  short_ = 0,    // shorter than 0.5 s
  long_ = 1,     // longer than 15 s
  empty = 2,     // no text
  overlap = 3,   // ends more than 0.01 s after the next row starts
  textLong = 4,  // more than 40 characters
  repeat = 5,    // a repeated-speech marker stands at its start
  none = 6,
};

// Minimum and maximum row durations and the text length the rules flag.
inline constexpr double OUTLIER_SHORT_SEC = 0.5;
inline constexpr double OUTLIER_LONG_SEC = 15.0;
inline constexpr double OUTLIER_OVERLAP_TOLERANCE_SEC = 0.01;
inline constexpr std::size_t OUTLIER_TEXT_CHARACTERS = 40;

struct OutlierReasonText {
  std::string_view key;
  std::string_view defaultText;  // empty: only the string table gives a text
};

// The localisation key and default text of a verdict's reason; every
// verdict past `textLong` gives the repeated-speech reason.
OutlierReasonText outlierReasonText(OutlierKind kind);

}  // namespace quillomark::extension
