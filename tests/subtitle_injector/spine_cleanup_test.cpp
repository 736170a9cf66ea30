// Lane choice, spine lookup, clean-up of an earlier run's titles, the
// insertion point of a new title and the name pattern.
#include "subtitle_injector/spine_cleanup.hpp"
#include "subtitle_injector/title_cards.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "injector_test_support.hpp"
#include "testkit.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::LogCapture;
using test_support::parse_doc;
using test_support::root_of;

std::string project_doc(const std::string& spine) {
  return "<fcpxml version='1.11'><resources/><library><event><project><sequence><spine>" + spine +
         "</spine></sequence></project></event></library></fcpxml>";
}

template <class Node>
std::vector<std::string> names_of(const std::vector<Node*>& nodes) {
  std::vector<std::string> out;
  for (const xmlNode* n : nodes) out.push_back(core::get_attr(n, "name").value_or("?"));
  return out;
}

// The titles under `root` by name, in document order.
std::vector<std::string> title_names(const xmlNode* root) { return names_of(core::descendants(root, "title")); }

// The names of the titles under `root` that the clean-up's rule says go,
// asked before the clean-up, as a run asks it that must know beforehand.
std::vector<std::string> judged_to_go(const xmlNode* spine, bool (*keeps_title)(const xmlNode*) = nullptr) {
  const TitleCleanupRule rule(spine, keeps_title);
  std::vector<const xmlNode*> going;
  for (const xmlNode* title : core::descendants(core::root_element(spine->doc), "title"))
    if (rule.takes_out(title)) going.push_back(title);
  return names_of(going);
}

// Of `before`, the names no longer in `after` (both in document order).
std::vector<std::string> gone(const std::vector<std::string>& before, std::vector<std::string> after) {
  std::vector<std::string> out;
  for (const std::string& name : before) {
    const auto it = std::find(after.begin(), after.end(), name);
    if (it == after.end()) out.push_back(name);
    else after.erase(it);
  }
  return out;
}

