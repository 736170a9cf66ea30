// The unified mode end to end: its switches and documents, the cut with
// the subtitles moved onto the cut timeline, the review's deletions and
// markers, and the reroute of a subtitle run whose review deleted stretches.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

// The export at 25 fps from tcStart one hour: intro [0, 10) s, an empty gap
// [10, 12), panel (multicam) [12, 20), interview (compound) [20, 30), a gap
// with b-roll [30, 35), outro [35, 40).
const char* const EXPORT = "export_25_tc1h.fcpxml";

class UnifiedMode : public ToolTest {
 protected:
  fs::path out() const { return file("out/unified.fcpxml"); }

  // Kept chunks of a Smart Cut: speech padded, a breath before the last
  // sentence that follows a cut, and voice on the b-roll gap.
  fs::path smart_cut() const {
    const fs::path p = file("smartcut.json");
    write_analysis(p, "smart_cut",
                   {{0.8, 3.2, "하나 둘 셋", 0},
                    {3.2, 3.8, "", -1},
                    {12.0, 14.2, "넷 다섯", 1},
                    {20.4, 20.8, "", -1},
                    {20.8, 24.2, "여섯 일곱", 2},
                    {30.0, 31.0, "", -1}});
    return p;
  }
  // The same ranges as the silence detector writes them: no index.
  fs::path silence() const {
    const fs::path p = file("silence.json");
    write_analysis(p, "silence", {{0.8, 3.2}, {3.2, 3.8}, {12.0, 14.2}, {20.4, 20.8}, {20.8, 24.2}, {30.0, 31.0}});
    return p;
  }
  // Four sentences; the third lies in a stretch every analysis cuts.
  fs::path transcript() const {
    const fs::path p = file("transcript.json");
    write_transcript(p, {{1.0, 3.0, "하나 둘 셋"}, {12.2, 14.0, "넷 다섯"}, {16.0, 17.0, "사라짐"}, {20.9, 24.0, "여섯 일곱"}});
    return p;
  }

  ToolRun unified(const std::vector<std::string>& more, const fs::path& source = fx(EXPORT)) const {
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out().string(), "--mode",
                                     "unified"};
    args.insert(args.end(), more.begin(), more.end());
    return run_injector(args, home());
  }
};

std::vector<long long> title_frames(const Timeline& tl) {
  std::vector<long long> frames;
  for (const Timeline::Title& title : tl.titles()) frames.push_back(tl.frames(title.start));
  return frames;
}

std::vector<std::string> title_texts(const Timeline& tl) {
  std::vector<std::string> texts;
  for (const Timeline::Title& title : tl.titles()) texts.push_back(title.text);
  return texts;
}

int count_markers(const Timeline& tl, const std::string& prefix) {
  int n = 0;
  for (xmlNode* m : core::descendants(tl.spine, "marker")) n += attr(m, "value").rfind(prefix, 0) == 0;
  return n;
}

