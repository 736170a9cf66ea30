#pragma once
// The Smart Cut extraction: every transcript segment, widened by the
// padding, is a protected area kept whole (except for long silences pierced
// inside it); only between the areas are silences cut, and the voice left
// there is kept when it is long enough and audibly above the noise floor.
// The extraction without subtitle protection cuts inside segments too.
#include <string>
#include <vector>

#include "combined_analyzer/params.hpp"
#include "combined_analyzer/ranges.hpp"
#include "combined_analyzer/segments.hpp"

namespace quillomark::combined_analyzer {

// Reads the recording at `audio_path` once for all its level guards.
// A `total_duration` of 0 or less is derived from the segments and silences.
std::vector<SpeechChunk> extract_smart_chunks(const std::vector<WhisperSegment>& whisper_segments,
                                              const std::vector<Span>& auditok_silences,
                                              double min_silence, double padding, double min_clip,
                                              double total_duration = 0.0,
                                              double pierce_threshold = 1.0,
                                              const std::string& audio_path = "");

// Every silence of at least `min_silence` cut out of every segment, leaving
// `padding` on the speech side; pieces of at least `min_clip` kept, each
// with its segment's index and whole trimmed text. Reads no audio, prints
// nothing.
std::vector<SpeechChunk> extract_smart_chunks_legacy(const std::vector<WhisperSegment>& whisper_segments,
                                                     const std::vector<Span>& auditok_silences,
                                                     double min_silence, double padding,
                                                     double min_clip);

}  // namespace quillomark::combined_analyzer
