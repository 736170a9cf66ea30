/*
 * Helpers that rebuild the primary storyline after a cut. spine_layout reads the indentation from
 * the existing children, so it has to run before clear_storyline detaches the clips and removes
 * the gaps. append_pieces adds the new clips, and finish_rebuild clamps subtitle durations, sets
 * the sequence duration and calls lay_out last, so the indentation covers every final child. All
 * frame arithmetic goes through the run state's sequence frame.
 */
#include "fcpxml_injector/modes/spine_rebuild.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "core/log.hpp"
#include "fcpxml_injector/mapping/duration_clamp.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

bool _blank(const std::optional<std::string>& text) {
  // Absent text is not blank; an empty or whitespace-only text is.
  return text && text->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::string kind_label(const std::vector<ClipEntry>& entries) {
  std::set<ClipKind> kinds;
  for (const ClipEntry& e : entries) kinds.insert(e.kind);
  // An empty list gives zero kinds and is labelled "mixed".
  return kinds.size() == 1 ? std::string(clip_kind_name(*kinds.begin())) : "mixed";
}

std::string padded2(std::size_t n) {
  std::string s = std::to_string(n);
  // Pads to two digits: 7 gives "07", while 123 stays "123".
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

SpineLayout spine_layout(const xmlNode* spine) {
  SpineLayout layout;
  const std::vector<xmlNode*> children = core::child_elements(spine);
  if (children.empty()) return layout;
  const auto before_first = core::element_text(spine);
  const auto after_last = core::element_tail(children.back());
  // Only pure-whitespace layouts are copied; otherwise both strings stay empty and lay_out writes
  // no indentation.
  if (_blank(before_first) && _blank(after_last)) {
    layout.child = *before_first;
    layout.close = *after_last;
  }
  return layout;
}

std::vector<core::XmlNodePtr> clear_storyline(xmlNode* spine, const std::vector<ClipEntry>& entries) {
  std::vector<core::XmlNodePtr> old_clips;
  old_clips.reserve(entries.size());
  for (const ClipEntry& e : entries) {
    // The tail is cleared before detaching; the returned owners keep the old clips alive for the
    // caller.
    core::set_element_tail(e.elem, std::nullopt);
    old_clips.push_back(core::detach(e.elem));
  }
  // Gaps are dropped outright; spine children that are neither listed clips nor gaps stay in
  // place.
  for (xmlNode* child : core::child_elements(spine, "gap")) {
    core::set_element_tail(child, std::nullopt);
    core::remove_node(child);
  }
  return old_clips;
}

SeqFrames storyline_end(const RunState& st, const xmlNode* spine) {
  SeqFrames end;
  for (const xmlNode* item : core::child_elements(spine)) {
    // Offsets are made relative to the timeline start; a missing offset or duration reads as "0s".
    const SeqFrames at = fcp_time_to_seq_frames(st, core::get_attr(item, "offset").value_or("0s")) - st.tc_start_frames;
    end = std::max(end, at + fcp_time_to_seq_frames(st, core::get_attr(item, "duration").value_or("0s")));
  }
  return end;
}

SeqFrames run_past_storyline(const RunState& st, const xmlNode* spine, SeqFrames end) {
  const xmlNode* sequence = core::parent_element(spine);
  if (!sequence || !core::is_element(sequence, "sequence")) return SeqFrames();
  const auto duration = core::get_attr(sequence, "duration");
  if (!duration) return SeqFrames();
  // Never negative: a storyline longer than the sequence gives zero.
  return std::max(SeqFrames(), fcp_time_to_seq_frames(st, *duration) - end);
}

std::vector<xmlNode*> append_pieces(xmlNode* spine, std::vector<core::XmlNodePtr> new_clips) {
  std::vector<xmlNode*> pieces;
  pieces.reserve(new_clips.size());
  for (core::XmlNodePtr& piece : new_clips) pieces.push_back(core::append_child(spine, std::move(piece)));
  return pieces;
}

void lay_out(xmlNode* spine, const std::vector<xmlNode*>& pieces, const SpineLayout& layout) {
  for (xmlNode* n = spine->children; n != nullptr;) {
    xmlNode* next = n->next;
    if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) core::remove_node(n);
    n = next;
  }
  // The step is the extra indentation of one level: close "\n  " and child "\n    " give "  "; if
  // child does not extend close, it is empty.
  const std::string step = layout.child.size() > layout.close.size() &&
                                   layout.child.compare(0, layout.close.size(), layout.close) == 0
                               ? layout.child.substr(layout.close.size())
                               : std::string();
  core::set_element_text(spine, layout.child);
  const std::vector<xmlNode*> children = core::child_elements(spine);
  for (std::size_t k = 0; k < children.size(); ++k)
    core::set_element_tail(children[k], k + 1 < children.size() ? layout.child : layout.close);
  for (xmlNode* piece : pieces) {
    const std::vector<xmlNode*> inner = core::child_elements(piece);
    if (inner.empty()) continue;
    // Only the new pieces are re-indented inside, one step deeper, with their last inner child
    // closing back at the piece's own level.
    core::set_element_text(piece, layout.child + step);
    for (std::size_t c = 0; c < inner.size(); ++c)
      core::set_element_tail(inner[c], c + 1 < inner.size() ? layout.child + step : layout.child);
  }
}

void finish_rebuild(const RunState& st, xmlNode* spine, const std::vector<xmlNode*>& pieces, const SpineLayout& layout,
                    SeqFrames total) {
  // Clamping runs before the duration and layout are written, and its count is logged only when
  // nonzero.
  const int clamped = clamp_subtitle_durations(st, spine);
  if (clamped != 0)
    core::write_line(st.log, "", "[cut.clamp] 자막 겹침 방지 — " + std::to_string(clamped) + "개 duration 축소");
  xmlNode* sequence = core::parent_element(spine);
  if (sequence && core::is_element(sequence, "sequence"))
    core::set_attr(sequence, "duration", frames_to_fcp_time(st, total));
  lay_out(spine, pieces, layout);
}

}  // namespace quillomark::fcpxml_injector::detail
