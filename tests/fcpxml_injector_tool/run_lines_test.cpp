// The lines a user reads at the end of a run say what the run did to this
// timeline: on a multicam interview (multicam_titles_25.fcpxml, 25 fps: a
// title card "Opening" over black on a gap over [0 s, 2 s), a multicam clip
// over [2 s, 12 s) carrying the user's logo over [4 s, 7 s), a second
// multicam clip over [12 s, 20 s)) the subtitles go on the multicam clips
// and the lines say so; the logo, which gives the subtitles no look there,
// is named where it goes; the card a cut takes with its gap is named after
// the run's diagnostics, beside the mode's summary; and the clips whose
// children the finish put in order are named by their kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites are compiled together.
namespace run_lines {
namespace {

using testkit::ToolTest;

class RunLines : public ToolTest {
 protected:
  const fs::path source = fx("multicam_titles_25.fcpxml");
  // Speech over [2.5 s, 11.5 s) and [12.5 s, 19.5 s): the opening's gap is
  // silence.
  const std::vector<SpanOf<double>> speech = {{2.5, 11.5}, {12.5, 19.5}};

  ToolRun run_ok(std::vector<std::string> args, const fs::path& out) {
    args.insert(args.begin(), {"--source-xml", source.string(), "--output-xml", out.string()});
    ToolRun r = run_injector(args, home());
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    return r;
  }
};

std::size_t index_of(const ToolRun& r, const std::string& line) {
  return static_cast<std::size_t>(std::find(r.lines.begin(), r.lines.end(), line) - r.lines.begin());
}

TEST_F(RunLines, AMulticamRunSaysWhereItsSubtitlesWentWhatItTookAndWhatItCut) {
  ASSERT_EQ(testkit::fcpxml_dtd_errors(source, "1.11"), "");
  install_title_template(home());
  const fs::path smart = write_kept_analysis(file("smart.json"), "smart_cut", speech);
  const fs::path silence = write_kept_analysis(file("silence.json"), "silence", speech);
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{3.0, 6.0, "첫 번째 문장입니다"}, {13.0, 16.0, "두 번째 문장입니다"}});
  const std::string card_gone =
      "[cut.card] 타이틀 카드가 갭과 함께 잘림: Opening (원본 0.000s~2.000s: 분석이 남기지 않은 구간) — 원본 "
      "프로젝트에는 그대로 있으니, 남기려면 복사해 새 타임라인 0.000s(잘린 자리)에 붙일 것";

  {
    SCOPED_TRACE("unified");
    const fs::path out = file("out/unified.fcpxml");
    const ToolRun r = run_ok({"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
                              smart.string(), "--subtitles-json", transcript.string()},
                             out);
    expect_editor_ready(out, source, "Interview", "quillomark");
    // The look is sought below an asset clip, then in a spine: the logo on
    // the multicam clip gives none, and the timeline is not said to hold no
    // title when the logo then goes, named with where it showed.
    EXPECT_TRUE(
        r.has_line("[INFO] 원본 타이틀에서 스타일을 찾지 못함 (asset-clip 아래의 첫 타이틀, 없으면 spine 에 "
                   "바로 놓인 첫 타이틀만 봄) — Quillomark_white 선택으로 간주, .moti 스타일 사용"))
        << r.result.err;
    EXPECT_FALSE(r.find_prefix("[INFO] 원본에 기존 자막 없음")) << r.result.err;
    const std::size_t removed = index_of(r, "[INFO] 기존 자막 1개 제거");
    ASSERT_LT(removed + 2, r.lines.size()) << r.result.err;
    EXPECT_EQ(r.lines[removed + 1], "[INFO]   그중 1개는 이 도구의 자막이 아닌 타이틀 (원본에는 남아 있음)");
    // On the cut timeline, whose first 2.48 s went.
    EXPECT_EQ(r.lines[removed + 2], "[INFO]     제거한 타이틀: Logo (1.520s~4.520s)");
    EXPECT_TRUE(r.has_line("[INFO] 자막 title 주입 완료: 총 2개 (mc-clip 자식, lane=1)")) << r.result.err;
    std::vector<std::string> hosts;
    const Timeline written(out);
    for (const Timeline::Title& title : written.titles()) hosts.push_back(std::string(core::node_name(title.host)));
    EXPECT_EQ(hosts, (std::vector<std::string>{"mc-clip", "mc-clip"}));
    // The card's line follows every diagnostic, right after the summary.
    const std::size_t done = index_of(r, "[unified.done] clips=2, 컷마커=0, 자막=2");
    ASSERT_LT(done + 2, r.lines.size()) << r.result.err;
    EXPECT_EQ(r.lines[done + 1], card_gone);
    EXPECT_EQ(r.lines[done + 2].rfind("[rename] ", 0), 0u);
    EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), card_gone), 1);
    const auto last_diag =
        std::find_if(r.lines.rbegin(), r.lines.rend(), [](const std::string& l) { return l.rfind("[DIAG.", 0) == 0; });
    ASSERT_NE(last_diag, r.lines.rend()) << "the subtitle stage's diagnostics";
    EXPECT_LT(r.lines.size() - 1 - static_cast<std::size_t>(last_diag - r.lines.rbegin()), done);
  }
  {
    SCOPED_TRACE("auto_cut");
    const ToolRun r = run_ok({"--analysis-json", silence.string()}, file("out/cut.fcpxml"));
    const std::size_t summary = index_of(r, "[auto_cut] kind=mixed, clips=2, 자막=0, 컷마커=2");
    ASSERT_LT(summary + 1, r.lines.size()) << r.result.err;
    EXPECT_EQ(r.lines[summary + 1], card_gone);
  }
  {
    SCOPED_TRACE("marker_only");
    const fs::path out = file("out/review.fcpxml");
    const ToolRun r = run_ok({"--mode", "marker_only", "--subtitles", "--analysis-json", smart.string()}, out);
    expect_editor_ready(out, source, "Interview", "review");
    // The markers the run put on the multicam clips were put in the order
    // the editor wants: the line names those clips, not asset clips the
    // timeline does not hold.
    EXPECT_TRUE(r.has_line("[dtd.order] mc-clip 자식 순서 정규화 2개")) << r.result.err;
  }
}

