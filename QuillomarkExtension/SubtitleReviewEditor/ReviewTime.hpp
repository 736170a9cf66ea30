#pragma once
// The two time texts the review editor prints.
#include <string>

namespace quillomark::extension {

// "MM:SS.t": whole minutes (more than two digits past 99), seconds and the
// tenth the time has reached (never rounded up); negative and undefined
// times read as 0.
std::string clockText(double seconds);

// "HH:MM:SS,mmm" of an SRT file: the time rounded to whole milliseconds,
// halves away from zero; negative and undefined times read as 0.
std::string srtTimestamp(double seconds);

}  // namespace quillomark::extension