TEST(SubtitleLane, OneAboveTheHighestConnectedLane) {
  struct Case {
    const char* spine;
    const char* lane;
    const char* highest;
  };
  const Case cases[] = {
      {"<asset-clip><asset-clip lane='1'/><video lane='2'/><audio lane='-1'/><title lane='4'/></asset-clip>",
       "3", "2"},
      {"<asset-clip/><gap/>", "1", "0"},
      {"<asset-clip><title lane='7'/></asset-clip>", "1", "0"},             // titles never count
      {"<asset-clip><audio lane='-2'/><video lane='0'/></asset-clip>", "1", "0"},
      {"<asset-clip><video lane=''/><video lane='x'/><video lane='2.5'/></asset-clip>", "1", "0"},
      {"<asset-clip><video lane=' +2 '/></asset-clip><gap><spine lane='5'/></gap>", "6", "5"},
      {"<asset-clip><video lane='\xD9\xA3'/></asset-clip>", "4", "3"},      // a Unicode digit
      {"<asset-clip><spine lane='1'><video lane='9'/></spine></asset-clip>", "2", "1"},  // only direct children
      {"<title lane='3'/><video lane='8'/>", "1", "0"},                     // children of spine items only
      {"<asset-clip><video lane='99999999999999999999'/></asset-clip>", "100000000000000000000",
       "99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spine);
    InjectorState st;
    LogCapture log(st);
    auto doc = parse_doc(project_doc(c.spine));
    EXPECT_EQ(compute_and_set_subtitle_lane(st, root_of(doc)), c.lane);
    EXPECT_EQ(st.SUBTITLE_LANE, c.lane);
    EXPECT_EQ(log.text(), std::string("[lane] 자막 lane=") + c.lane + " (connected 최고 lane=" + c.highest + ")\n");
  }
}

TEST(FindSpine, ProjectSpineNeverOneInsideResources) {
  InjectorState st;
  LogCapture log(st);
  auto doc = parse_doc(
      "<fcpxml><resources><media id='m'><sequence><spine name='compound'/></sequence></media></resources>"
      "<library><event><project><sequence><spine name='project'><clip><spine name='nested'/></clip></spine>"
      "</sequence></project></event></library></fcpxml>");
  EXPECT_EQ(core::get_attr(detail::find_spine(st, root_of(doc)), "name"), "project");
  EXPECT_EQ(log.text(), "");  // the project's spine is no guess among several

  // A bare clip export has no project: the first spine stands, with a warning.
  auto bare = parse_doc(
      "<fcpxml><resources><media id='m'><sequence><spine name='first'/></sequence></media>"
      "<media id='n'><sequence><spine name='second'/></sequence></media></resources></fcpxml>");
  EXPECT_EQ(core::get_attr(detail::find_spine(st, root_of(bare)), "name"), "first");
  EXPECT_EQ(log.text(), "[WARN] spine 2개. 첫 번째 사용\n");

  const char* spineless[] = {
      "<fcpxml><resources/></fcpxml>",
      // A project without a spine never falls back to a compound clip's.
      "<fcpxml><resources><media><sequence><spine/></sequence></media></resources>"
      "<project><sequence/></project></fcpxml>"};
  for (const char* xml : spineless) {
    auto d = parse_doc(xml);
    try {
      detail::find_spine(st, root_of(d));
      ADD_FAILURE() << xml;
    } catch (const InjectorFailure& e) {
      EXPECT_STREQ(e.what(), "spine 못 찾음 - 유효한 FCPXML 인지 확인");
    }
  }
  // The lane rule looks for the spine first and fails the same way.
  auto none = parse_doc("<fcpxml/>");
  EXPECT_EQ(failure_kind([&] { compute_and_set_subtitle_lane(st, root_of(none)); }), InjectorFailure::Kind::value_error);
}

TEST(RemoveExistingTitles, PositiveLanesOfSpineAndItsClipsOnly) {
  auto doc = parse_doc(project_doc(
      "<title name='spine-l1' lane='1'/><title name='spine-nolane'/><title name='spine-l0' lane='0'/>"
      "<asset-clip name='a'>"
      "<title name='a-l2' lane='2'/><title name='a-l-1' lane='-1'/><title name='a-plus' lane='+1'/>"
      "<title name='a-blank' lane=' 1'/><title name='a-neg0' lane='-0'/><title name='a-l7' lane='7'/>"
      "<spine lane='1'><title name='deep' lane='1'/></spine><marker/></asset-clip>"
      "<mc-clip name='m'><title name='mc-l1' lane='1'/></mc-clip>"
      "<clip name='c'><title name='clip-l3' lane='3'/></clip>"
      "<gap name='g-media'><video lane='1'/><title name='gap-media-l1' lane='1'/></gap>"
      "<gap name='g-bare'><title name='gap-bare-l1' lane='1'/></gap>"
      "<ref-clip name='r'><title name='ref-l1' lane='1'/></ref-clip>"
      "<sync-clip name='s'><title name='sync-l1' lane='1'/></sync-clip>"));
  xmlNode* spine = core::first_descendant(root_of(doc), "spine");
  // The rule, asked beforehand, names the very titles the clean-up takes:
  // none it never visits (nested deeper, on no lane or lane 0 or below).
  const std::vector<std::string> before = title_names(root_of(doc));
  const std::vector<std::string> judged = judged_to_go(spine);
  EXPECT_EQ(detail::remove_existing_titles(spine), 6);
  EXPECT_EQ(names_of(core::descendants(root_of(doc), "title")),
            (std::vector<std::string>{"spine-nolane", "spine-l0", "a-l-1", "a-plus", "a-blank", "a-neg0", "deep",
                                      "gap-bare-l1", "ref-l1", "sync-l1"}));
  EXPECT_EQ(gone(before, title_names(root_of(doc))), judged);
  EXPECT_EQ(detail::remove_existing_titles(spine), 0);
}

// A subtitle the injection wrote goes wherever it lies on the storyline,
// on a positive lane: on a gap holding nothing (a cut keeps a piece of a
// gap for a title on it), on a reference or synchronised clip; the user's
// titles there stay, and so does a subtitle nested deeper or on no lane.
TEST(RemoveExistingTitles, TheInjectionsOwnGoWhereverTheyLie) {
  const std::string mark = " role='titles.Quillomark'";
  auto doc = parse_doc(project_doc(
      "<gap name='g-bare'><title name='bare-own' lane='1'" + mark + "/><title name='bare-user' lane='1'/>" +
      "<title name='bare-own-l0' lane='0'" + mark + "/></gap>" +
      "<gap name='g-marker'><title name='marker-own' lane='2'" + mark + "/><marker start='0s'/></gap>" +
      "<ref-clip name='r'><title name='ref-own' lane='1'" + mark + "/><title name='ref-user' lane='1'/></ref-clip>" +
      "<sync-clip name='s'><title name='sync-own' lane='3'" + mark +
      "/><spine><asset-clip><title name='deep-own' lane='1'" + mark + "/></asset-clip></spine></sync-clip>"));
  xmlNode* spine = core::first_descendant(root_of(doc), "spine");
  const std::vector<std::string> before = title_names(root_of(doc));
  const std::vector<std::string> judged = judged_to_go(spine);
  detail::TitleCleanup report;
  EXPECT_EQ(detail::remove_existing_titles(spine, nullptr, nullptr, &report), 4);
  EXPECT_EQ(gone(before, title_names(root_of(doc))), judged);
  EXPECT_EQ(names_of(core::descendants(root_of(doc), "title")),
            (std::vector<std::string>{"bare-user", "bare-own-l0", "ref-user", "deep-own"}));
  EXPECT_EQ(report.not_own, 0);
  // The user's title on the bare gap is a card; the one on the reference
  // clip stays only because nothing is taken off it but the run's own.
  EXPECT_EQ(names_of(report.kept_cards), std::vector<std::string>{"bare-user"});
  // A caller that keeps its own cards is asked only about gaps.
  auto again = parse_doc(project_doc("<gap><title name='kept' lane='1'" + mark + "/></gap>"));
  const auto keeps_all = [](const xmlNode*) { return true; };
  EXPECT_EQ(judged_to_go(core::first_descendant(root_of(again), "spine"), keeps_all), std::vector<std::string>{});
  EXPECT_EQ(detail::remove_existing_titles(core::first_descendant(root_of(again), "spine"), nullptr, keeps_all), 0);
}

// On a gap whose connected items show no picture (only sound, or nothing)
// a title on a lane is the user's title card and stays, unless the
// subtitle injection wrote it: known by the role every subtitle gets,
// wherever it starts, or by the effect of the subtitle template. Where it
// starts tells nothing: the editor starts its own titles at 3603.6 s in a
// 29.97 project, where the injection starts its subtitles. On a gap with
// picture every title on a positive lane goes, as on a clip; on a gap that
// receives no subtitles (a synchronised clip, a live drawing) only the
// injection's own go, the user's titles stay.
TEST(RemoveExistingTitles, OnAGapShowingNoPictureOnlyTheInjectionsOwnGo) {
  const std::string resources =
      "<resources><asset id='video' hasVideo='1' hasAudio='1'/><asset id='music' hasAudio='1'/>"
      "<media id='mc'/><effect id='basic' uid='.../Basic Title.moti'/>"
      "<effect id='ours' uid='~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti'/></resources>";
  const std::string titles =
      "<title name='card' lane='1' ref='basic' start='3600s'/>"
      "<title name='editor-hour' lane='1' ref='basic' start='18018/5s'/>"
      "<title name='editor-role' lane='1' ref='basic' start='108108000/30000s' role='titles'/>"
      "<title name='user-subrole' lane='1' ref='basic' start='108108000/30000s' role='titles.Quillomark-1'/>"
      "<title name='by-role' lane='1' ref='basic' start='108288180/30000s' role='titles.Quillomark'/>"
      "<title name='by-effect' lane='2' ref='ours' start='3601s'/>";
  const std::vector<std::string> users = {"card", "editor-hour", "editor-role", "user-subrole"};
  const std::vector<std::string> none;
  struct Case {
    const char* what;
    std::string sound_or_picture;  // what the gap carries beside the titles
    const std::vector<std::string>& cards;  // what the card rule takes for cards
    const std::vector<std::string>& kept;
  };
  const Case cases[] = {
      {"a music bed", "<asset-clip lane='-1' ref='music'/>", users, users},
      {"an audio element", "<audio lane='-1' ref='video'/>", users, users},
      {"a clip playing only its sound", "<asset-clip lane='-1' ref='video' srcEnable='audio'/>", users, users},
      {"a compound clip of sound", "<clip lane='-1'><spine><asset-clip ref='music'/><gap/></spine></clip>", users,
       users},
      {"a multicam clip taking sound only",
       "<mc-clip lane='-1' ref='mc'><mc-source angleID='a' srcEnable='audio'/></mc-clip>", users, users},
      // Nothing at all: a gap a cut kept only for the titles on it.
      {"nothing", "", users, users},
      {"a marker", "<marker start='3600s'/>", users, users},
      {"b-roll", "<asset-clip lane='1' ref='video'/>", none, none},
      {"a video element", "<video lane='1' ref='video'/>", none, none},
      {"a compound clip with picture", "<clip lane='-1'><spine><asset-clip ref='video'/></spine></clip>", none, none},
      {"a multicam clip taking its picture", "<mc-clip lane='-1' ref='mc'><mc-source angleID='a'/></mc-clip>", none,
       none},
      {"an asset that is not found", "<asset-clip lane='-1' ref='gone'/>", none, none},
      {"music carrying a title", "<asset-clip lane='-1' ref='music'><title lane='1'/></asset-clip>", none, none},
      // Picture, yet no subtitles go there: only the injection's own go.
      {"a synchronised clip", "<sync-clip lane='1'><spine><asset-clip ref='video'/></spine></sync-clip>", none, users},
      {"a live drawing", "<live-drawing lane='1'/>", none, users},
  };
  for (const Case& c : cases) {
    auto doc =
        parse_doc("<fcpxml version='1.11'>" + resources + "<library><event><project><sequence><spine><gap>" +
                  c.sound_or_picture + titles + "</gap></spine></sequence></project></event></library></fcpxml>");
    xmlNode* spine = core::first_descendant(root_of(doc), "spine");
    xmlNode* gap = core::first_child_element(spine, "gap");
    // The card rule answers as the clean-up does.
    std::vector<xmlNode*> judged_cards;
    const TitleCards rule(spine);
    for (xmlNode* title : core::child_elements(gap, "title"))
      if (rule.is_title_card(title)) judged_cards.push_back(title);
    EXPECT_EQ(names_of(judged_cards), c.cards) << c.what;
    const std::vector<std::string> before = title_names(root_of(doc));
    const std::vector<std::string> judged = judged_to_go(spine);
    detail::TitleCleanup report;
    EXPECT_EQ(detail::remove_existing_titles(spine, nullptr, nullptr, &report), 6 - c.kept.size()) << c.what;
    EXPECT_EQ(gone(before, title_names(root_of(doc))), judged) << c.what;
    EXPECT_EQ(names_of(core::child_elements(gap, "title")), c.kept) << c.what;
    // What went that the injection did not write, and the cards left.
    EXPECT_EQ(report.not_own, 4 - static_cast<long long>(c.kept.size())) << c.what;
    EXPECT_EQ(names_of(report.kept_cards), c.cards) << c.what;
  }
}

TEST(RemoveExistingTitles, TakesTheWhitespaceAfterATitleAlong) {
  auto doc = parse_doc(
      "<fcpxml><project><sequence><spine>\n"
      "  <asset-clip>\n"
      "    <title lane='1'/>\n"
      "    <title lane='1'/>\n"
      "    <marker/>\n"
      "  </asset-clip>\n"
      "</spine></sequence></project></fcpxml>");
  xmlNode* spine = core::first_descendant(root_of(doc), "spine");
  EXPECT_EQ(detail::remove_existing_titles(spine), 2);
  const std::string out = core::serialize_fcpxml(doc.get());
  EXPECT_NE(out.find("<asset-clip>\n    <marker/>\n  </asset-clip>"), std::string::npos) << out;
}

TEST(AppendToClip, BeforeTrailingChildrenInPlacementOrder) {
  struct Case {
    const char* clip;
    const char* want;  // element names after two insertions
  };
  const Case cases[] = {
      {"<asset-clip><conform-rate/><video/><marker/><metadata/></asset-clip>",
       "conform-rate video title title marker metadata"},
      {"<asset-clip><video/></asset-clip>", "video title title"},
      {"<asset-clip/>", "title title"},
      {"<asset-clip><title/><keyword/><rating/></asset-clip>", "title title title keyword rating"},
      {"<gap><audio/><chapter-marker/><marker/></gap>", "audio title title chapter-marker marker"},
      {"<clip><analysis-marker/><video/></clip>", "title title analysis-marker video"},
      // Exported clips often carry channel sources and filters: titles go before them too.
      {"<asset-clip><video/><audio-channel-source/><filter-video/><filter-audio/></asset-clip>",
       "video title title audio-channel-source filter-video filter-audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto doc = parse_doc(c.clip);
    xmlNode* clip = root_of(doc);
    xmlNode* first = detail::append_to_asset_clip(clip, core::new_element(doc.get(), "title"));
    core::set_attr(first, "name", "1");
    xmlNode* second = detail::append_to_asset_clip(clip, core::new_element(doc.get(), "title"));
    core::set_attr(second, "name", "2");
    std::string names;
    for (const xmlNode* n : core::child_elements(clip)) names += (names.empty() ? "" : " ") + std::string(core::node_name(n));
    EXPECT_EQ(names, c.want);
    EXPECT_EQ(core::element_index(first).value() + 1, core::element_index(second).value());
  }
}

TEST(NameFormat, OnlyPatternsWithThePlaceholder) {
  InjectorState st;
  EXPECT_EQ(st.SUBTITLE_NAME_FORMAT, "자막{n}");
  struct Case {
    const char* fmt;
    const char* after;
  };
  const Case cases[] = {{"", "자막{n}"},           {"Sub", "자막{n}"},   {"Sub {n}", "Sub {n}"},
                        {"{n}", "{n}"},             {"{ n }", "{n}"},     {"x{n}y{n}", "x{n}y{n}"},
                        {"{N}", "x{n}y{n}"}};
  for (const Case& c : cases) {
    set_subtitle_name_format(st, c.fmt);
    EXPECT_EQ(st.SUBTITLE_NAME_FORMAT, c.after) << c.fmt;
  }
}

TEST(StyleIds, ContinuePastTheHighestSurvivingId) {
  InjectorState st;
  st.style_id_base = 99;
  auto clean = parse_doc(project_doc("<asset-clip/>"));
  detail::reserve_style_ids(st, root_of(clean));
  EXPECT_EQ(st.style_id_base, 0);
  auto doc = parse_doc(project_doc(
      "<asset-clip><title lane='0'><text-style-def id='ts_sub_3'/></title>"
      "<title lane='-1'><text-style-def id='ts_sub_12'/></title>"
      "<title><text-style-def id='ts_sub_x'/><text-style-def id='ts_sub_'/><text-style-def id='ts_7'/>"
      "</title></asset-clip>"));
  detail::reserve_style_ids(st, root_of(doc));
  EXPECT_EQ(st.style_id_base, 12);
}

}  // namespace
}  // namespace quillomark::subtitle_injector
