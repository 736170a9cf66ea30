// The timeline core on long timelines, in process (no file reading or
// writing): validation of a 2-hour timeline with 500 clips, 2,000 connected
// titles and 1,000 markers; splitting one 2-hour 29.97 clip with 2,000
// connected titles into 3,000 and 6,000 pieces.
// Goals: validation <= 50 ms; 3,000 pieces <= 0.5 s; 6,000 <= 2.2 x 3,000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "timing.hpp"

namespace bench = quillomark::bench;

using namespace quillomark;
using namespace quillomark::fcpxml_injector;

namespace {

// 215784 frames of 1001/30000 s is 7199.99 s, the whole frames that fit in two hours (7200 × 30000
// / 1001 = 215784.2, truncated).
constexpr Frames TWO_HOURS = 215784;  // frames of 1001/30000 s

// Writes a frame count as unreduced rational seconds in the document's frame duration, e.g. 3
// frames -> "3003/30000s"; zero is written as "0s" instead of "0/30000s".
std::string t(Frames frames) { return frames == 0 ? "0s" : std::to_string(frames * 1001) + "/30000s"; }

// The document up to an open spine: format r1, asset r2 spanning TWO_HOURS, and effect r3 that
// every title refers to. Callers append clips and then FOOTER.
std::string header() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.11\"><resources>"
         "<format id=\"r1\" frameDuration=\"1001/30000s\" width=\"1920\" height=\"1080\"/>"
         "<asset id=\"r2\" name=\"lecture\" start=\"0s\" duration=\"" +
         t(TWO_HOURS) +
         "\" hasVideo=\"1\" format=\"r1\"><media-rep kind=\"original-media\" src=\"file:///m.mov\"/></asset>"
         "<effect id=\"r3\" name=\"Basic Title\" uid=\".../Basic Title.moti\"/></resources>"
         "<library><event name=\"e\"><project name=\"p\"><sequence format=\"r1\" duration=\"" +
         t(TWO_HOURS) + "\" tcStart=\"0s\"><spine>";
}

// Closes, in reverse order, the elements that header() leaves open.
const char* const FOOTER = "</spine></sequence></project></event></library></fcpxml>";

// A connected title on lane 1 whose text style has the id "ts<n>". Each call needs a distinct n so
// that no two style ids in one document collide.
std::string title(Frames offset, Frames duration, int n) {
  const std::string id = "ts" + std::to_string(n);
  return "<title ref=\"r3\" lane=\"1\" offset=\"" + t(offset) + "\" name=\"자막" + std::to_string(n) + "\" start=\"0s\" duration=\"" +
         t(duration) + "\"><text><text-style ref=\"" + id + "\">자막 " + std::to_string(n) +
         "</text-style></text><text-style-def id=\"" + id +
         "\"><text-style font=\"Helvetica\" fontSize=\"48\"/></text-style-def></title>";
}

// 500 clips end to end over two hours, each with 4 titles and 2 markers.
std::string many_clips() {
  std::string xml = header();
  // 215784 / 500 truncates to 431 frames, so the 500 clips cover 215500 frames and end 284 frames
  // short of the sequence duration.
  const Frames each = TWO_HOURS / 500;
  int n = 0;
  for (int c = 0; c < 500; ++c) {
    // (c × 37) % 1000 spreads the source starts over 0..999 frames, so clips do not all begin at
    // the same source time.
    const Frames off = c * each, src = (c * 37) % 1000;
    xml += "<asset-clip ref=\"r2\" offset=\"" + t(off) + "\" name=\"c" + std::to_string(c) + "\" start=\"" + t(src) +
           "\" duration=\"" + t(each) + "\" format=\"r1\">";
    // Titles and markers are placed in the clip's source time, starting at src. Four titles of 431
    // / 4 = 107 frames sit back to back from src, and the markers sit at src and src + 100.
    for (int k = 0; k < 4; ++k) xml += title(src + k * (each / 4), each / 4, n++);
    for (int k = 0; k < 2; ++k)
      xml += "<marker start=\"" + t(src + k * 100) + "\" duration=\"1001/30000s\" value=\"m\"/>";
    xml += "</asset-clip>";
  }
  return xml + FOOTER;
}

