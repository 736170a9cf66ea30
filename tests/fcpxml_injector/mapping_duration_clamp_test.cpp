// Subtitle durations bounded by the next title and the end of the picture,
// with tiling (every title reaches its bound) and without (only overruns
// are cut).
#include <gtest/gtest.h>

#include "core/fcp_time.hpp"
#include "fcpxml_injector/mapping/duration_clamp.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

std::string frame_time(long frames) { return frames == 0 ? "0s" : std::to_string(frames * 1001) + "/30000s"; }

std::string clip(long offset, long start, long duration, const std::string& inner) {
  return "<asset-clip ref=\"r2\" offset=\"" + frame_time(offset) + "\" name=\"c\" start=\"" + frame_time(start) + "\" duration=\"" +
         frame_time(duration) + "\" format=\"r1\">" + inner + "</asset-clip>\n";
}

// A gap carrying a connected clip (so media shows over it) and `inner`.
std::string gap(long offset, long start, long duration, const std::string& inner) {
  return "<gap offset=\"" + frame_time(offset) + "\" name=\"Gap\" start=\"" + frame_time(start) + "\" duration=\"" +
         frame_time(duration) + "\"><asset-clip ref=\"r2\" lane=\"1\" offset=\"" + frame_time(start) +
         "\" start=\"0s\" duration=\"" + frame_time(duration) + "\"/>" + inner + "</gap>\n";
}

// A title named by `name`; `lane` empty for none.
std::string title(const std::string& name, const std::string& lane, const std::string& offset,
                  const std::string& duration) {
  return "<title ref=\"r3\"" + (lane.empty() ? std::string() : " lane=\"" + lane + "\"") + " offset=\"" + offset +
         "\" name=\"" + name + "\" duration=\"" + duration + "\"/>";
}

// The durations of the titles in document order, "name=duration".
std::string durations(const Doc& doc) {
  std::string out;
  for (const xmlNode* n : core::descendants(doc.root(), "title"))
    out += (out.empty() ? "" : " ") + core::get_attr(n, "name").value_or("?") + "=" +
           core::get_attr(n, "duration").value_or("-");
  return out;
}

TEST(DurationClamp, TilingAndOverruns) {
  struct Case {
    const char* what;
    bool tiling;
    std::string spine;
    int want_count;
    const char* want;
  };
  // One clip of 300 frames (10.01 s) from 0; a frame is 1001/30000 s.
  auto one_clip = [](const std::string& titles) { return clip(0, 0, 300, titles); };
  const std::string one_then_three = one_clip(title("a", "1", "0s", "1s") + title("b", "1", "3s", "1s"));
  const Case cases[] = {
      {"tiling lengthens to the whole frames before the next title and the picture's end", true, one_then_three, 2,
       "a=89089/30000s b=7007/1000s"},
      {"without tiling a short title stays", false, one_then_three, 0, "a=1s b=1s"},
      {"without tiling an overrun is cut", false, one_clip(title("a", "1", "0s", "4s") + title("b", "1", "3s", "1s")),
       1, "a=89089/30000s b=1s"},
      {"without tiling a title ending on its bound stays", false,
       one_clip(title("a", "1", "0s", "3s") + title("b", "1", "3s", "1s")), 0, "a=3s b=1s"},
      {"a title already on its bound is not counted", true,
       one_clip(title("a", "1", "0s", "89089/30000s") + title("b", "1", "3s", "7007/1000s")), 0,
       "a=89089/30000s b=7007/1000s"},
      {"equal starts: the first has no room", true,
       one_clip(title("a", "1", "3s", "1s") + title("b", "1", "3s", "2s") + title("c", "1", "5s", "1s")), 2,
       "a=1s b=59059/30000s c=1001/200s"},
      {"less than a frame of room leaves a title as it is", false,
       one_clip(title("a", "1", "0s", "1s") + title("b", "1", "1/60s", "1s")), 0, "a=1s b=1s"},
      {"a lane 2 title bounds the subtitle before it; titles without a lane are not counted", true,
       one_clip(title("a", "1", "0s", "1s") + title("x", "", "1s", "1s") + title("b", "2", "2s", "1s") +
                title("c", "-1", "8s", "1s")),
       3, "a=59059/30000s x=1s b=179179/30000s c=1001/500s"},
      {"the last title ends with the latest clip, not the last in the document", true,
       clip(300, 0, 300, title("a", "1", "1s", "1s")) + clip(0, 0, 300, ""), 1, "a=9009/1000s"},
      // A title inside a connected clip counts in that clip's own time
      // (here 900 frames before its host's): it is the connected clip's,
      // cut with its pieces, and left alone.
      {"a clip's start and offset place its titles; a title inside a connected clip is not among them", true,
       clip(0, 0, 300, title("a", "1", "0s", "1s")) +
           clip(300, 900, 300,
                "<asset-clip ref=\"r2\" lane=\"1\" offset=\"" + frame_time(900) + "\" start=\"0s\" duration=\"" +
                    frame_time(60) + "\">" + title("n", "1", frame_time(30), "1s") + "</asset-clip>" +
                    title("b", "1", frame_time(960), "1s")),
       2, "a=3003/250s n=1s b=1001/125s"},
      // A gap carrying b-roll hosts a subtitle (placed by the gap's own
      // offset and start): the title before it must not run over it.
      {"a gap's titles bound the title before them and are bounded in turn", true,
       clip(0, 0, 300, title("a", "1", "0s", "1s")) + gap(300, 900, 150, title("g", "1", frame_time(930), "1s")) +
           clip(450, 0, 150, title("b", "1", "0s", "1s")),
       3, "a=11011/1000s g=1001/250s b=1001/200s"},
      {"a gap ends no picture: the last title on a gap past the last clip keeps its duration", true,
       clip(0, 0, 300, title("a", "1", "0s", "1s")) + gap(300, 900, 150, title("g", "1", frame_time(930), "1s")), 1,
       "a=11011/1000s g=1s"},
  };
  for (const Case& c : cases) {
    Doc doc(timeline_xml({.spine = c.spine}));
    doc.st.subtitle_tiling = c.tiling;
    EXPECT_EQ(detail::clamp_subtitle_durations(doc.st, primary_spine(doc.st)), c.want_count) << c.what;
    EXPECT_EQ(durations(doc), c.want) << c.what;
  }
}

TEST(DurationClamp, NothingToClampAndUnreadableTitles) {
  Doc gaps(timeline_xml({.spine = "<gap offset=\"0s\" duration=\"10s\"/>\n"}));
  EXPECT_EQ(detail::clamp_subtitle_durations(gaps.st, primary_spine(gaps.st)), 0);
  Doc no_titles(timeline_xml({.spine = clip(0, 0, 300, title("x", "", "0s", "1s"))}));
  EXPECT_EQ(detail::clamp_subtitle_durations(no_titles.st, primary_spine(no_titles.st)), 0);
  EXPECT_EQ(durations(no_titles), "x=1s");
  // A laned title without a duration stops the clamp with the time error.
  Doc bad(timeline_xml(
      {.spine =
           clip(0, 0, 300, title("a", "1", "0s", "1s") + "<title ref=\"r3\" lane=\"1\" offset=\"5s\" name=\"b\"/>")}));
  EXPECT_THROW(detail::clamp_subtitle_durations(bad.st, primary_spine(bad.st)), core::TimeTextError);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
