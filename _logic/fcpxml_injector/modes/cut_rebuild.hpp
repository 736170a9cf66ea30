#pragma once
// The skeleton both storyline rebuilds (the automatic cut and the confirmed
// cut) follow: lift what must be carried over while the old clips still
// stand, clear the storyline, cut the kept pieces from the originals one
// after another onto a new storyline that starts at its first frame, then
// put the pieces in the spine, carry the lifted things over and finish.
// Each cut only decides which pieces to make and which markers they get.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

#include "core/xml.hpp"
#include "fcpxml_injector/mapping/overlays.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/mapping/user_markers.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"
#include "fcpxml_injector/timeline/style_refs.hpp"

namespace quillomark::fcpxml_injector::detail {

// What the rebuild carried over, for the cut's summary.
struct CarriedOver {
  int clips = 0;                    // pieces on the new storyline
  std::optional<int> overlays;      // present when overlays were lifted off the old clips
  std::optional<int> captions;      // present when captions were lifted off the old clips
  std::optional<int> user_markers;  // present when the editor's markers were lifted
};

class CutRebuild {
 public:
  // Lifts the overlays and captions (and, with `carry_user_markers`, the
  // editor's own markers) off `entries`, reads the spine's layout and clears the
  // storyline. The old clips stay alive, out of the tree, until the
  // rebuild is destroyed; `entries` must outlive it.
  CutRebuild(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& entries, bool carry_user_markers);

  // Cuts the piece of entries[entry_index] that starts at `start` in the
  // entry's own time and lasts `duration`, at the end of the new storyline;
  // `run_start` for a piece that continues the one before it (tile_run).
  // Returns the piece (not yet in the spine, owned by the rebuild) so the
  // cut can give it markers.
  xmlNode* add_piece(std::size_t entry_index, SrcFrames start, SeqFrames duration, std::string name_suffix,
                     std::string id_suffix = {}, std::optional<Rational> run_start = std::nullopt);

  // The new storyline's length so far.
  SeqFrames laid() const { return cursor_; }

  // Appends the pieces to the spine, carries the lifted overlays, captions,
  // titles without a lane and markers over to them (said as "[ovl]
  // <overlay_label>: ...", "[cap] <overlay_label>: ...", "[ttl]
  // <overlay_label>: ..." and "[mkr] ..." lines), finishes the rebuild
  // (finish_rebuild), makes every id the pieces repeat anew
  // (unique_piece_ids) and gives a copy of its definition to each reference
  // the cut left naming nothing (resolve_cut_refs). Every id the cut makes
  // is new to the document.
  // When the last piece keeps the storyline's last frame, what hung past
  // the storyline (a music bed, a caption) runs on past the last piece,
  // whole, a title that ran past keeps its end as far past it (the end
  // noted on it moves there), and the sequence lasts as far past it as the
  // source's did, or until what runs on ends when that is later; otherwise
  // the sequence ends with the last piece and what ran past is cut there
  // (a title's noted end is dropped, so the clamp stops it there). The
  // titles with a lane show where what the cut keeps of them lands
  // (place_titles).
  CarriedOver finish(std::string_view overlay_label);

 private:
  // Every title with a lane on the old clips and gaps (the user's lower
  // third, a title card, an earlier run's subtitle: none of them this
  // run's) shows over a stretch of the source timeline; it shows exactly
  // where the moments of that stretch the cut keeps land (CutLanding),
  // for as long as they last, and nowhere when the cut keeps none of it.
  // One copy of it stands on the first piece of its own clip that shows
  // one of those moments, or, where none does (a lead into a clip the cut
  // removed, a tail over the next clip), on the piece that shows its first
  // kept moment. A copy is the one split_clip made for that very title
  // (processed_titles_), moved to that piece where it stands on another,
  // or made here where no piece made one. Kept whole where its piece keeps
  // its clip's time, its times are the source's texts. A title card the
  // cut keeps none of (an opening over a silent gap) is named in a
  // "[cut.card]" line, with where it lay and where it goes back.
  void place_titles(std::optional<SeqFrames> kept_end);

  RunState& st_;
  xmlNode* spine_;
  const std::vector<ClipEntry>& entries_;
  // The document's ids and the storyline's definitions, read before
  // anything changes.
  MadeIds made_ids_;
  core::DefinitionCopies definitions_;
  OverlayHarvest overlays_;
  std::vector<ClipSource> sources_;
  std::vector<HarvestedMarker> user_markers_;
  bool carry_user_markers_;
  SpineLayout layout_;
  // Where the source storyline ended, empty gaps included (what the
  // sequence's run past it is measured from).
  SeqFrames storyline_end_;
  std::vector<core::XmlNodePtr> old_clips_;
  std::vector<core::XmlNodePtr> new_clips_;
  std::vector<PieceMappingRow> mapping_;
  std::vector<NewClipInfo> new_clip_info_;
  std::vector<std::string> id_suffixes_;  // each piece's, for the copies made for it
  // piece -> the element of the entry it was cut from (compared only).
  std::unordered_map<const xmlNode*, const xmlNode*> piece_sources_;
  ProcessedTitles processed_titles_;
  SeqFrames cursor_;
};

}  // namespace quillomark::fcpxml_injector::detail