TEST_F(UnifiedMode, TheSwitchesChooseTheStagesAndTheDocumentsTheyRead) {
  const std::string analysis = smart_cut().string();
  const std::string subtitles = transcript().string();
  // Never read without the cut: a path with nothing there.
  const std::string no_analysis = file("nothing.json").string();
  const fs::path reviewed = file("reviewed.json");
  testkit::write_text(reviewed, R"({"presplit": true, "segments": [{"start": 1.0, "end": 3.0, "text": "검토된 자막"}]})");
  const fs::path half_range = file("half_range.json");
  testkit::write_text(half_range, R"({"segments": [], "removed_ranges": [[2, 3], [10]]})");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> lines;  // present, in this order
    bool reads_analysis;
    std::size_t spine_children;      // of the written timeline
    int cut_markers;
    std::vector<long long> titles;   // frames from tcStart
  };
  const std::vector<Case> cases = {
      {{"--analysis-json", analysis, "--subtitles-json", subtitles},
       1,
       {"[error] unified 모드는 최소 1개 옵션 플래그 필요: --apply-silence-cut / --inject-subtitles / "
        "--add-cut-markers"},
       false},
      {{"--apply-silence-cut", "--analysis-json", analysis},
       0,
       {"[unified] silence_cut=True subtitles=False cut_markers=False", "[input] analysis_type=smart_cut, segments=6",
        "[unified.cut] kind=mixed, clips=6, 컷마커=0", "[unified.done] clips=6, 컷마커=0, 자막=0"},
       true,
       6,
       0},
      // Cut markers alone cut as well.
      {{"--add-cut-markers", "--analysis-json", analysis},
       0,
       {"[unified] silence_cut=False subtitles=False cut_markers=True", "[unified.cut] kind=mixed, clips=6, 컷마커=4",
        "[unified.done] clips=6, 컷마커=4, 자막=0"},
       true,
       6,
       4},
      {{"--apply-silence-cut", "--add-cut-markers", "--analysis-json", analysis},
       0,
       {"[unified] silence_cut=True subtitles=False cut_markers=True", "[unified.done] clips=6, 컷마커=4, 자막=0"},
       true,
       6,
       4},
      // Subtitles alone: the timeline as it stands, the events at their times.
      {{"--inject-subtitles", "--analysis-json", no_analysis, "--subtitles-json", subtitles},
       0,
       {"[unified] silence_cut=False subtitles=True cut_markers=False",
        "[unified.subtitle] kind=asset-clip, clip=[len=5], clips=5, preset=lecture, split_mode=baseline_only, 자막=4",
        "[unified.done] clips=0, 컷마커=0, 자막=4"},
       false,
       6,
       0,
       {25, 305, 400, 520}},
      {{"--apply-silence-cut", "--inject-subtitles", "--add-cut-markers", "--analysis-json", analysis,
        "--subtitles-json", reviewed.string()},
       0,
       {"[unified] silence_cut=True subtitles=True cut_markers=True", "[unified.cut] kind=mixed, clips=6, 컷마커=4",
        "[unified.subtitle] kind=asset-clip, clip=[len=8], clips=6, preset=lecture, split_mode=presplit, 자막=1",
        "[unified.done] clips=6, 컷마커=4, 자막=1"},
       true,
       6,
       4,
       {5}},
      // The subtitles refusal comes after the cut.
      {{"--apply-silence-cut", "--inject-subtitles", "--analysis-json", analysis},
       1,
       {"[unified.cut] kind=mixed, clips=6, 컷마커=0", "[error] unified --inject-subtitles 는 --subtitles-json 필수"},
       true},
      // A deletion the cut cannot read ends the run: never a cut that ignores it.
      {{"--apply-silence-cut", "--analysis-json", analysis, "--subtitles-json", half_range.string()},
       1,
       {"[input] analysis_type=smart_cut, segments=6",
        "[error] review 문서의 removed_ranges[1] 가 [start, end] 가 아니다 — 사용자가 삭제한 구간을 무시한 타임라인은 "
        "만들지 않는다"},
       true},
      {{"--apply-silence-cut", "--subtitles-json", subtitles},
       1,
       {"[unified] silence_cut=True subtitles=False cut_markers=False",
        "[error] unified --apply-silence-cut/--add-cut-markers 는 --analysis-json 필수"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(out());
    const ToolRun r = unified(c.args);
    ASSERT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    EXPECT_EQ(r.lines.front(), "[input] mode=unified, clip_kind=mixed");
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      bool found = false;
      for (; at < r.lines.size() && !found; ++at) found = r.lines[at] == line;
      EXPECT_TRUE(found) << line << "\n" << r.result.err;
    }
    EXPECT_EQ(r.find_prefix("[input] analysis_type=").has_value(), c.reads_analysis) << r.result.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.lines.back().rfind("[error] ", 0), 0u);
      EXPECT_FALSE(fs::exists(out()));
      continue;
    }
    expect_selfcheck_pass(r);
    expect_editor_ready(out(), fx(EXPORT), "Lecture", "quillomark");
    const Timeline after(out());
    EXPECT_EQ(after.clips().size(), c.spine_children);
    EXPECT_EQ(count_markers(after, "묵음 "), c.cut_markers);
    if (!c.titles.empty()) {
      EXPECT_EQ(title_frames(after), c.titles);
    }
  }
}

