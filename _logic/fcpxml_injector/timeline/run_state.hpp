#pragma once
// The state of one injector run over one document: the sequence frame the
// document declares, the document itself with its lookups, and the run's
// switches. Every conversion and lookup of the timeline core reads it; a
// fresh one per document, so two documents in one process never share
// values. Only set_timebase_from_root (frame_time.hpp) fills the document
// part, and validate_constraints the sequence's tcStart.
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/records.hpp"

namespace quillomark::fcpxml_injector {

using core::Rational;

// One sequence frame: FRAME_NUM / TIMEBASE seconds, both kept exactly as
// the document writes them ("100/6000s" keeps 100 and 6000).
class SequenceFrame {
 public:
  SequenceFrame() : SequenceFrame(Rational(1001), Rational(30000)) {}
  // Both whole numbers above 0 (not checked here).
  SequenceFrame(Rational frame_num, Rational timebase);

  const Rational& frame_num() const { return frame_num_; }  // FRAME_NUM
  const Rational& timebase() const { return timebase_; }    // TIMEBASE
  // frame_num / timebase, reduced (1/60 for 100/6000).
  const Rational& duration() const { return duration_; }
  // The two terms as doubles, rounded as a conversion of the integers
  // would round them (infinite when a term exceeds the double range).
  double frame_num_double() const { return frame_num_double_; }
  double timebase_double() const { return timebase_double_; }

 private:
  Rational frame_num_;
  Rational timebase_;
  Rational duration_;
  double frame_num_double_;
  double timebase_double_;
};

// Lookups by id over the whole document, built once per document: the
// first element of each tag with a given id, in document order, and the
// sequence the run works on. Pointers stay valid while those elements stay
// in the document (the modes never remove assets, media or formats).
struct DocumentIndex {
  std::unordered_map<std::string, xmlNode*> assets;
  std::unordered_map<std::string, xmlNode*> media;
  std::unordered_map<std::string, xmlNode*> formats;
  // The sequence the run works on (core::project_sequence): the project's,
  // never a compound clip's in the resources; nullptr when there is none.
  xmlNode* sequence = nullptr;

  static DocumentIndex build(const xmlNode* root);
  xmlNode* asset(std::string_view id) const;
  xmlNode* media_element(std::string_view id) const;
  xmlNode* format(std::string_view id) const;
  // The format that `holder`'s `format` attribute names (a sequence, an
  // asset, a multicam); nullptr without a holder, without the attribute,
  // for an empty one or an unknown format.
  xmlNode* format_of(const xmlNode* holder) const;
};

struct RunState {
  SequenceFrame frame;          // FRAME_NUM / TIMEBASE: 1001/30000 until a document is read
  xmlNode* root = nullptr;      // the document being processed (not owned)
  DocumentIndex index;          // lookups of that document
  SeqFrames tc_start_frames;    // the sequence's tcStart, read by validation
  bool subtitle_tiling = true;  // off with the command line's --no-subtitle-tiling
  // A cut laid the storyline anew and placed the titles it carried: the
  // title clamp may then shorten a title the run did not write; in a run
  // that cuts nothing it changes only the run's own subtitles.
  bool storyline_cut = false;
  std::FILE* log = stderr;      // where diagnostic lines go
  // Lines for the user said after the mode's summary, where one reading
  // the end of the run finds them, not among the diagnostics before it.
  std::vector<std::string> closing_lines;
};

}  // namespace quillomark::fcpxml_injector
