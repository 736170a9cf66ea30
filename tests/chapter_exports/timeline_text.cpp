/*
 * Builds FCPXML test input as text by splicing the strings of a TimelineSpec into a fixed
 * template. The template has one format r1, one asset r2 and a sequence whose spine holds one
 * asset-clip. chapter_marker makes elements for clip_children.
 */
#include "timeline_text.hpp"

namespace quillomark::chapter_exports::test {

// Each spec string goes in as given, without escaping. frame_duration sits between name and width,
// so it must be a whole attribute or empty. clip_attrs follows ref and name, and spine_extra
// follows the closing asset-clip.
std::string timeline_text(const TimelineSpec& spec) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE fcpxml>
<fcpxml version="1.11">
  <resources>
    <format id="r1" name="FFVideoFormat1080p2997" )" +
         spec.frame_duration + R"( width="1920" height="1080"/>
    <asset id="r2" name="talk" start="0s" duration="7200s" hasVideo="1" format="r1" hasAudio="1">
      <media-rep kind="original-media" src="file:///media/talk.mov"/>
    </asset>
  </resources>
  <library>
    <event name="Talks">
      <project name="Talk">
        <sequence format="r1" duration="600s" tcStart="0s" tcFormat="NDF">
          <spine>
            <asset-clip ref="r2" name="talk" )" +
         spec.clip_attrs + R"(>)" + spec.clip_children + R"(</asset-clip>)" + spec.spine_extra + R"(
          </spine>
        </sequence>
      </project>
    </event>
  </library>
</fcpxml>
)";
}

std::string chapter_marker(const std::string& start, const std::string& value) {
  // Duration is fixed at 1001/30000s and posterOffset at 0s. start and value are inserted
  // unescaped, so callers must pass text that is already valid inside an attribute.
  return R"(<chapter-marker start=")" + start + R"(" duration="1001/30000s" value=")" + value + R"(" posterOffset="0s"/>)";
}

}  // namespace quillomark::chapter_exports::test