// Titles follow the picture through a Smart Cut: each event moves with its
// speech; one in a stretch that was cut goes; one that starts just after a
// breath that follows a cut starts with the breath.
TEST_F(UnifiedMode, SmartCutEventsMoveOntoTheCutTimeline) {
  const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart_cut().string(),
                             "--subtitles-json", transcript().string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[unified.subtitle] kind=asset-clip, clip=[len=8], clips=6, preset=lecture, "
                         "split_mode=baseline_only, 자막=3"))
      << r.result.err;
  EXPECT_TRUE(r.find_prefix("[snap] 자막 시작 당김 "));
  expect_selfcheck_pass(r);
  ASSERT_TRUE(r.selfcheck_report);
  EXPECT_NE(r.selfcheck_report->find(R"({"titles": 3, "dur_bad": 0, "off_bad": 0, "seq_fd": "1/25")"),
            std::string::npos)
      << *r.selfcheck_report;

  const Timeline after(out());
  // Cut timeline in frames: [0, 60) [60, 75) [75, 130) [130, 140) [140, 225) [225, 250).
  EXPECT_EQ(after.frames(t(attr(after.sequence, "duration"))), 250);
  EXPECT_EQ(title_texts(after), (std::vector<std::string>{"하나 둘 셋", "넷 다섯", "여섯 일곱"}));
  EXPECT_EQ(title_frames(after), (std::vector<long long>{5, 80, 130}));
  // Each held until the next.
  const std::vector<Timeline::Title> titles = after.titles();
  EXPECT_EQ(after.frames(titles[0].duration), 75);
  EXPECT_EQ(after.frames(titles[1].duration), 50);
}

// Chunks that overlap by 0.2 s are cut once, and the titles move by the
// same shortened chunks: the second sentence starts 0.8 s into the second
// piece (frame 60 + 20), not 1.0 s as the chunk stood.
TEST_F(UnifiedMode, TitlesFollowChunksThatOverlapALittle) {
  const fs::path analysis = file("overlapping.json");
  write_analysis(analysis, "smart_cut", {{0.8, 3.2, "하나 둘 셋", 0}, {3.0, 6.0, "넷 다섯", 1}});
  const fs::path transcript = file("two.json");
  write_transcript(transcript, {{1.0, 3.0, "하나 둘 셋"}, {4.0, 5.6, "넷 다섯"}});
  const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", analysis.string(),
                             "--subtitles-json", transcript.string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[cut][warn] 앞 구간과 겹친 구간 1개는 겹친 부분을 빼고 컷에 넣음")) << r.result.err;
  expect_selfcheck_pass(r);
  expect_editor_ready(out(), fx(EXPORT), "Lecture", "quillomark");

  const Timeline after(out());
  // [0.8, 3.2) and [3.2, 6.0): their union, 5.2 s, each frame once.
  const std::vector<xmlNode*> pieces = after.clips();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(after.frames(t(attr(after.sequence, "duration"))), 130);
  EXPECT_EQ(t(attr(pieces[1], "start")), t(attr(pieces[0], "start")) + t(attr(pieces[0], "duration")));
  EXPECT_EQ(title_texts(after), (std::vector<std::string>{"하나 둘 셋", "넷 다섯"}));
  EXPECT_EQ(title_frames(after), (std::vector<long long>{5, 80}));
}

// The editor's captions are not subtitles: the cut carries them like
// overlays, the subtitle stage neither removes nor counts them, and the
// title clamp leaves their lengths as the cut made them.
TEST_F(UnifiedMode, CaptionsRideTheCutAndStayOutOfTheSubtitles) {
  install_title_template(home());
  const fs::path analysis = file("captions_smartcut.json");
  write_analysis(analysis, "smart_cut", {{0.0, 4.4, "하나", 0}, {7.0, 9.0, "둘", 1}, {10.0, 20.0, "셋", 2}});
  const fs::path transcript = file("captions_transcript.json");
  write_transcript(transcript, {{1.0, 3.0, "하나"}, {7.2, 8.8, "둘"}, {12.0, 15.0, "셋"}});
  const fs::path source = fx("captions_25.fcpxml");
  const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", analysis.string(),
                             "--subtitles-json", transcript.string()},
                            source);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[cap] 관통 컷: 수확 4 -> 부착 4 조각")) << r.result.err;
  EXPECT_TRUE(r.has_line("[unified.done] clips=3, 컷마커=0, 자막=3")) << r.result.err;
  expect_selfcheck_pass(r);
  expect_editor_ready(out(), source, "Captions", "quillomark");

  const Timeline after(out());
  EXPECT_EQ(title_texts(after), (std::vector<std::string>{"하나", "둘", "셋"}));
  std::vector<std::string> captions;
  for (xmlNode* clip : after.clips())
    for (xmlNode* cap : children(clip, "caption"))
      captions.push_back(attr(clip, "name") + " " + attr(cap, "name") + " @" +
                         std::to_string(after.frames(t(attr(clip, "offset")) - after.tc_start + t(attr(cap, "offset")) -
                                                     t(attr(clip, "start")))) +
                         " +" + std::to_string(after.frames(t(attr(cap, "duration")))));
  EXPECT_EQ(captions, (std::vector<std::string>{"talk_01 kept whole @25 +50", "talk_01 straddles a cut @88 +22",
                                                "talk_02 styled @145 +15", "talk_03 styled @160 +25"}));
}

