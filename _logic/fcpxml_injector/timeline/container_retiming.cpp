#include "fcpxml_injector/timeline/container_retiming.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The texts every re-timed child gets, made once per piece.
struct Texts {
  std::string start;
  std::string duration;
};

Texts _texts(const RunState& st, SrcFrames start, SrcFrames duration) {
  return {frames_to_fcp_time(st, start), frames_to_fcp_time(st, duration)};
}

// What a media child shows at the piece's first frame: its own start plus
// how far the piece begins past the child's offset. A child at offset 0
// with start 0 shows the new start itself.
std::string _media_start(const RunState& st, const xmlNode* child, SrcFrames new_start_frames) {
  const SrcFrames own_start = fcp_time_to_src_frames(st, core::get_attr(child, "start").value_or("0s"));
  const SrcFrames own_offset = fcp_time_to_src_frames(st, core::get_attr(child, "offset").value_or("0s"));
  return frames_to_fcp_time(st, own_start + (new_start_frames - own_offset));
}

void _retime_audio(xmlNode* audio, const Texts& texts) {
  core::set_attr(audio, "offset", "0s");
  core::set_attr(audio, "duration", texts.duration);
  if (core::get_attr(audio, "start")) core::set_attr(audio, "start", texts.start);
}

void _scale_nested(xmlNode* nested_clip, const Texts& texts) {
  for (xmlNode* child : core::child_elements(nested_clip)) {
    if (core::is_element(child, "gap")) {
      core::set_attr(child, "offset", "0s");
      core::set_attr(child, "duration", texts.duration);
      for (xmlNode* audio : core::child_elements(child, "audio")) _retime_audio(audio, texts);
    } else if (core::is_element(child, "audio")) {
      _retime_audio(child, texts);
    }
  }
}

void _retime_child(const RunState& st, xmlNode* child, SrcFrames new_start, const Texts& texts) {
  if (core::is_element(child, "video")) {
    const std::string start = _media_start(st, child, new_start);
    core::set_attr(child, "offset", "0s");
    core::set_attr(child, "start", start);
    core::set_attr(child, "duration", texts.duration);
  } else if (core::is_element(child, "clip")) {
    core::set_attr(child, "offset", "0s");
    core::set_attr(child, "duration", texts.duration);
    if (core::get_attr(child, "start")) core::set_attr(child, "start", texts.start);
    _scale_nested(child, texts);
  } else if (core::is_element(child, "gap")) {
    core::set_attr(child, "offset", "0s");
    core::set_attr(child, "duration", texts.duration);
  } else if (core::is_element(child, "audio")) {
    const bool has_start = core::get_attr(child, "start").has_value();
    const std::string start = has_start ? _media_start(st, child, new_start) : std::string();
    core::set_attr(child, "offset", "0s");
    core::set_attr(child, "duration", texts.duration);
    if (has_start) core::set_attr(child, "start", start);
  }
}

}  // namespace

void scale_child_durations(const RunState& st, xmlNode* clip_container, SrcFrames new_start_frames,
                           SrcFrames new_duration_frames) {
  const Texts texts = _texts(st, new_start_frames, new_duration_frames);
  for (xmlNode* child : core::child_elements(clip_container))
    _retime_child(st, child, new_start_frames, texts);
}

namespace detail {

void scale_nested_clip_children(const RunState& st, xmlNode* nested_clip, SrcFrames new_start_frames,
                                SrcFrames new_duration_frames) {
  _scale_nested(nested_clip, _texts(st, new_start_frames, new_duration_frames));
}

void retime_container_child(const RunState& st, xmlNode* child, SrcFrames new_start_frames,
                            SrcFrames new_duration_frames) {
  _retime_child(st, child, new_start_frames, _texts(st, new_start_frames, new_duration_frames));
}

bool retime_container_caption(const RunState& st, xmlNode* caption, SrcFrames new_start_frames,
                              SrcFrames new_duration_frames) {
  const SrcFrames offset = fcp_time_to_src_frames(st, core::get_attr(caption, "offset").value_or("0s"));
  const SrcFrames duration = fcp_time_to_src_frames(st, core::get_attr(caption, "duration"));
  const SrcFrames start = fcp_time_to_src_frames(st, core::get_attr(caption, "start").value_or("0s"));
  const SrcFrames first = std::max(offset, new_start_frames);
  const SrcFrames end = std::min(offset + duration, new_start_frames + new_duration_frames);
  if (end <= first) return false;
  const SrcFrames new_offset = first - new_start_frames;
  if (new_offset != offset) core::set_attr(caption, "offset", frames_to_fcp_time(st, new_offset));
  if (first != offset) core::set_attr(caption, "start", frames_to_fcp_time(st, start + (first - offset)));
  if (end - first != duration) core::set_attr(caption, "duration", frames_to_fcp_time(st, end - first));
  return true;
}

void rename_container_copy(xmlNode* copy, const std::string& id_suffix, const std::optional<std::string>& name_suffix,
                           MadeIds& ids) {
  if (!core::first_descendant(copy, "text-style")) return;
  rename_repeated_copy(copy, id_suffix.empty() ? name_suffix.value_or("") : "_" + id_suffix, ids);
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
