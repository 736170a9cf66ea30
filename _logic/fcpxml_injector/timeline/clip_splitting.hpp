#pragma once
// Clip splitting: one kept piece of a spine clip as a new element of the
// same kind, with a new offset, source start and duration, the children
// that belong on every piece, and the connected clips cut to the piece.
// The original element and its children are never changed.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// Attributes in document order, (name, value).
using AttributeList = std::vector<std::pair<std::string, std::string>>;

// An element's attributes, in document order.
AttributeList attributes_of(const xmlNode* element);

// A spine clip as a cut reads it before the clip leaves the spine: its
// attributes and the children handed to its pieces (all its element
// children, or those a caller left after lifting some off).
struct ClipOriginal {
  AttributeList attrib;
  std::vector<xmlNode*> children;  // elements of the original tree, not owned
};

// The original of `element`: its attributes and all its element children.
ClipOriginal original_of(const xmlNode* element);

// The original lane titles an earlier piece of the same cut already
// carries, each with the copy it carries; owned by the caller for the
// whole cut.
using ProcessedTitles = std::unordered_map<const xmlNode*, xmlNode*>;

// One piece to make.
struct PieceRequest {
  ClipKind kind = ClipKind::asset_clip;  // the element it is made as
  SeqFrames new_offset_frames;           // where the piece starts on the new spine
  SrcFrames new_start_frames;            // where it starts in the original clip's time
  SeqFrames new_duration_frames;
  std::optional<std::string> name_suffix = std::nullopt;  // appended to the name when not empty
  std::string id_suffix = {};          // text-style ids of carried connected clips: id + "_" + suffix
  ProcessedTitles* processed_titles = nullptr;  // absent: every piece a title overlaps carries a copy
  // Present: the style ids the piece's copies are given are made new to
  // the document, and a clip container's own titles and captions, which
  // every piece copies, keep their ids on the first piece only.
  MadeIds* made_ids = nullptr;
  // An asset-clip or mc-clip piece that continues the one before it
  // exactly: its start in the clip's own time, on the clip-start grid
  // (tile_run), written in place of the start of new_start_frames.
  std::optional<Rational> run_start = std::nullopt;
};

// One original clip that pieces are cut from. Its connected children's
// times are read once, on the first split, in document order, and kept
// sorted, so each piece visits only the connected clips it overlaps.
class ClipSource {
 public:
  explicit ClipSource(ClipOriginal original);
  ~ClipSource();
  ClipSource(ClipSource&&) noexcept;
  ClipSource& operator=(ClipSource&&) noexcept;
  ClipSource(const ClipSource&) = delete;
  ClipSource& operator=(const ClipSource&) = delete;

  const ClipOriginal& original() const { return original_; }

  struct Prepared;  // the connected children's times and their index

 private:
  friend core::XmlNodePtr split_clip(const RunState& st, ClipSource& source, const PieceRequest& piece);
  ClipOriginal original_;
  std::unique_ptr<Prepared> prepared_;
};

// The piece, detached: attributes of the original except offset, start,
// duration and name, in their order, then name (the original's, "clip" when
// it has none, plus a non-empty name_suffix), offset, duration, and start:
// on the start grid of an asset-clip or mc-clip, sequence frame text for a
// gap, and for a clip container, whose piece keeps the container's own
// time, where the piece begins in it (OwnTime; none where the original
// had none and the piece starts at 0).
// An asset-clip, mc-clip or gap piece keeps deep copies of what describes
// its clip's picture, sound and notes (PRESERVE_CHILD_TAGS), its ranged
// items (RANGED_ITEM_TAGS) cut to the stretch of its own time it shows
// (cut_ranged_item; one it shows none of is left out), and the connected
// lane clips (CARRIED_CONNECTED_TAGS, on a lane that is not empty) cut to
// its source range (adjust_connected_clip with the piece as parent), each
// holding only what it shows of its own items (cut_held_items); a lane
// title already in `processed_titles` is skipped, and one placed keeps its
// full original duration and is recorded with its copy (a cut then places
// that copy where what it keeps of the title lands, CutRebuild). Markers,
// clips without a lane and every other child are left out: the cuts lift
// overlays, captions and the editor's markers off the originals first and
// carry them over themselves.
// A clip container piece keeps the container's own time, so nothing in it
// moves: its start is where its first frame lies in that time, a whole
// number of sequence frames past the container's own start (OwnTime), so
// consecutive pieces meet exactly and none opens before what the
// container holds. It keeps copies of the container's children but
// markers (nested clips lose their direct markers), its ranged items cut
// as above, its media children cut to the stretch the piece shows
// (scale_child_durations; its audio and nested clips, which hold its
// sound, to the piece's sound as well where that reaches past the
// picture; one it shows none of is left out), its own captions (no lane)
// cut the same way (retime_container_caption), and its connected lane
// clips cut to the piece like any other clip's, in whole frames from the
// container's start.
// Failures of the time conversions propagate; nothing is attached anywhere.
core::XmlNodePtr split_clip(const RunState& st, ClipSource& source, const PieceRequest& piece);

// The time text, in the piece's own time, of the point `into_piece` frames
// after the piece's first frame: counted from the start the piece was
// actually given, which for an asset-clip or mc-clip lies on the editor's
// clip-start grid and so can sit up to half a grid step from the point the
// cut asked for, and for a clip container is the container's own time
// (0 without a start), whole frames past the container's own start.
// Whatever is placed there (a carried caption, overlay or marker) then
// plays exactly that many frames into the piece.
// Whole sequence frames are written as frames_to_fcp_time writes them,
// anything else as the reduced fraction.
std::string piece_time_text(const RunState& st, const xmlNode* piece, SeqFrames into_piece);

}  // namespace quillomark::fcpxml_injector
