#pragma once
// The records a cut hands to the carry-over: one PieceMappingRow and one
// NewClipInfo per new spine clip, made together as the cut places the
// piece; and the rows of the subtitle cut mapping (CutMappingRow). Plain
// values; building one checks nothing.
#include <libxml/tree.h>

#include <string>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/records.hpp"

namespace quillomark::fcpxml_injector {

// One kept piece of a rebuilt storyline. The original range counts frames
// as the clip entries do (from the sequence's tcStart); the new start
// counts from the first frame of the new storyline (tcStart not added).
// The new_s_f of a piece is the sum of the lengths of the pieces before it.
struct PieceMappingRow {
  SeqFrames orig_s_f;  // first original frame the piece keeps
  SeqFrames orig_e_f;  // first original frame after it
  SeqFrames new_s_f;   // where it begins on the new storyline

  // [orig_s_f, orig_e_f) on the original timeline.
  SeqRange original() const { return {orig_s_f, orig_e_f}; }
};

// The new spine clip of the same piece.
struct NewClipInfo {
  xmlNode* clip_elem = nullptr;  // the piece, already in the spine (not owned)
  SeqFrames new_off_f;           // the row's new_s_f: same origin, tcStart not added
  SeqFrames dur_f;               // the row's orig_e_f - orig_s_f
  SrcFrames src_start_f;         // the new_start_frames the piece was cut with (before any grid)
  ClipKind kind = ClipKind::asset_clip;  // of the clip entry it was cut from
};

// Whether a kept stretch carries recognised speech.
enum class CutRowKind {
  subtitle,     // from a transcription segment (index 0 or more)
  inter_voice,  // voice without a transcription segment, or no index at all
};

// "subtitle" or "inter_voice".
const char* kind_name(CutRowKind kind);

// One kept stretch of a silence cut, in exact seconds: [orig_start,
// orig_end) of the exported timeline (from tcStart) begins at new_start on
// the cut timeline (from 0). orig_end > orig_start.
struct CutMappingRow {
  core::Rational orig_start;
  core::Rational orig_end;
  core::Rational new_start;
  CutRowKind kind = CutRowKind::inter_voice;
};

}  // namespace quillomark::fcpxml_injector
