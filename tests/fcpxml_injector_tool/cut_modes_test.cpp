// The automatic cut and Smart Cut modes end to end, on small exports at
// 23.976, 25, 29.97 (drop and non-drop frame) and 59.94 fps: the kept
// ranges become pieces laid end to end from the sequence's tcStart, on the
// frame grid, with their markers, in a timeline the editor can import.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

// The analysis time of a sequence frame: a third of a frame past it, so the
// injector's rounding has to bring it back.
double sec_on(long long frame, const Rational& fd) { return (Rational(frame) * fd).to_double() + fd.to_double() * 0.3; }

std::string one_decimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

struct Piece {
  std::string name;
  long long duration;               // sequence frames
  long long start;                  // in the clip's own time (a clip container's too), frames
};

// A marker of the editor's, carried over: its piece and its frame there.
struct UserMarker {
  std::string value;
  std::string piece;
  long long start;  // in the piece's own time
};

// A piece of one of the editor's captions: its host piece, where it shows
// on the new timeline and the id its text style got.
struct CaptionPiece {
  std::string piece;
  std::string name;
  long long at;        // sequence frames from tcStart
  long long duration;  // sequence frames
  std::string style_id = {};
};

struct ExportCase {
  std::string fixture;
  std::string base;  // the project's base name once an old suffix is gone
  std::string kind;
  std::vector<std::pair<long long, long long>> kept;  // frames from tcStart, end exclusive
  std::vector<Piece> pieces;
  int cut_markers;
  std::vector<UserMarker> user_markers;
  std::vector<std::pair<std::string, std::string>> overlays;  // (piece, overlay) connected to it
  std::vector<CaptionPiece> captions = {};                    // in piece order, then document order
};

const std::vector<ExportCase> EXPORTS = {
    {"tool_2398.fcpxml",
     "Talk",
     "asset-clip",
     {{24, 96}, {120, 300}, {400, 560}},
     {{"talk_01", 72, 72}, {"talk_02_1", 120, 168}, {"talk_02_2", 60, 1200}, {"talk_03", 160, 1360}},
     3,
     // The first marker's picture was cut: it moves to the next kept frame.
     {{"내 마커", "talk_03", 1360}, {"2부", "talk_03", 1400}},
     {{"talk_02_1", "b-roll"}}},
    {"export_25_tc1h.fcpxml",
     "Lecture",
     "mixed",
     {{25, 200}, {320, 480}, {520, 900}, {950, 990}},
     {{"intro_01", 175, 150},
      {"panel_02", 160, 520},
      {"interview_03_1", 230, 770},
      {"Gap_03_2", 125, 90000},
      {"outro_03_3", 25, 1500},
      {"outro_04", 40, 1575}},
     4,
     {},
     {{"Gap_03_2", "b-roll"}}},
    {"tool_2997_ndf.fcpxml",
     "Lecture 3",
     "mixed",
     {{30, 200}, {260, 600}, {700, 880}},
     {{"board_01", 170, 330}, {"board_02_1", 190, 560}, {"q and a_02_2", 150, 60}, {"q and a_03", 180, 310}},
     3,
     {{"check audio", "board_02_1", 600}},
     {}},
    // Drop frame, at one hour: the last silence is too short for a marker.
    {"tool_2997_df.fcpxml",
     "Interview",
     "mixed",
     {{15, 200}, {300, 500}, {520, 719}},
     {{"Interview Multicam_01", 185, 165},
      {"Interview Multicam_02_1", 60, 450},
      {"cam a_02_2", 140, 1500},
      {"cam a_03", 199, 1660}},
     2,
     {{"good answer", "Interview Multicam_01", 300}},
     {}},
    {"tool_5994.fcpxml",
     "Vlog",
     "asset-clip",
     {{60, 500}, {900, 1500}, {1700, 1790}},
     {{"vlog_01", 440, 60}, {"vlog_02", 600, 900}, {"vlog_03", 90, 1700}},
     3,
     {{"cut here?", "vlog_02", 1200}},
     {}},
    // A compound clip's storyline (its own clips, title and markers, at
    // 29.97) lies in the resources ahead of the project: only the project's
    // two clips are cut, on its 25 fps grid.
    {"compound_ahead_two_items_25.fcpxml",
     "Talk",
     "asset-clip",
     {{25, 100}, {300, 400}},
     {{"first_01", 75, 25}, {"second_02", 100, 800}},
     2,
     {{"1부", "first_01", 50}},
     {}},
    // Version 1.8, captions on lanes 1 and 2 of one clip: the one wholly in
    // a removed stretch goes, the one across a cut keeps its kept part, the
    // styled one across a removed stretch becomes two pieces with ids of
    // their own; each shows where the cut puts its stretch of picture.
    {"captions_25.fcpxml",
     "Captions",
     "asset-clip",
     {{0, 110}, {175, 225}, {250, 500}},
     {{"talk_01", 110, 90000}, {"talk_02", 50, 90175}, {"talk_03", 250, 90250}},
     2,
     {},
     {},
     {{"talk_01", "kept whole", 25, 50},
      {"talk_01", "straddles a cut", 88, 22},
      {"talk_02", "styled", 145, 15, "ts1_ov3_0"},
      {"talk_03", "styled", 160, 25, "ts1_ov3_1"}}},
};

