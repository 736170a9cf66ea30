#pragma once
// The chapters of a single-clip timeline, and the chapters document made of
// them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "chapter_exports/single_clip.hpp"
#include "core/json_fwd.hpp"

namespace quillomark::chapter_exports {

// A first chapter this short or shorter is a stray lead piece, not a chapter.
inline constexpr double LEAD_SKIP_SEC = 1.5;

struct Chapter {
  double start_sec = 0.0;  // from the clip's in-point
  double end_sec = 0.0;    // the next chapter's start, or the clip's duration
  std::string title;
};

struct ChapterList {
  std::vector<Chapter> chapters;       // ordered, each with end_sec > start_sec
  std::optional<double> dropped_lead;  // the lead length when the first marker was dropped
  std::size_t without_length = 0;      // chapters left out for having no length in the clip
};

// Markers are clamped into the clip [0, clip_dur] first, so every chapter
// lies where the clip has picture; then a lead chapter of at most
// LEAD_SKIP_SEC is dropped (once); then a chapter that ends where it starts
// (several markers on one place, or outside the clip) is left out.
ChapterList build_chapter_list(const std::vector<ChapterMarkerEntry>& markers, const core::Rational& clip_dur);

// The chapters document: source_video_path, total_duration_sec,
// chapter_count, model "marker-cold-start", chapters (start_sec, end_sec,
// title), in this order.
core::Json chapters_document(const std::string& src_path, double total_sec, const std::vector<Chapter>& chapters);

}  // namespace quillomark::chapter_exports
