#pragma once
// Small single-clip exports written in the tests themselves, so each case
// shows only what it is about.
#include <string>

namespace quillomark::chapter_exports::test {

struct TimelineSpec {
  std::string clip_attrs = R"(offset="0s" start="0s" duration="600s")";  // besides ref and name
  std::string clip_children;                                              // markers, connected clips...
  std::string frame_duration = R"(frameDuration="1001/30000s")";          // the whole attribute, or ""
  std::string spine_extra;  // elements after the clip in the spine
};

// A timeline of one asset-clip (ref r2, media file:///media/talk.mov).
std::string timeline_text(const TimelineSpec& spec);

// A chapter-marker element.
std::string chapter_marker(const std::string& start, const std::string& value);

}  // namespace quillomark::chapter_exports::test