// The text, role and lane of a caption.
std::string caption_look(xmlNode* caption) {
  xmlChar* content = xmlNodeGetContent(caption);
  std::string text = reinterpret_cast<const char*>(content);
  xmlFree(content);
  return attr(caption, "lane") + "|" + attr(caption, "role") + "|" + text;
}

class CutModes : public ToolTest {};

TEST_F(CutModes, KeptRangesBecomePiecesEndToEndOnTheGrid) {
  for (const ExportCase& c : EXPORTS) {
    SCOPED_TRACE(c.fixture);
    const fs::path source = fx(c.fixture);
    const testkit::UnchangedFiles untouched({source});
    const Timeline before(source);
    std::vector<Range> ranges;
    for (const auto& [s, e] : c.kept) ranges.push_back({sec_on(s, before.frame), sec_on(e, before.frame)});
    const fs::path analysis = file("analysis.json");
    write_analysis(analysis, "silence", ranges);
    const fs::path out = file("cut/" + c.fixture);

    const ToolRun r = run_injector({"--source-xml", source.string(), "--analysis-json", analysis.string(),
                                "--output-xml", out.string()});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_TRUE(r.has_line("[input] mode=auto_cut, clip_kind=" + c.kind)) << r.result.err;
    EXPECT_TRUE(r.has_line("[input] analysis_type=silence, segments=" + std::to_string(c.kept.size())));
    EXPECT_TRUE(r.has_line("[input] subtitles=False"));
    EXPECT_TRUE(r.has_line("[auto_cut] kind=" + c.kind + ", clips=" + std::to_string(c.pieces.size()) +
                           ", 자막=0, 컷마커=" + std::to_string(c.cut_markers)))
        << r.result.err;
    EXPECT_EQ(r.lines.back(), "[ok] " + out.string());
    expect_selfcheck_pass(r);
    untouched.expect_unchanged();
    expect_editor_ready(out, source, c.base, "quillomark");

    const Timeline after(out);
    const std::vector<xmlNode*> clips = after.clips();
    ASSERT_EQ(clips.size(), c.pieces.size());
    Rational offset = after.tc_start;
    int cut_markers = 0;
    for (std::size_t k = 0; k < clips.size(); ++k) {
      const Piece& want = c.pieces[k];
      xmlNode* piece = clips[k];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(attr(piece, "name"), want.name);
      // Contiguous from tcStart, each as long as its kept part.
      EXPECT_EQ(t(attr(piece, "offset")), offset);
      EXPECT_EQ(after.frames(t(attr(piece, "duration"))), want.duration);
      offset += t(attr(piece, "duration"));
      EXPECT_EQ(after.frames(t(attr(piece, "start"))), want.start);
      // Style ids of the titles it carries are made unique per piece:
      // "_c" + the range's number and the part's.
      std::smatch number;
      ASSERT_TRUE(std::regex_search(want.name, number, std::regex(R"(_(\d{2,})(?:_(\d+))?$)")));
      const std::string id_suffix = "_c" + number[1].str() + "_" + (number[2].matched ? number[2].str() : "1");
      for (xmlNode* title : children(piece, "title"))
        for (xmlNode* def : core::descendants(title, "text-style-def")) {
          const std::string id = attr(def, "id");
          EXPECT_TRUE(id.size() > id_suffix.size() &&
                      id.compare(id.size() - id_suffix.size(), id_suffix.size(), id_suffix) == 0)
              << id << " on " << want.name;
        }
      // A gap left on the storyline carries connected media.
      if (core::is_element(piece, "gap")) {
        EXPECT_FALSE(core::child_elements(piece).empty());
      }
      // A cut marker stands on the last frame a piece keeps, in its own time.
      for (xmlNode* m : children(piece, "marker")) {
        if (attr(m, "value").rfind("묵음 ", 0) != 0) continue;
        ++cut_markers;
        EXPECT_EQ(after.frames(t(attr(m, "start"))), want.start + want.duration - 1);
        EXPECT_EQ(t(attr(m, "duration")), after.frame);
      }
    }
    EXPECT_EQ(cut_markers, c.cut_markers);
    EXPECT_EQ(t(attr(after.sequence, "duration")), offset - after.tc_start);

    // Each label gives the silence after its segment, to the next one or to
    // the end of the timeline.
    const Rational end = t(attr(before.sequence, "duration"));
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const double gap = i + 1 < ranges.size() ? ranges[i + 1].start - ranges[i].end : end.to_double() - ranges[i].end;
      if (gap >= 0.1) labels.push_back("묵음 " + one_decimal(gap) + "s");
    }
    std::vector<std::string> found;
    for (xmlNode* m : core::descendants(after.spine, "marker"))
      if (attr(m, "value").rfind("묵음 ", 0) == 0) found.push_back(attr(m, "value"));
    EXPECT_EQ(found, labels);

    // The editor's markers and overlays follow the picture, each once.
    auto piece_named = [&](const std::string& name) -> xmlNode* {
      for (xmlNode* p : clips)
        if (attr(p, "name") == name) return p;
      ADD_FAILURE() << "no piece " << name;
      return nullptr;
    };
    for (const UserMarker& m : c.user_markers) {
      int seen = 0;
      for (xmlNode* e : core::descendants(after.spine))
        seen += (core::is_element(e, "marker") || core::is_element(e, "chapter-marker")) && attr(e, "value") == m.value;
      EXPECT_EQ(seen, 1) << m.value;
      xmlNode* host = piece_named(m.piece);
      if (!host) continue;
      bool on_host = false;
      for (xmlNode* e : core::child_elements(host))
        if (attr(e, "value") == m.value) {
          on_host = true;
          EXPECT_EQ(after.frames(t(attr(e, "start"))), m.start) << m.value;
        }
      EXPECT_TRUE(on_host) << m.value << " not on " << m.piece;
    }
    const std::size_t expected_overlays = c.overlays.size();
    std::size_t overlays_after = 0;
    for (xmlNode* p : clips)
      for (xmlNode* e : core::child_elements(p))
        overlays_after +=
            !core::is_element(e, "title") && !core::is_element(e, "caption") && core::get_attr(e, "lane").has_value();
    EXPECT_EQ(overlays_after, expected_overlays);
    for (const auto& [piece, overlay] : c.overlays) {
      xmlNode* host = piece_named(piece);
      if (!host) continue;
      bool found_overlay = false;
      for (xmlNode* e : core::child_elements(host)) found_overlay = found_overlay || attr(e, "name") == overlay;
      EXPECT_TRUE(found_overlay) << overlay << " not on " << piece;
    }
    if (!c.overlays.empty()) {
      EXPECT_TRUE(r.has_line("[ovl] 관통 컷: 수확 1 -> 부착 " + std::to_string(c.overlays.size()) + " 조각"))
          << r.result.err;
    }
    // The captions' pieces, each as long as the part of its stretch the cut
    // keeps, with the text, role and lane it had.
    std::map<std::string, std::string> look;
    for (xmlNode* cap : core::descendants(before.spine, "caption")) look[attr(cap, "name")] = caption_look(cap);
    std::vector<std::string> caption_pieces, expected_pieces;
    for (xmlNode* p : clips)
      for (xmlNode* cap : children(p, "caption")) {
        const Rational host_start = core::is_element(p, "clip") ? Rational(0) : t(attr(p, "start"));
        const xmlNode* def = core::first_child_element(cap, "text-style-def");
        caption_pieces.push_back(
            attr(p, "name") + " " + attr(cap, "name") + " @" +
            std::to_string(after.frames(t(attr(p, "offset")) - after.tc_start + t(attr(cap, "offset")) - host_start)) +
            " +" + std::to_string(after.frames(t(attr(cap, "duration")))) + " " + (def ? attr(def, "id") : ""));
        EXPECT_EQ(caption_look(cap), look[attr(cap, "name")]) << caption_pieces.back();
      }
    for (const CaptionPiece& want : c.captions)
      expected_pieces.push_back(want.piece + " " + want.name + " @" + std::to_string(want.at) + " +" +
                                std::to_string(want.duration) + " " + want.style_id);
    EXPECT_EQ(caption_pieces, expected_pieces);
    if (!look.empty()) {
      EXPECT_TRUE(r.has_line("[cap] 관통 컷: 수확 " + std::to_string(look.size()) + " -> 부착 " +
                             std::to_string(c.captions.size()) + " 조각"))
          << r.result.err;
    }
    if (!c.user_markers.empty()) {
      const std::string n = std::to_string(c.user_markers.size());
      EXPECT_TRUE(r.has_line("[mkr] 사용자 마커 보존: " + n + " -> " + n)) << r.result.err;
    }
  }
}

