#include "fcpxml_injector/mapping/user_markers.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "fcpxml_injector/mapping/diagnostics.hpp"
#include "fcpxml_injector/mapping/host_index.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/own_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

constexpr std::size_t VALUE_CAP = 20;

bool _is_user_marker(const xmlNode* n) { return core::is_element(n, "marker") || core::is_element(n, "chapter-marker"); }

// Where a marker lands on the new storyline.
struct Landing {
  SeqFrames frame;
  bool snapped;
};

}  // namespace

std::vector<HarvestedMarker> harvest_user_markers(const RunState& st, const std::vector<ClipEntry>& clip_entries) {
  std::vector<HarvestedMarker> out;
  for (const ClipEntry& entry : clip_entries) {
    // A clip container's markers count in its own time, as every other
    // clip's count in its source: from the entry's source start, and from
    // the item's own start where that lies between the sequence's frames.
    const OwnTime own_time = own_time_of(st, entry);
    for (xmlNode* child : core::child_elements(entry.elem)) {
      if (!_is_user_marker(child)) continue;
      const SrcFrames at = own_time.frame_at(core::get_attr(child, "start").value_or("0s"));
      out.push_back({core::deep_copy(child, child->doc), source_to_timeline_frame(entry, at),
                     core::cp_prefix(core::get_attr(child, "value").value_or(""), VALUE_CAP)});
    }
  }
  for (const HarvestedMarker& m : out)
    diag_line(
        st, "[mkr.harvest] [len=" + std::to_string(core::cp_len(m.value)) + "] tl_f=" + std::to_string(m.tl_f.count()));
  return out;
}

int reattach_user_markers(const RunState& st, const std::vector<HarvestedMarker>& markers,
                          const std::vector<PieceMappingRow>& mapping, const std::vector<NewClipInfo>& newclip_info) {
  // A row decides for a frame before its end: inside it the frame is kept,
  // before it the frame was removed and snaps forward to it.
  std::vector<SeqFrames> decides_before;
  decides_before.reserve(mapping.size());
  for (const PieceMappingRow& r : mapping) decides_before.push_back(std::max(r.orig_s_f, r.orig_e_f));
  const FirstAbove<SeqFrames> first_deciding(decides_before);
  const HostIndex hosts(newclip_info);

  int attached = 0;
  for (const HarvestedMarker& m : markers) {
    const std::string len = std::to_string(core::cp_len(m.value));
    Landing landing{};
    if (const std::size_t i = first_deciding(m.tl_f); i < mapping.size()) {
      const PieceMappingRow& row = mapping[i];
      landing =
          m.tl_f >= row.orig_s_f ? Landing{row.new_s_f + (m.tl_f - row.orig_s_f), false} : Landing{row.new_s_f, true};
    } else {
      // At or after the end of the last kept piece.
      if (newclip_info.empty()) continue;
      const NewClipInfo& last = newclip_info.back();
      landing = {last.new_off_f + last.dur_f - SeqFrames(1), true};
    }
    const NewClipInfo* host = hosts.host_of(landing.frame);
    if (!host) {
      diag_line(st, "[mkr.WARN] host 없음 — 폐기 [len=" + len + "]");
      continue;
    }
    core::XmlNodePtr copy = core::deep_copy(m.elem.get(), host->clip_elem->doc);
    core::set_attr(copy.get(), "start", host_time_text(st, *host, landing.frame));
    core::append_child(host->clip_elem, std::move(copy));
    ++attached;
    diag_line(st, "[mkr.attach] [len=" + len + "] new_f=" + std::to_string(landing.frame.count()) +
                      (landing.snapped ? " (스냅)" : ""));
  }
  return attached;
}

}  // namespace quillomark::fcpxml_injector::detail
