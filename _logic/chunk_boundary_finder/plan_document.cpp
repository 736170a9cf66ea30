/*
 * Translates between the planner and its files. read_planner_input picks the segment list and the
 * recording length out of the silence document, trying each source in a fixed order, and hands the
 * list to planning without reading it. plan_to_json and report_lines then render the finished
 * ChunkPlan as the output document and the standard-error summary. Lengths travel as Seconds
 * throughout, so integral values stay integral in the output.
 */
#include "chunk_boundary_finder/plan_document.hpp"

#include <utility>

#include "core/escape_controls.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"

namespace quillomark::chunk_boundary_finder {

namespace {

// A length key counts when it is present, not null and not zero.
std::optional<Seconds> _given_length(const Json& document, const char* key) {
  auto it = document.find(key);
  if (it == document.end() || it->is_null()) return std::nullopt;
  // A non-number throws malformed_input through Seconds::from_json; a length of 0 or 0.0 then
  // falls through to the next source, like a missing key.
  Seconds length = Seconds::from_json(*it, std::string("\"") + key + "\"");
  if (length.value == 0.0) return std::nullopt;
  return length;
}

Seconds _last_segment_end(const Json& segments) {
  // A null or empty list gives the integer 0, so without segments or a stated length the plan is
  // for a zero-length recording.
  if (segments.is_null() || (segments.is_array() && segments.empty())) return Seconds::integer(0);
  if (!segments.is_array())
    throw PlannerFailure(PlannerFailure::Kind::malformed_input,
                         "the segment list is not a list: " + std::string(segments.type_name()));
  // Only the last segment's end is read here; the others are not examined at this stage.
  const Json& last = segments.back();
  if (!last.is_object() || !last.contains("end"))
    throw PlannerFailure(PlannerFailure::Kind::malformed_input, "the last segment has no \"end\"");
  return Seconds::from_json(last["end"], "the last segment's \"end\"");
}

Json _optional_json(const std::optional<Seconds>& s) { return s ? s->to_json() : Json(nullptr); }

std::string _right(const std::string& text, std::size_t width) {
  // Text already at or beyond the width is kept whole rather than cut.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string _minutes(const Seconds& s, std::size_t width) {
  // Minutes with one decimal, right-aligned: 1830 s gives 30.5 padded to six characters.
  return _right(core::format_fixed(s.value / 60, 1), width);
}

std::string _chunk_line(const PlannedChunk& c) {
  std::string line = "  \u00b7 chunk " + _right(std::to_string(c.index), 2) + ": " + _minutes(c.start, 6) +
                     "분 ~ " + _minutes(c.end, 6) + "분 (" + _minutes(c.duration, 5) + "분) 경계묵음=";
  // A boundary silence of 0 is shown as N/A, like an absent one.
  if (c.boundary_silence && c.boundary_silence->value != 0.0)
    line += c.boundary_silence->shortest_text() + "s";
  else
    line += "N/A";
  if (c.forced) line += " [FORCED]";
  return line;
}

}  // namespace

PlannerInput read_planner_input(Json document) {
  PlannerInput input;
  // segments wins when both keys exist, even when it holds null or something that is not a list.
  if (document.is_object() && document.contains("segments"))
    input.segments = std::move(document["segments"]);
  else if (document.is_object() && document.contains("speech_segments"))
    input.segments = std::move(document["speech_segments"]);
  else
    throw PlannerFailure(PlannerFailure::Kind::missing_segments, "segments 키를 찾을 수 없음");

  if (auto length = _given_length(document, "audio_duration_sec"))
    input.audio_duration = *length;
  else if (auto fallback = _given_length(document, "duration"))
    input.audio_duration = *fallback;
  else
    // Leaves out any trailing silence, but it is the best length left.
    input.audio_duration = _last_segment_end(input.segments);
  return input;
}

Json plan_to_json(const ChunkPlan& plan) {
  Json doc = Json::object();
  doc["audio_duration_sec"] = plan.audio_duration_sec.to_json();
  Json chunks = Json::array();
  for (const PlannedChunk& c : plan.chunks) {
    Json chunk = Json::object();
    chunk["index"] = c.index;
    chunk["start"] = c.start.to_json();
    chunk["end"] = c.end.to_json();
    chunk["duration"] = c.duration.to_json();
    // Written as null when the chunk has no boundary silence.
    chunk["boundary_silence"] = _optional_json(c.boundary_silence);
    chunk["forced"] = c.forced;
    chunks.push_back(std::move(chunk));
  }
  doc["chunks"] = std::move(chunks);
  // warnings is always present, as an empty list when there are none; config is written only when
  // the plan has one, which the chunked strategy sets.
  doc["warnings"] = Json::array();
  for (const std::string& w : plan.warnings) doc["warnings"].push_back(w);
  doc["strategy"] = plan.strategy;
  if (plan.config) {
    Json config = Json::object();
    config["chunk_target_sec"] = plan.config->chunk_target_sec.to_json();
    config["chunk_max_sec"] = plan.config->chunk_max_sec.to_json();
    config["preferred_silence"] = plan.config->preferred_silence.to_json();
    config["fallback_silence"] = plan.config->fallback_silence.to_json();
    doc["config"] = std::move(config);
  }
  return doc;
}

std::vector<std::string> report_lines(const ChunkPlan& plan, bool verbose, const std::string& out_path) {
  const std::string tag = "[chunk-plan] ";
  const double length = plan.audio_duration_sec.value;
  std::vector<std::string> lines;
  lines.push_back(tag + "전략: " + plan.strategy);
  lines.push_back(tag + "오디오 총 길이: " + core::format_fixed(length, 1) + "초 (" +
                  core::format_fixed(length / 60, 1) + "분)");
  lines.push_back(tag + "chunk 개수: " + std::to_string(plan.chunks.size()));
  if (verbose)
    for (const PlannedChunk& c : plan.chunks) lines.push_back(_chunk_line(c));
  if (!plan.warnings.empty()) {
    lines.push_back(tag + "경고 " + std::to_string(plan.warnings.size()) + "건:");
    for (const std::string& w : plan.warnings) lines.push_back("  ! " + w);
  }
  // The path is normalised and its control characters escaped, so it cannot split the report into
  // extra lines.
  lines.push_back(tag + "결과: " + core::escape_controls(core::normalize_path(out_path)));
  return lines;
}

}  // namespace quillomark::chunk_boundary_finder