TEST_F(CutModes, MarkersFollowTheAnalysisType) {
  struct Case {
    std::string fixture;
    std::vector<std::string> args;  // --mode and --subtitles
    std::string type;
    std::vector<Range> ranges;      // frames, turned into seconds below
    int subtitles;                  // subtitle markers placed
    std::string cut_type;           // "marker" attributes of a cut marker: prefix and completed
    std::optional<std::string> completed;
  };
  const std::vector<Case> cases = {
      // A transcript: every segment with text gets a subtitle marker, cuts are
      // filler to-dos.
      {"tool_5994.fcpxml", {"--subtitles"}, "transcript",
       {{60, 500, "첫 문장"}, {900, 1500, "  "}, {1700, 1790, "끝"}}, 2, "필러 ", "0"},
      // A silence analysis never carries subtitles.
      {"tool_5994.fcpxml", {"--subtitles"}, "silence", {{60, 500, "첫 문장"}, {900, 1500, "둘"}}, 0, "묵음 ",
       std::nullopt},
      // Smart Cut: a new marker where the recognised segment or the text changes.
      {"tool_5994.fcpxml", {"--mode", "smart_cut", "--subtitles"}, "smart_cut",
       {{60, 200, "같은 말", 3}, {300, 500, "같은 말", 3}, {900, 1500, "다른 말", 3}, {1700, 1790, "다른 말", 4}},
       3, "묵음 ", std::nullopt},
      {"tool_5994.fcpxml", {"--mode", "smart_cut"}, "smart_cut", {{60, 200, "말", 0}}, 0, "묵음 ", std::nullopt},
      // Across a clip boundary into a clip container.
      {"tool_2997_ndf.fcpxml", {"--subtitles"}, "transcript", {{260, 600, "건너는 말"}, {700, 880, "컨테이너"}}, 2,
       "필러 ", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture + " " + c.type);
    const fs::path source = fx(c.fixture);
    const Timeline before(source);
    std::vector<Range> ranges = c.ranges;
    for (Range& r : ranges) {
      r.start = sec_on(static_cast<long long>(r.start), before.frame);
      r.end = sec_on(static_cast<long long>(r.end), before.frame);
    }
    const fs::path analysis = file("analysis.json");
    write_analysis(analysis, c.type, ranges);
    const fs::path out = file("out.fcpxml");
    std::vector<std::string> args = {"--source-xml", source.string(), "--analysis-json", analysis.string(),
                                     "--output-xml", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run_injector(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const std::string mode = c.type == "smart_cut" ? "smart_cut" : "auto_cut";
    const auto summary = r.find_prefix("[" + mode + "] kind=");
    ASSERT_TRUE(summary) << r.result.err;
    EXPECT_NE(r.lines[*summary].find(", 자막=" + std::to_string(c.subtitles) + ", "), std::string::npos)
        << r.lines[*summary];
    EXPECT_TRUE(r.has_line("[input] subtitles=" + std::string(c.args.back() == "--subtitles" ? "True" : "False")));
    expect_editor_ready(out, source, before.project_name().substr(0, before.project_name().find('_')), "quillomark");
    expect_selfcheck_pass(r);

    const Timeline after(out);
    int subtitle_markers = 0;
    for (xmlNode* piece : after.clips()) {
      const Rational first = t(attr(piece, "start"));
      const Rational last = first + t(attr(piece, "duration")) - after.frame;
      for (xmlNode* m : children(piece, "chapter-marker")) {
        if (attr(m, "value") == "2부") continue;
        ++subtitle_markers;
        // On the first frame of the piece where its segment starts.
        EXPECT_EQ(t(attr(m, "start")), first) << attr(piece, "name");
        EXPECT_EQ(attr(m, "posterOffset"), "0s");
      }
      for (xmlNode* m : children(piece, "marker")) {
        if (attr(m, "value").rfind(c.cut_type, 0) != 0) continue;
        EXPECT_EQ(t(attr(m, "start")), last) << attr(piece, "name");
        EXPECT_EQ(core::get_attr(m, "completed"), c.completed);
      }
    }
    EXPECT_EQ(subtitle_markers, c.subtitles);
  }
}

// Kept ranges made from a recogniser's segments can overlap by a few
// frames: the overlap is shown once, by the earlier range, and the cut is
// as long as their union. On the export at 25 fps from one hour, whose
// first clip shows the recording from 5 s (frame 125).
TEST_F(CutModes, RangesThatOverlapAreShownOnce) {
  const std::string shortened = "[cut][warn] 앞 구간과 겹친 구간 1개는 겹친 부분을 빼고 컷에 넣음";
  struct Case {
    const char* what;
    std::string type;
    std::vector<Range> ranges;                            // seconds from tcStart
    std::vector<std::pair<long long, long long>> pieces;  // source start and duration, frames
    std::vector<std::string> said;                        // the "[cut][warn]" lines, in order
    std::vector<std::string> cut_labels;
  };
  const std::vector<Case> cases = {
      {"overlapping by 0.2 s",
       "silence",
       {{1.0, 3.0}, {2.8, 5.0}},
       {{150, 50}, {200, 50}},
       {shortened},
       {"묵음 35.0s"}},
      {"overlapping by a second",
       "silence",
       {{1.0, 3.0}, {2.0, 5.0}},
       {{150, 50}, {200, 50}},
       {shortened},
       {"묵음 35.0s"}},
      {"chunks overlapping by a frame",
       "smart_cut",
       {{1.0, 3.0, "가", 0}, {2.96, 4.0, "나", 1}},
       {{150, 50}, {200, 25}},
       {shortened},
       {"묵음 36.0s"}},
      // The cut after the first range still measures to the next range that shows.
      {"inside the range before it: nothing left",
       "silence",
       {{1.0, 5.0}, {2.0, 3.0}, {6.0, 8.0}},
       {{150, 100}, {275, 50}},
       {shortened},
       {"묵음 1.0s", "묵음 32.0s"}},
      {"meeting within a frame: left as they are",
       "silence",
       {{1.0, 3.0}, {2.99, 5.0}},
       {{150, 50}, {200, 50}},
       {},
       {"묵음 35.0s"}},
      {"reversed: no piece",
       "silence",
       {{1.0, 3.0}, {6.0, 4.0}},
       {{150, 50}},
       {"[cut][warn] 1프레임보다 짧은 구간 1개는 컷에 넣지 않음"},
       {"묵음 3.0s"}},
  };
  const fs::path source = fx("export_25_tc1h.fcpxml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path analysis = file("analysis.json");
    write_analysis(analysis, c.type, c.ranges);
    const fs::path out = file("out.fcpxml");
    std::vector<std::string> args = {"--source-xml",    source.string(), "--analysis-json",
                                     analysis.string(), "--output-xml",  out.string()};
    if (c.type == "smart_cut") args.insert(args.end(), {"--mode", "smart_cut"});
    const ToolRun r = run_injector(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    std::vector<std::string> said;
    for (const std::string& line : r.lines)
      if (line.rfind("[cut][warn] ", 0) == 0) said.push_back(line);
    EXPECT_EQ(said, c.said);
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, "Lecture", "quillomark");

    const Timeline after(out);
    std::vector<std::pair<long long, long long>> pieces;
    std::vector<std::string> labels;
    for (xmlNode* piece : after.clips()) {
      pieces.emplace_back(after.frames(t(attr(piece, "start"))), after.frames(t(attr(piece, "duration"))));
      for (xmlNode* m : children(piece, "marker"))
        if (attr(m, "value").rfind("묵음 ", 0) == 0) labels.push_back(attr(m, "value"));
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(labels, c.cut_labels);
    long long total = 0;
    for (const auto& piece : c.pieces) total += piece.second;
    EXPECT_EQ(after.frames(t(attr(after.sequence, "duration"))), total);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
