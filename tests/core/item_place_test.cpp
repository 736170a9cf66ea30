#include "core/item_place.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/xml.hpp"

namespace {

namespace core = quillomark::core;

// A project from tcStart 1 h: a clip with a lower third and a connected
// clip carrying a title of its own, a compound clip container holding a
// title inside what it wraps, a storyline item whose time cannot be read;
// a compound and a multicam clip in the resources; an event's clip beside
// the project.
const char* const PLACES = R"(<fcpxml><resources>
<media id="r5" name="Intro"><sequence><spine><asset-clip name="inner" offset="0s" duration="5s">
  <title name="in compound" lane="1" offset="0s" duration="1s"/></asset-clip></spine></sequence></media>
<media id="r6" name="Panel"><multicam><mc-angle><asset-clip name="cam" offset="0s" duration="9s">
  <title name="on angle" lane="1" offset="0s" duration="1s"/></asset-clip></mc-angle></multicam></media>
<media id="r7"><sequence><spine><title name="nameless media" offset="0s" duration="1s"/></spine></sequence></media>
</resources><library><event><asset-clip name="beside"/><project name="p">
<sequence tcStart="3600s"><spine>
  <asset-clip name="intro" offset="3600s" start="5s" duration="10s">
    <title name="lower third" lane="1" offset="6s" duration="2s"/>
    <asset-clip name="b-roll" lane="2" offset="7s" start="0s" duration="2s">
      <title name="on b-roll" lane="1" offset="1s" duration="1s"/></asset-clip>
  </asset-clip>
  <clip name="interview" offset="3610s" start="30s" duration="10s"><video offset="0s" start="0s" duration="100s">
    <title name="deep" lane="1" offset="31s" duration="1s"/></video></clip>
  <gap name="odd" offset="1/0s" duration="2s"><title name="on odd" lane="1" offset="0s" duration="1s"/></gap>
</spine></sequence></project></event></library></fcpxml>)";

TEST(ItemPlace, SaysWhereAnItemStandsAsTheLinesNameIt) {
  const core::XmlDocPtr doc = core::parse_xml_memory(PLACES);
  const auto named = [&](const std::string& name) -> const xmlNode* {
    for (const xmlNode* n : core::descendants(core::root_element(doc.get())))
      if (core::get_attr(n, "name") == name) return n;
    return nullptr;
  };
  struct Row {
    const char* item;
    std::string want;
  } rows[] = {
      {"intro", "'intro', 타임라인 0.000s~10.000s"},
      {"lower third", "'lower third', 타임라인 1.000s~3.000s"},
      {"on b-roll", "'on b-roll', 클립 'intro' 안, 타임라인 0.000s~10.000s"},
      {"deep", "'deep', 복합 클립 'interview' 안, 타임라인 10.000s~20.000s"},
      // A time that cannot be read leaves the stretch out.
      {"odd", "'odd'"},
      {"on odd", "'on odd'"},
      {"in compound", "'in compound', 리소스의 복합 클립 'Intro' 안"},
      {"on angle", "'on angle', 리소스의 멀티캠 클립 'Panel' 안"},
      {"nameless media", "'nameless media', 리소스의 복합 클립 안"},
      {"beside", "'beside', 프로젝트 타임라인 밖"},
  };
  for (const Row& r : rows) {
    const xmlNode* item = named(r.item);
    ASSERT_NE(item, nullptr) << r.item;
    EXPECT_EQ(core::item_named_with_place(item), r.want) << r.item;
  }
  EXPECT_EQ(core::item_place(named("lower third"), "원본 타임라인"), "원본 타임라인 1.000s~3.000s");
  EXPECT_EQ(core::item_named_with_place(named("lower third"), std::string("원본 타임라인 9.000s~11.000s")),
            "'lower third', 원본 타임라인 9.000s~11.000s");
}

}  // namespace