// Only stretches of recognised speech carry subtitles across a cut. Asked
// for subtitles that none of them carries, the run refuses rather than end
// without them (its clean-up having taken the lower third all the same),
// writes nothing and says why: a silence analysis numbers no speech, or
// the subtitles miss all the speech an analysis numbers. Followed, the
// advice works: the Smart Cut analysis combined_analyzer makes of the same
// silence analysis and transcript carries them.
TEST_F(UnifiedMode, SubtitlesNoStretchOfSpeechCarriesAreRefusedWithWhatCarriesThem) {
  const std::string nothing = "[error] subtitle 주입 실패: 자막을 하나도 배치하지 못함 - ";
  const fs::path speech_elsewhere = file("speech elsewhere.json");
  write_analysis(speech_elsewhere, "smart_cut", {{0.8, 3.2, "", -1}, {30.0, 31.0, "다른 말", 0}});
  struct Case {
    const char* what;
    fs::path analysis;
    std::string line;
  };
  const Case cases[] = {
      {"a silence analysis", silence(),
       nothing + "분석 문서(analysis_type=silence)에 음성 구간(whisper_segment_idx 0 이상)이 없어 자막 4개 중 컷 "
                 "타임라인으로 옮겨지는 것이 없음 — 자막과 함께 자르려면 combined_analyzer 가 쓴 Smart Cut "
                 "분석(analysis_type=smart_cut)을 --analysis-json 으로 줄 것"},
      {"speech the subtitles miss", speech_elsewhere,
       nothing +
           "자막 4개가 모두 분석의 음성 구간(whisper_segment_idx 0 이상) 밖 — 자막 문서와 분석이 같은 녹음의 것인지 "
           "확인할 것"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", c.analysis.string(),
                               "--subtitles-json", transcript().string()});
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), c.line);
    EXPECT_FALSE(r.find_prefix("[warn] 시간 변환 후 자막 0개")) << r.result.err;
    EXPECT_FALSE(r.find_prefix("[ok]")) << r.result.err;
    EXPECT_FALSE(fs::exists(out()));
  }

  const fs::path smart = file("from silence.json");
  const core::ProcessResult made = run("combined_analyzer", {"--whisper", transcript().string(), "--auditok",
                                                             silence().string(), "--out", smart.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart.string(),
                             "--subtitles-json", transcript().string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  expect_editor_ready(out(), fx(EXPORT), "Lecture", "quillomark");
  // The Smart Cut keeps every sentence whole, the third included, which
  // lies in a stretch the silence analysis cuts.
  EXPECT_EQ(title_texts(Timeline(out())), (std::vector<std::string>{"하나 둘 셋", "넷 다섯", "사라짐", "여섯 일곱"}));
}

TEST_F(UnifiedMode, TheReviewsDeletionsAndMarkersReachTheCut) {
  const fs::path reviewed = file("reviewed.json");
  testkit::write_text(reviewed, R"({"presplit": true, "segments": [
      {"start": 1.0, "end": 3.0, "text": "하나 둘 셋"},
      {"start": 12.2, "end": 14.0, "text": "넷 다섯"},
      {"start": 21.0, "end": 24.0, "text": "여섯 일곱"}],
    "removed_ranges": [[12.0, 14.2], [22.0, 23.0]],
    "user_markers": [{"t": 1.5, "label": " 여기 "}, {"t": 13.0, "label": "지워짐"}, {"t": -2.0, "label": "앞"},
                     {"t": 40.0, "label": "끝"}, {"t": 1e308, "label": "먼 곳"}]})");
  const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart_cut().string(),
                             "--subtitles-json", reviewed.string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  // Not rerouted: the run cuts already.
  EXPECT_FALSE(r.find_prefix("[review.cut] 무컷 진입"));
  EXPECT_FALSE(fs::exists(out().parent_path() / "_review_synthetic_analysis.json"));
  EXPECT_TRUE(r.has_line("[review.cut] 사용자 구간 삭제 2건 차감 → segments=6 (통삭제 1)")) << r.result.err;
  // Markers before the start or at and past the end have no frame: said, not placed.
  EXPECT_TRUE(r.has_line("[review.markers][warn] 타임라인(0s ~ 40.0s) 밖 사용자 마커 3개 버림")) << r.result.err;
  expect_selfcheck_pass(r);
  expect_editor_ready(out(), fx(EXPORT), "Lecture", "quillomark");

  const Timeline after(out());
  // [0, 60) [60, 75) [75, 85) [85, 115) [115, 145) [145, 170): the deleted
  // stretches are gone.
  EXPECT_EQ(after.frames(t(attr(after.sequence, "duration"))), 170);
  EXPECT_EQ(title_texts(after), (std::vector<std::string>{"하나 둘 셋", "여섯 일곱"}));
  EXPECT_EQ(title_frames(after), (std::vector<long long>{5, 90}));
  EXPECT_EQ(count_markers(after, "여기"), 1);
  EXPECT_EQ(count_markers(after, "지워짐"), 0);
  for (const char* label : {"앞", "끝", "먼 곳"}) EXPECT_EQ(count_markers(after, label), 0) << label;
}

