// The subtitle mode end to end: subtitle titles on the exported timeline as
// it stands, from a reviewed (presplit) document or a transcript split under
// the preset, on the project's own storyline, placed from its tcStart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

class SubtitleMode : public ToolTest {
 protected:
  fs::path out() const { return file("out/subtitled.fcpxml"); }
  ToolRun subtitle(const fs::path& source, const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out().string(), "--mode",
                                     "subtitle"};
    args.insert(args.end(), more.begin(), more.end());
    return run_injector(args, home());
  }
};

// Seconds as an exact value, to compare with times read back.
Rational secs(double s) { return core::limit_denominator(s, 1000); }

TEST_F(SubtitleMode, TitlesLandOnTheUncutTimelineFromTcStart) {
  // 25 fps, tcStart at one hour, mixed clips: every time below is whole frames.
  const fs::path reviewed = file("reviewed.json");
  testkit::write_text(reviewed, R"({"presplit": true, "preset": "lecture", "segments": [
      {"id": 0, "start": 1.0, "end": 3.0, "text": "오늘 강의는"},
      {"id": 1, "start": 5.0, "end": 8.0, "text": "  여기서 시작합니다  "},
      {"id": 2, "start": 9.0, "end": 9.5, "text": "   "},
      {"id": 3, "start": "13.0", "end": 14.0, "text": "질문"},
      {"id": 4, "start": 17.0, "end": null, "text": "버려짐"},
      {"id": 5, "start": 21.6, "end": 24.0, "text": "마무리"},
      {"id": 6, "start": 31.0, "end": 33.0, "text": "b-roll 위"},
      {"id": 7, "start": 36.0, "end": 37.0, "text": "끝"}]})");
  struct Case {
    bool tiling;
    std::vector<std::pair<double, double>> titles;  // start, duration (seconds from tcStart)
  };
  const std::vector<Case> cases = {
      // Each title held until the next (the one on the b-roll gap too, and
      // none runs over it); the last until the end of the picture.
      {true, {{1.0, 4.0}, {5.0, 8.0}, {13.0, 8.6}, {21.6, 9.4}, {31.0, 5.0}, {36.0, 4.0}}},
      // Only the speech.
      {false, {{1.0, 2.0}, {5.0, 3.0}, {13.0, 1.0}, {21.6, 2.4}, {31.0, 2.0}, {36.0, 1.0}}},
  };
  const fs::path source = fx("export_25_tc1h.fcpxml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tiling ? "tiling on" : "tiling off");
    std::vector<std::string> args = {"--subtitles-json", reviewed.string()};
    if (!c.tiling) args.push_back("--no-subtitle-tiling");
    const ToolRun r = subtitle(source, args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.lines.front(), "[input] mode=subtitle, clip_kind=subtitle-mode");
    EXPECT_TRUE(
        r.has_line("[subtitle] kind=asset-clip, clip=[len=5], clips=5, preset=lecture, split_mode=presplit, "
                   "자막=6"))
        << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out(), source, "Lecture", "subtitles");
    ASSERT_TRUE(r.selfcheck_report);
    EXPECT_NE(r.selfcheck_report->find(R"("mode": "subtitle")"), std::string::npos) << *r.selfcheck_report;

    const Timeline after(out());
    const std::vector<Timeline::Title> titles = after.titles();
    ASSERT_EQ(titles.size(), c.titles.size());
    const std::vector<std::string> texts = {"오늘 강의는", "여기서 시작합니다", "질문", "마무리", "b-roll 위", "끝"};
    for (std::size_t k = 0; k < titles.size(); ++k) {
      EXPECT_EQ(titles[k].text, texts[k]);
      EXPECT_EQ(titles[k].start, secs(c.titles[k].first)) << k;
      EXPECT_EQ(titles[k].duration, secs(c.titles[k].second)) << k;
      EXPECT_EQ(titles[k].name, "자막" + std::to_string(k + 1));
      // Never two on screen at once.
      if (k + 1 < titles.size()) {
        EXPECT_LE(titles[k].start + titles[k].duration, titles[k + 1].start) << k;
      }
    }
    EXPECT_TRUE(core::is_element(titles[4].host, "gap"));
    // The source's own titles made way; nothing was cut.
    EXPECT_EQ(after.clips().size(), Timeline(source).clips().size());
    EXPECT_EQ(attr(after.sequence, "duration"), "40s");
  }
}

