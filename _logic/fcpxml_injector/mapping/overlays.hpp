#pragma once
// Connected overlays through a cut: the connected asset-clip, clip, audio,
// video, video-clip, mc-clip, sync-clip and live-drawing children of the
// spine clips (titles stay for split_clip) are lifted off before the
// rebuild, cut through the same kept pieces as the storyline, and each
// piece is anchored on the one new clip under its first frame, so it moves
// and deletes with that clip.
// The editor's own captions (connected caption children) take the same
// road: a caption shows exactly while its stretch of picture shows. They
// are not subtitle titles, so the title clamp and the subtitle runs never
// see them, and they are counted and logged apart from the overlays. So do
// captions and titles without a lane on a clip or a gap, which play over
// their host's picture as a connected caption does; the titles among them
// are counted and logged apart again.
#include <optional>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// One overlay (or caption) lifted off the original timeline.
struct HarvestedOverlay {
  core::XmlNodePtr elem;  // a deep copy of the connected child, owned; never inserted itself
  SeqFrames tl_s_f;       // its first frame on the original timeline (clip entry frames)
  SeqFrames tl_e_f;       // tl_s_f + its duration in frames
  SrcFrames src_s_f;      // its own start, in frames
  std::string name;       // its name, "?" when it has none; for log lengths
};

// One piece of an overlay on the new storyline.
struct OverlayPiece {
  SeqFrames new_s_f;        // first frame on the new storyline
  SeqFrames dur_f;          // at least 1
  SrcFrames piece_src_s_f;  // the overlay's own frame shown at new_s_f
};

struct OverlayHarvest {
  std::vector<HarvestedOverlay> harvested;  // the overlays
  std::vector<HarvestedOverlay> captions;   // the captions, in harvest order
  std::vector<HarvestedOverlay> titles;     // the titles without a lane, in harvest order
  // The entries' originals without the harvested children, for split_clip.
  std::vector<ClipOriginal> filtered_originals;
};

namespace detail {

// Lifts the overlays of every entry: the children of entry_originals[i]
// whose tag is a carried connected tag (CARRIED_CONNECTED_TAGS) other than
// title and that carry a lane attribute (even an empty one); and, the same
// way, its caption children that carry a lane attribute, and, on an entry
// other than a clip container, its captions and titles without a lane
// (is_laneless_text; a container's are its own story's). An overlay's
// timeline frame is the entry's seq_start_frames + (its offset - the
// entry's origin), the origin being a clip container's own start and every
// other entry's source_start_frames.
// Walks the two lists in step, up to the shorter. Neither the tree nor the
// inputs change. Writes an "[ovl.harvest]" line per overlay after the walk,
// then a "[cap.harvest]" line per caption and a "[ttl.harvest]" line per
// title; a time that cannot be read throws the conversion's error.
OverlayHarvest harvest_overlays(const RunState& st, const std::vector<ClipEntry>& clip_entries,
                                const std::vector<ClipOriginal>& entry_originals);

// The overlay cut through the rows: one piece per row it reaches into by a
// frame or more, in row order, never merged. `kept_end`, when given, is the
// original frame the storyline ended on, kept by the row that ends there
// (the last placed): an overlay running past it keeps that run on its
// piece of that row, whole, after the last piece as it hung past the
// storyline, instead of stopping with the storyline.
std::vector<OverlayPiece> transform_overlay_pieces(const HarvestedOverlay& ov,
                                                   const std::vector<PieceMappingRow>& mapping,
                                                   std::optional<SeqFrames> kept_end = std::nullopt);

// Attaches the pieces of every harvested overlay to the new clips: each
// piece is a fresh copy of the overlay with offset (in the host's own time,
// counted from the start the host was given: host_time_text), start and
// duration on the sequence frame grid; its direct markers are those that
// fall in it (markers in removed material move to the piece's first frame,
// those after the last piece to its last frame, "(스냅)"); its text-style
// ids become id + "_ov<i>_<k>" (overlay i, piece k; made by `ids` when
// given, so an id the document already holds gets a further suffix). The
// copy goes before
// the host's first marker, or last. What the overlay holds (titles and
// captions connected to it, its own media) goes only with the pieces that
// show it, cut to what each plays, its sound's lead and tail included
// (played_stretch, cut_held_items); a compound clip's keywords, ratings
// and analysis only with those that show them, cut to what each shows. A piece without a host is dropped
// with "[ovl.WARN] host 없음 — 조각 폐기". Returns the number attached;
// writes "[mkr.ovl]" and "[ovl.attach]" lines. The harvested list is not
// changed. `kept_end` as transform_overlay_pieces has it: the piece that
// runs past the storyline's end is anchored on the last new clip and
// reaches past it, its end, its sound's end and its fade-out kept.
int reanchor_overlays(const RunState& st, const std::vector<HarvestedOverlay>& harvested,
                      const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
                      MadeIds* ids = nullptr, std::optional<SeqFrames> kept_end = std::nullopt);

// Attaches the pieces of every harvested caption as reanchor_overlays does
// overlays, with its text, style, role and lane as harvested; the lines say
// "[cap.WARN]" and "[cap.attach]". Caption j is numbered first_index + j in
// its text-style ids (the overlays' count, so no piece of either shares an
// id with another). Returns the number attached.
int reanchor_captions(const RunState& st, const std::vector<HarvestedOverlay>& captions,
                      const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
                      std::size_t first_index, MadeIds* ids = nullptr,
                      std::optional<SeqFrames> kept_end = std::nullopt);

// Attaches the pieces of every harvested title without a lane as
// reanchor_captions does captions, each keeping no lane; the lines say
// "[ttl.WARN]" and "[ttl.attach]". Title j is numbered first_index + j in
// its text-style ids (after the overlays and the captions).
int reanchor_laneless_titles(const RunState& st, const std::vector<HarvestedOverlay>& titles,
                             const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info,
                             std::size_t first_index, MadeIds* ids = nullptr,
                             std::optional<SeqFrames> kept_end = std::nullopt);

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