TEST_F(UnifiedMode, ACutThatKeepsNothingIsRefused) {
  const fs::path reviewed = file("reviewed.json");
  testkit::write_text(reviewed, R"({"segments": [], "removed_ranges": [[0, 40]]})");
  const ToolRun r = unified({"--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart_cut().string(),
                             "--subtitles-json", reviewed.string()});
  EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
  EXPECT_EQ(r.lines.back(), "[error] cut 후 spine 에 clip 없음");
  EXPECT_FALSE(fs::exists(out()));
}

// A subtitle run, or a unified run without a cut, whose review deleted
// stretches becomes a unified cut on a synthetic analysis written beside
// the output.
TEST_F(UnifiedMode, AReviewThatDeletedStretchesReroutesToACut) {
  struct Case {
    std::vector<std::string> args;
    std::string removed;    // the review's removed_ranges
    std::string synthetic;  // the synthetic analysis, to the byte
    long long length;       // frames of the result
  };
  const std::string head = R"({"analysis_type": "silence", "segments": [)";
  const std::vector<Case> cases = {
      {{"--mode", "subtitle"}, "[[2, 3], [5, 6]]",
       head + R"({"start": 0.0, "end": 2.0, "whisper_segment_idx": 0}, {"start": 3.0, "end": 5.0, )"
              R"("whisper_segment_idx": 1}, {"start": 6.0, "end": 40.0, "whisper_segment_idx": 2}]})",
       // 36 s: the empty gap [10, 12) holds no clip.
       900},
      // Out of order and overlapping: their union.
      {{"--mode", "unified", "--inject-subtitles"}, "[[5, 7], [1, 2], [6, 8]]",
       head + R"({"start": 0.0, "end": 1.0, "whisper_segment_idx": 0}, {"start": 2.0, "end": 5.0, )"
              R"("whisper_segment_idx": 1}, {"start": 8.0, "end": 40.0, "whisper_segment_idx": 2}]})",
       850},
      // From before the start, past the end; a switchless unified run too.
      {{"--mode", "unified"}, "[[-1.5, 0.25], [39.5, 45], [41, 42]]",
       head + R"({"start": 0.25, "end": 39.5, "whisper_segment_idx": 0}]})", 932},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    const fs::path reviewed = file("reviewed.json");
    testkit::write_text(reviewed, R"({"presplit": true, "segments": [{"start": 13.0, "end": 14.5, "text": "남는 자막"}], )"
                                  R"("removed_ranges": )" + c.removed + "}");
    // The output's folder does not exist yet: the reroute makes it.
    const fs::path output = file("new/folder/" + std::to_string(c.length) + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", fx(EXPORT).string(), "--output-xml", output.string(),
                                     "--subtitles-json", reviewed.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run_injector(args, home());
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const std::size_t kept = std::count(c.synthetic.begin(), c.synthetic.end(), '{') - 1;
    EXPECT_EQ(r.lines.front(), "[review.cut] 무컷 진입 + 구간 삭제 " +
                                   std::to_string(std::count(c.removed.begin(), c.removed.end(), '[') - 1) +
                                   "건 → unified 재라우팅 (보존 " + std::to_string(kept) + " 구간)");
    EXPECT_EQ(r.lines[1], "[input] mode=unified, clip_kind=mixed");
    EXPECT_EQ(r.lines[2], "[unified] silence_cut=True subtitles=True cut_markers=False");
    const fs::path synthetic = output.parent_path() / "_review_synthetic_analysis.json";
    EXPECT_EQ(testkit::read_text(synthetic), c.synthetic);
    EXPECT_TRUE(r.has_line("[input] analysis_type=silence, segments=" + std::to_string(kept)));
    EXPECT_TRUE(r.find_prefix("[review.cut] 사용자 구간 삭제 "));
    ASSERT_TRUE(r.selfcheck_report);
    EXPECT_NE(r.selfcheck_report->find(R"("mode": "unified"})"), std::string::npos) << *r.selfcheck_report;
    expect_selfcheck_pass(r);
    expect_editor_ready(output, fx(EXPORT), "Lecture", "quillomark");
    const Timeline after(output);
    EXPECT_EQ(after.frames(t(attr(after.sequence, "duration"))), c.length);
    EXPECT_EQ(title_texts(after), std::vector<std::string>{"남는 자막"});
  }
}

TEST_F(UnifiedMode, AReviewCutThatCannotBeDoneEndsTheRun) {
  const fs::path out_dir = file("out");
  fs::create_directories(out_dir);
  // The review document sits where the synthetic analysis would go.
  const fs::path in_the_way = out_dir / "_review_synthetic_analysis.json";
  const std::string review = R"({"segments": [], "removed_ranges": [[2, 3]]})";
  testkit::write_text(in_the_way, review);
  const fs::path covering = file("covering.json");
  testkit::write_text(covering, R"({"segments": [], "removed_ranges": [[-1, 50]]})");
  // Deletions that cannot be read: the run ends rather than ignore them.
  const auto review_with = [&](const std::string& name, const std::string& removed) {
    const fs::path p = file(name + ".json");
    testkit::write_text(p, R"({"segments": [], "removed_ranges": )" + removed + "}");
    return p;
  };
  const fs::path backwards = review_with("backwards", "[[2, 3], [25, 10]]");
  const fs::path one_bound = review_with("one_bound", "[[10]]");
  const fs::path keyed = review_with("keyed", R"([{"start": 10, "end": 20}])");
  const fs::path text = review_with("text", R"("10-20")");
  const fs::path word = review_with("word", R"([["ten", 20]])");
  const std::string ignored = " — 사용자가 삭제한 구간을 무시한 타임라인은 만들지 않는다";
  const testkit::UnchangedFiles kept({in_the_way, covering});
  struct Case {
    fs::path source;
    fs::path reviewed;
    int exit_code;
    std::string line;  // the only line's start
  };
  const std::vector<Case> cases = {
      {fx(EXPORT), covering, 1, "[error] [review.cut] 재라우팅 실패(removed 가 전체를 덮음)"},
      {fx(EXPORT), in_the_way, 1, "[error] [review.cut] 재라우팅 실패("},
      {fx(EXPORT), backwards, 1,
       "[error] review 문서의 removed_ranges[1] 가 시작(25.0s) 전이나 그 자리에서 끝남 (10.0s)" + ignored},
      {fx(EXPORT), one_bound, 1, "[error] review 문서의 removed_ranges[0] 가 [start, end] 가 아니다" + ignored},
      {fx(EXPORT), keyed, 1, "[error] review 문서의 removed_ranges[0] 가 [start, end] 가 아니다" + ignored},
      {fx(EXPORT), text, 1, "[error] review 문서의 removed_ranges 가 [start, end] 목록이 아니다" + ignored},
      {fx(EXPORT), word, 1, "[error] review 문서의 removed_ranges[0] 의 start/end 가 유한한 숫자가 아니다" + ignored},
      // The cut is impossible on this timeline: the helper gets its reason.
      {fx("refuse_spine_title.fcpxml"), covering, 2, "[ConstraintViolation] [unsupportedElement] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolRun r = run_injector({"--source-xml", c.source.string(), "--output-xml", out().string(), "--mode",
                                    "subtitle", "--subtitles-json", c.reviewed.string()},
                                   home());
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    ASSERT_EQ(r.lines.size(), 1u) << r.result.err;
    EXPECT_EQ(r.lines[0].rfind(c.line, 0), 0u) << r.lines[0];
    EXPECT_FALSE(fs::exists(out()));
  }
  kept.expect_unchanged();
  EXPECT_EQ(std::distance(fs::directory_iterator(out_dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