TEST_F(SubtitleMode, TranscriptsAreSplitUnderThePreset) {
  // Word timestamps give word matching; without them the segments' own
  // times are shared out.
  const std::vector<Sentence> with_words = {
      {1.0, 3.2, "안녕하세요 여러분 반갑습니다",
       {{" 안녕하세요", 1.0, 1.7}, {" 여러분", 1.8, 2.3}, {" 반갑습니다", 2.4, 3.2}}},
      {30.0, 32.5, "질문을 받겠습니다", {{" 질문을", 30.0, 31.0}, {" 받겠습니다", 31.1, 32.5}}}};
  std::vector<Sentence> without_words = with_words;
  for (Sentence& s : without_words) s.words.clear();
  const fs::path source = fx("subtitle_compound_2398.fcpxml");
  const Timeline before(source);
  for (const auto& [sentences, mode] : {std::pair{with_words, "word_matching"}, std::pair{without_words, "baseline_only"}}) {
    SCOPED_TRACE(mode);
    const fs::path transcript = file("transcript.json");
    write_transcript(transcript, sentences);
    const ToolRun r = subtitle(source, {"--subtitles-json", transcript.string(), "--subtitle-name-format", "Sub {n}"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_TRUE(r.has_line("[subtitle] kind=asset-clip, clip=[len=4], clips=2, preset=lecture, split_mode=" +
                           std::string(mode) + ", 자막=2"))
        << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out(), source, "Talk", "subtitles");

    const Timeline after(out());
    const std::vector<Timeline::Title> titles = after.titles();
    ASSERT_EQ(titles.size(), 2u);
    for (std::size_t k = 0; k < titles.size(); ++k) {
      EXPECT_EQ(titles[k].name, "Sub " + std::to_string(k + 1));
      // On the frame grid, where the offset grid of a 23.976 sequence lets
      // it start: at the speech or up to 0.2 s before it.
      const Rational speech = secs(sentences[k].start);
      after.frames(titles[k].start);
      EXPECT_LE(titles[k].start, speech);
      EXPECT_GE(titles[k].start, speech - secs(0.2) - after.frame);
    }
  }
}

// The titles, the clips they count and the frame they lie on are the
// project's: a compound clip's sequence and spine in the resources (25 fps,
// first in the document) play no part.
TEST_F(SubtitleMode, OnlyTheProjectsStorylineGetsTitles) {
  const fs::path source = fx("subtitle_compound_2398.fcpxml");
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{1.0, 3.0, "첫 자막"}, {5.0, 8.0, "둘째 자막"}, {30.0, 33.0, "셋째 자막"}});
  const ToolRun r = subtitle(source, {"--subtitles-json", transcript.string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const auto check = r.find_prefix("[selfcheck] ");
  ASSERT_TRUE(check);
  EXPECT_EQ(r.lines[*check], "[selfcheck] titles=3 dur_bad=0 off_bad=0 seq_fd=1001/24000 PASS");

  const Timeline after(out());
  std::size_t project_titles = 0;
  for (xmlNode* clip : after.clips()) project_titles += children(clip, "title").size();
  EXPECT_EQ(project_titles, 3u);
  // The compound clip keeps its own title, and only it.
  xmlNode* media = nullptr;
  for (xmlNode* m : core::descendants(after.root, "media"))
    if (attr(m, "id") == "r4") media = m;
  ASSERT_TRUE(media);
  const std::vector<xmlNode*> inside = core::descendants(media, "title");
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(attr(inside[0], "name"), "opening card");
  // The third subtitle is on the clip after the compound clip.
  const std::vector<Timeline::Title> titles = after.titles();
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(attr(titles[2].host, "start"), "600600/24000s");
}

TEST_F(SubtitleMode, RefusalsComeInTheirOrderAndWriteNothing) {
  const fs::path good = file("good.json");
  write_transcript(good, {{1.0, 3.0, "자막"}});
  // Past the end of the 40-second timeline.
  const fs::path late = file("late.json");
  write_transcript(late, {{100.0, 103.0, "늦은 자막"}, {120.0, 121.0, "더 늦은 자막"}});
  const fs::path malformed = file("malformed.json");
  testkit::write_text(malformed, "{\"segments\": [");
  const fs::path fifo = file("fifo");
  testkit::make_fifo(fifo);
  const std::string export_text = testkit::read_text(fx("export_25_tc1h.fcpxml"));
  // A storyline of a plain gap only.
  const fs::path gaps_only = file("gaps_only.fcpxml");
  testkit::write_text(gaps_only, std::regex_replace(export_text, std::regex("<spine>[^]*</spine>"),
                                                    "<spine><gap name=\"Gap\" offset=\"3600s\" duration=\"40s\"/></spine>"));
  const fs::path nameless = file("nameless.fcpxml");
  testkit::write_text(nameless, replaced(export_text, {{" name=\"intro\"", ""}}));
  // No title to take a style from, and no template under the home folder.
  const fs::path no_style = file("no_style.fcpxml");
  testkit::write_text(no_style,
                      std::regex_replace(export_text, std::regex("<title [^>]*/>"), std::string()));

  struct Case {
    fs::path source;
    std::vector<std::string> args;
    std::string line;  // the last line, or its start when `prefix`
    bool prefix = false;
  };
  const fs::path missing = file("missing.json");
  const std::vector<Case> cases = {
      {fx("export_25_tc1h.fcpxml"), {}, "[error] subtitle 모드는 --subtitles-json 옵션이 필요하다"},
      {fx("export_25_tc1h.fcpxml"),
       {"--subtitles-json", missing.string()},
       "[error] subtitles JSON 없음: " + missing.string()},
      {fx("export_25_tc1h.fcpxml"),
       {"--subtitles-json", fifo.string()},
       "[error] subtitles JSON 없음: " + fifo.string()},
      // No clip beats a bad document.
      {gaps_only, {"--subtitles-json", malformed.string()}, "[error] spine 에 clip 없음"},
      {fx("export_25_tc1h.fcpxml"), {"--subtitles-json", malformed.string()}, "[error] splitter 실패: ", true},
      {fx("export_25_tc1h.fcpxml"),
       {"--subtitles-json", good.string(), "--subtitle-preset", "nope"},
       "[error] splitter 실패: unknown preset: 'nope'. available: ['commercial', ",
       true},
      {fx("export_25_tc1h.fcpxml"),
       {"--subtitles-json", good.string(), "--subtitle-max-lines", "0"},
       "[error] splitter 실패: ",
       true},
      // A bad document beats a missing clip name.
      {nameless, {"--subtitles-json", malformed.string()}, "[error] splitter 실패: ", true},
      {nameless, {"--subtitles-json", good.string()}, "[error] clip-name 자동 감지 실패. --clip-name 명시 필요"},
      // Subtitles that all miss the timeline place nothing: no result.
      {fx("export_25_tc1h.fcpxml"),
       {"--subtitles-json", late.string()},
       "[error] subtitle 주입 실패: 자막을 하나도 배치하지 못함 - 모든 자막 시간이 타임라인 클립 범위(3600.000s ~ "
       "3640.000s) 밖 (sequence tcStart=3600s)"},
      {no_style,
       {"--subtitles-json", good.string()},
       "[error] subtitle 주입 실패: Quillomark effect 합성 실패 - .moti 파일 못 찾음.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto began = std::chrono::steady_clock::now();
    const ToolRun r = subtitle(c.source, c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), "[input] mode=subtitle, clip_kind=subtitle-mode");
    if (c.prefix) {
      EXPECT_NE(r.result.err.find("\n" + c.line), std::string::npos) << r.result.err;
    } else {
      EXPECT_EQ(r.lines.back(), c.line);
    }
    EXPECT_EQ(r.result.err.find("[ConstraintViolation]"), std::string::npos);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(r.selfcheck_report);
  }

  // A name given on the command line stands in for the missing one.
  const ToolRun named = subtitle(nameless, {"--subtitles-json", good.string(), "--clip-name", "강의 녹화"});
  ASSERT_EQ(named.result.exit_code, 0) << named.result.err;
  expect_selfcheck_pass(named);
  EXPECT_TRUE(named.find_prefix("[subtitle] kind=asset-clip, clip=[len=5], clips=5, "));
  // With the title template in the home folder the timeline gets its style.
  install_title_template(home());
  const ToolRun styled = subtitle(no_style, {"--subtitles-json", good.string()});
  ASSERT_EQ(styled.result.exit_code, 0) << styled.result.err;
  expect_selfcheck_pass(styled);
  expect_editor_ready(out(), no_style, "Lecture", "subtitles");
}

// Without the project's storyline there is nothing to put titles on: the
// coded refusal the other modes give in their validation, as the only line.
// Without a project the run could only end at the renaming: refused before
// the subtitle work with the unexpected failure every mode gives it.
// A synchronised clip takes no subtitles. A storyline of them only is
// refused saying so and what to do; subtitles over one beside a clip are
// each named, with the same advice. Followed (the editor's Clip ▸ Break
// Apart Clip Items puts what the synchronised clip holds in the storyline
// in its place), every subtitle becomes a title.
TEST_F(SubtitleMode, SynchronisedClipsAreNamedWithWhatToDoAndTakeTitlesBrokenApart) {
  install_title_template(home());
  const std::string synced = testkit::read_text(fx("refuse_spine_sync_clip.fcpxml"));
  // Then a clip of the same media after it.
  const std::string then_a_clip =
      replaced(synced, {{"duration=\"300300/30000s\" tcStart", "duration=\"600600/30000s\" tcStart"},
                        {"</sync-clip>",
                         "</sync-clip><asset-clip ref=\"r2\" offset=\"300300/30000s\" name=\"after\" "
                         "start=\"0s\" duration=\"300300/30000s\" format=\"r1\" tcFormat=\"NDF\"/>"}});
  // What Break Apart Clip Items leaves: the clip the synchronised clip held,
  // at its place in the storyline.
  const auto broken_apart = [](const std::string& text) {
    return std::regex_replace(
        text, std::regex("<sync-clip[^>]*>\\s*<spine>\\s*(<asset-clip[^>]*/>)\\s*</spine>\\s*</sync-clip>"), "$1");
  };
  const fs::path subtitles = file("subtitles.json");
  write_transcript(subtitles, {{1.5, 4.0, "동기화 위"}, {12.0, 14.0, "뒤 클립 위"}});
  const std::string break_apart =
      "편집기에서 그 클립을 골라 클립 ▸ 클립 항목 분리(Break Apart Clip Items)로 풀고 다시 내보낼 것";
  struct Case {
    const char* what;
    std::string source;
    std::vector<std::string> lines;  // said, in this order, after the last one found
    int exit_code;
  };
  const Case cases[] = {
      {"only a synchronised clip",
       synced,
       {"[error] spine 에 clip 없음 — 동기화 클립(sync-clip) 1개는 자막을 받지 않는다: " + break_apart},
       1},
      {"a synchronised clip, then a clip",
       then_a_clip,
       {"[INFO] 매칭 실패한 event: 1개",
        "[INFO]   event #1 (1.500s~4.000s, [len=5]): 자막을 받지 않는 동기화 클립(sync-clip) 'synced' 위 — " +
            break_apart},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = file("source.fcpxml");
    testkit::write_text(source, c.source);
    ASSERT_EQ(testkit::fcpxml_dtd_errors(source, "1.11"), "");
    fs::remove(out());
    const ToolRun r = subtitle(source, {"--subtitles-json", subtitles.string()});
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    EXPECT_EQ(fs::exists(out()), c.exit_code == 0);
    auto from = r.lines.begin();
    for (const std::string& line : c.lines) {
      from = std::find(from, r.lines.end(), line);
      EXPECT_NE(from, r.lines.end()) << line << "\n" << r.result.err;
    }

    SCOPED_TRACE("broken apart");
    const fs::path apart = file("apart.fcpxml");
    testkit::write_text(apart, broken_apart(c.source));
    ASSERT_EQ(testkit::fcpxml_dtd_errors(apart, "1.11"), "");
    ASSERT_EQ(testkit::read_text(apart).find("sync-clip"), std::string::npos);
    fs::remove(out());
    const ToolRun done = subtitle(apart, {"--subtitles-json", subtitles.string()});
    ASSERT_EQ(done.result.exit_code, 0) << done.result.err;
    // (Past the end of the one clip left, the second has none to stand on.)
    for (const std::string& line : done.lines) EXPECT_EQ(line.find("sync-clip"), std::string::npos) << line;
    expect_editor_ready(out(), apart, "Interview", "subtitles");
    std::vector<std::string> texts;
    for (const Timeline::Title& title : Timeline(out()).titles()) texts.push_back(title.text);
    EXPECT_EQ(texts, c.exit_code == 0 ? (std::vector<std::string>{"동기화 위", "뒤 클립 위"})
                                      : (std::vector<std::string>{"동기화 위"}));
  }
}

TEST_F(SubtitleMode, ADocumentWithoutItsStorylineOrProjectIsRefusedBeforeTheWork) {
  const fs::path good = file("good.json");
  write_transcript(good, {{1.0, 3.0, "자막"}});
  const std::string export_text = testkit::read_text(fx("export_25_tc1h.fcpxml"));
  // The project's sequence left in the event without its project.
  const fs::path no_project = file("no_project.fcpxml");
  testkit::write_text(no_project, replaced(export_text, {{"<project name=\"Lecture\">", ""}, {"</project>", ""}}));
  const fs::path no_spine = file("no_spine.fcpxml");
  testkit::write_text(no_spine, std::regex_replace(export_text, std::regex("<spine>[^]*</spine>"), ""));
  // An event-only export: a compound clip in the event, its storyline in
  // the resources, no project at all.
  const fs::path event_only = file("event_only.fcpxml");
  testkit::write_text(event_only, std::regex_replace(testkit::read_text(fx("compound_ahead_one_clip_25.fcpxml")),
                                                     std::regex("<project [^]*</project>"),
                                                     "<ref-clip ref=\"r4\" offset=\"0s\" name=\"Compound\" "
                                                     "duration=\"20s\"/>"));
  ASSERT_EQ(testkit::fcpxml_dtd_errors(event_only, "1.11"), "");
  const std::string no_spine_line = "[ConstraintViolation] [noSpine] <spine>을 찾을 수 없다";
  const std::vector<std::string> no_project_lines = {
      "[input] mode=subtitle, clip_kind=subtitle-mode",
      "[error] 예기치 않은 실패 (ConstraintViolation): [noProject] <project>를 찾을 수 없다"};
  struct Case {
    fs::path source;
    int exit_code;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {fx("refuse_no_spine.fcpxml"), 2, {no_spine_line}},
      {no_spine, 2, {no_spine_line}},
      {no_project, 1, no_project_lines},
      {event_only, 1, no_project_lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.filename().string());
    const ToolRun r = subtitle(c.source, {"--subtitles-json", good.string()});
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(r.selfcheck_report);
  }
}

TEST_F(SubtitleMode, TheTitleNameFormatNeedsItsNumber) {
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{1.0, 3.0, "하나"}, {5.0, 8.0, "둘"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Subtitle {n}", "Subtitle 2"}, {"Subtitle", "자막2"}, {"", "자막2"}};
  for (const auto& [format, second] : cases) {
    const ToolRun r = subtitle(fx("export_25_tc1h.fcpxml"),
                               {"--subtitles-json", transcript.string(), "--subtitle-name-format", format});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out(), fx("export_25_tc1h.fcpxml"), "Lecture", "subtitles");
    const std::vector<Timeline::Title> titles = Timeline(out()).titles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1].name, second) << format;
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
