#pragma once
// The planner's side of the files: what it takes from a silence analysis
// document, the chunk plan document it writes and its report lines.
#include <string>
#include <vector>

#include "chunk_boundary_finder/planner.hpp"
#include "core/json.hpp"

namespace quillomark::chunk_boundary_finder {

struct PlannerInput {
  Json segments;           // as the document holds it; read only when planning in chunks
  Seconds audio_duration;  // the length the plan is made for
};

// "segments" (whatever it holds) else "speech_segments"; the length from
// "audio_duration_sec", else "duration" (each when present and not zero),
// else the end of the last segment, else the integer 0. Throws
// PlannerFailure: missing_segments without either key ("segments 키를 찾을 수
// 없음"), malformed_input for a length that is not a number.
// Takes the document by value: the segment list is moved out, never copied,
// because copying a deeply nested value recurses as deep as it is nested.
PlannerInput read_planner_input(Json document);

// The chunk plan document, field by field in the plan's order.
Json plan_to_json(const ChunkPlan& plan);

// The standard-error report, one entry per line, without line feeds.
std::vector<std::string> report_lines(const ChunkPlan& plan, bool verbose, const std::string& out_path);

}  // namespace quillomark::chunk_boundary_finder