// One two-hour clip with 2,000 titles back to back.
std::string one_long_clip() {
  // The clip carries an adjust-volume child ahead of its titles, so each split copies more than
  // titles alone.
  std::string xml = header() + "<asset-clip ref=\"r2\" offset=\"0s\" name=\"lecture\" start=\"0s\" duration=\"" +
                    t(TWO_HOURS) + "\" format=\"r1\"><adjust-volume amount=\"-3dB\"/>";
  // 215784 / 2000 = 107 frames per title, so the 2,000 titles cover 214000 frames of the clip.
  const Frames each = TWO_HOURS / 2000;
  for (int n = 0; n < 2000; ++n) xml += title(n * each, each, n);
  return xml + "</asset-clip>" + FOOTER;
}

// Cuts the clip into `pieces` kept stretches with a short removed stretch
// after each, as a silence cut does; returns the pieces made.
std::size_t split_into(const core::XmlDocPtr& doc, int pieces, double* ms) {
  RunState st;
  xmlNode* root = core::root_element(doc.get());
  // The document holds one clip, so entries[0] is the clip that every round splits.
  const auto entries = validate_constraints(st, root, true);
  std::vector<core::XmlNodePtr> made;
  *ms = bench::median_ms(5, [&] {
    // Cleared on each round, so the returned size counts the pieces of one round only.
    made.clear();
    // The source and the processed-title set are rebuilt inside the timed work, so no round starts
    // with state left by an earlier one.
    ClipSource source(original_of(entries[0].elem));
    ProcessedTitles processed;
    Frames new_offset = 0;
    for (int i = 0; i < pieces; ++i) {
      // Multiplying before dividing makes the pieces tile the clip exactly. With 3,000 pieces, i =
      // 0 spans 0..71 and i = 1 spans 71..143, since 215784 × 2 / 3000 = 143.
      const Frames from = TWO_HOURS * i / pieces, to = TWO_HOURS * (i + 1) / pieces;
      // Four fifths of each stretch is kept and the last fifth dropped: the 71-frame first piece
      // keeps 71 × 4 / 5 = 56 frames.
      const Frames keep = (to - from) * 4 / 5;
      made.push_back(split_clip(st, source,
                                {.kind = ClipKind::asset_clip,
                                 .new_offset_frames = SeqFrames(new_offset),
                                 .new_start_frames = SrcFrames(from),
                                 .new_duration_frames = SeqFrames(keep),
                                 .name_suffix = "_" + std::to_string(i + 1),
                                 .id_suffix = "c" + std::to_string(i + 1) + "_1",
                                 .processed_titles = &processed}));
      // Offsets advance only by the kept frames, so the pieces sit end to end on the sequence with
      // the removed fifths closed up.
      new_offset += keep;
    }
  });
  return made.size();
}

}  // namespace

int main() {
  const std::string many = many_clips();
  core::XmlDocPtr doc;
  // Parsing is timed on its own; doc keeps the last round's result for the validation runs below.
  const double parse_ms = bench::median_ms(5, [&] { doc = core::parse_xml_memory(many, "many.fcpxml"); });
  std::size_t entries = 0;
  // A fresh RunState each round keeps state from one validation out of the next.
  const double validate_ms = bench::median_ms(21, [&] {
    RunState st;
    entries = validate_constraints(st, core::root_element(doc.get()), true).size();
  });
  std::printf("2 h, 500 clips, 2000 titles, 1000 markers (%.1f MB): parse %.2f ms, validate %.2f ms (%zu entries; goal <= 50 ms)\n",
              many.size() / 1e6, parse_ms, validate_ms, entries);

  // Parsed once outside any timing, then used by both split runs.
  const core::XmlDocPtr long_doc = core::parse_xml_memory(one_long_clip(), "long.fcpxml");
  double ms3 = 0, ms6 = 0;
  const std::size_t n3 = split_into(long_doc, 3000, &ms3);
  const std::size_t n6 = split_into(long_doc, 6000, &ms6);
  std::printf("split one 2 h clip with 2000 titles: %zu pieces %.1f ms (goal <= 500 ms), %zu pieces %.1f ms\n", n3, ms3,
              n6, ms6);
  // Both times are medians of 5 rounds. The same clip cut into twice as many pieces should cost at
  // most 2.2 times as much.
  std::printf("6000 / 3000 time ratio: %.2f (goal <= 2.2)\n", ms6 / ms3);
  return 0;
}