// The subtitle runs' lines name the title they speak of, escaped, and
// where it shows: the title the subtitles took their look from (the lower
// third, which gives every subtitle its look and then goes, named where the
// exported timeline shows it also when a cut moved it), an adjustment
// layer that starts before its clip (a negative offset, as an export
// writes it), removed and placed; and a unified cut that took the source's
// only titles (two cards over silence) does not say the source held none.
// Without the title template the refusal keeps its own lines, the input
// it quotes escaped.
TEST_F(RunLines, TheSubtitleLinesNameTheTitlesTheySpeakOf) {
  install_title_template(home());
  const fs::path bare_home = file("bare home");
  fs::create_directories(bare_home);
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{4.0, 6.0, "첫 번째 문장입니다"}, {15.0, 17.0, "두 번째 문장입니다"}});
  const std::string lecture = testkit::read_text(fx("export_25.fcpxml"));
  const std::string lower_third = "offset=\"6s\" name=\"lower third\"";
  const std::string card_gone = "[cut.card] 타이틀 카드가 갭과 함께 잘림: ";
  // Where the card lay, which the analysis did not keep, and where that
  // stretch was cut on the new timeline: where a copy from the source goes.
  const auto card_place = [](const std::string& source, const std::string& join) {
    return " (원본 " + source +
           ": 분석이 남기지 않은 구간) — 원본 프로젝트에는 그대로 있으니, 남기려면 복사해 새 "
           "타임라인 " +
           join + "(잘린 자리)에 붙일 것";
  };
  const std::vector<std::string> subtitle = {"--mode", "subtitle", "--subtitles-json", transcript.string()};
  const std::string template_below =
      "/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti";
  struct Case {
    std::string what;
    std::string source;  // the document's text
    std::vector<std::string> args;
    fs::path home;
    int exit_code;
    std::vector<std::string> lines;   // each said once
    std::vector<std::string> absent;  // no line starts so
  };
  const std::vector<Case> cases = {
      {"the lower third the look came from",
       lecture,
       subtitle,
       home(),
       0,
       {"[INFO] 스타일을 가져온 타이틀: 'lower third', 타임라인 1.000s~3.000s",
        "[INFO]     제거한 타이틀: lower third (1.000s~3.000s)"},
       {"[INFO] 원본에 기존 자막 없음"}},
      // A cut moves the lower third (its clip's head goes) before the look
      // is taken from it and the clean-up takes it out: the line gives its
      // place on the exported timeline, where the uncut run above finds it.
      {"the lower third a cut moved",
       lecture,
       {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
        write_kept_analysis(file("from two.json"), "smart_cut", {{2.0, 8.0}, {14.5, 19.5}}).string(),
        "--subtitles-json", transcript.string()},
       home(),
       0,
       {"[INFO] 스타일을 가져온 타이틀: 'lower third', 원본 타임라인 1.000s~3.000s"},
       {"[INFO] 스타일을 가져온 타이틀: 'lower third', 타임라인"}},
      {"a name that would break the line",
       replaced(lecture, {{lower_third, "offset=\"6s\" name=\"x&#13;&#10;[ok] FORGED&#x9B;\""}}),
       subtitle,
       home(),
       0,
       {"[INFO] 스타일을 가져온 타이틀: 'x\\r\\n[ok] FORGED\\u009b', 타임라인 1.000s~3.000s",
        "[INFO]     제거한 타이틀: x\\r\\n[ok] FORGED\\u009b (1.000s~3.000s)"},
       {"[ok] FORGED"}},
      {"an adjustment layer starting before its clip",
       replaced(lecture, {{"name=\"outro\" start=\"60s\" duration=\"5s\" format=\"r1\" tcFormat=\"NDF\"/>",
                           "name=\"outro\" start=\"0s\" duration=\"5s\" format=\"r1\" tcFormat=\"NDF\">"
                           "<title ref=\"r3\" lane=\"1\" offset=\"-5/2s\" name=\"Adjustment Layer\" start=\"3600s\" "
                           "duration=\"4s\"/></asset-clip>"}}),
       subtitle,
       home(),
       0,
       {"[INFO]     제거한 타이틀: Adjustment Layer (32.500s~36.500s)"},
       {"[INFO]     제거한 타이틀: Adjustment Layer (?)"}},
      {"a cut that takes the source's only titles, two cards over silence",
       testkit::read_text(fx("opening_card_25.fcpxml")),
       {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
        write_kept_analysis(file("past the cards.json"), "smart_cut", {{3.5, 10.5}, {14.5, 19.5}}).string(),
        "--subtitles-json", transcript.string()},
       home(),
       0,
       {"[INFO] 원본 타이틀에서 스타일을 찾지 못함 (asset-clip 아래의 첫 타이틀, 없으면 spine 에 바로 놓인 첫 "
        "타이틀만 봄) — Quillomark_white 선택으로 간주, .moti 스타일 사용",
        card_gone + "Opening" + card_place("0.000s~3.000s", "0.000s"),
        card_gone + "Part two" + card_place("11.000s~12.000s", "6.960s")},
       {"[INFO] 원본에 기존 자막 없음"}},
      {"no title template, an effect whose uid would break the line",
       replaced(std::regex_replace(lecture, std::regex("<title [^>]*/>"), std::string()),
                {{"</resources>", "<effect id=\"r9\" name=\"Mine\" uid=\"u&#10;[ok] FORGED&#x9B;\"/></resources>"}}),
       subtitle,
       bare_home,
       1,
       {"[error] subtitle 주입 실패: Quillomark effect 합성 실패 - .moti 파일 못 찾음.",
        "  자막 타이틀 템플릿 Quillomark_white.moti 를 찾은 곳 (차례로, 모두 없음):",
        "    " + (bare_home / "Library/Containers/com.apple.FinalCut/Data/Movies").string() + template_below,
        "    " + (bare_home / "Movies").string() + template_below,
        "  source XML 의 기존 effect uid 목록: ['.../Titles.localized/Bumper:Opener.localized/Basic Title.localized/"
        "Basic Title.moti', 'u\\n[ok] FORGED\\u009b']",
        "  템플릿을 두는 법: Motion 에서 Quillomark_white 타이틀을 Final Cut Pro 용으로 Titles ▸ Quillomark 에 "
        "게시하거나, Quillomark_white.moti 를 위 마지막 경로에 복사(없는 폴더는 만들 것)한 뒤 다시 실행"},
       {"[ok] FORGED", "  찾는 uid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = file("source.fcpxml");
    testkit::write_text(source, c.source);
    const fs::path out = file("out/lines.fcpxml");
    fs::remove(out);
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run_injector(args, c.home);
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    EXPECT_EQ(fs::exists(out), c.exit_code == 0);
    for (const std::string& line : c.lines)
      EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), line), 1) << line << "\n" << r.result.err;
    for (const std::string& start : c.absent) EXPECT_FALSE(r.find_prefix(start)) << start << "\n" << r.result.err;
  }

  // The missing template's advice followed: the template copied to the
  // last place named, its folders made, and the same run writes its
  // subtitles in the template's look.
  const fs::path placed = bare_home / ("Movies" + template_below);
  fs::create_directories(placed.parent_path());
  fs::copy_file(testkit::fixture("subtitle_injector_tool/Quillomark_white.moti"), placed);
  const fs::path out = file("out/lines.fcpxml");
  const ToolRun r = run_injector({"--source-xml", file("source.fcpxml").string(), "--output-xml", out.string(),
                                  "--mode", "subtitle", "--subtitles-json", transcript.string()},
                                 bare_home);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[INFO] .moti 발견: " + placed.string())) << r.result.err;
  EXPECT_EQ(Timeline(out).titles().size(), 2u);
}

}  // namespace
}  // namespace run_lines
}  // namespace quillomark::fcpxml_injector::tooltest
