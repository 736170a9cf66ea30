// Taking the look of the first title already in the project.
#include <gtest/gtest.h>

#include "injector_test_support.hpp"
#include "subtitle_injector/inherited_style.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::node_xml;
using test_support::parse_doc;
using test_support::root_of;

// Puts the spine markup straight into the spine, so titles can stand there or inside clips.
std::string style_doc_with(const std::string& resources, const std::string& spine) {
  return "<fcpxml><resources>" + resources + "</resources><library><event><project><sequence><spine>" + spine +
         "</spine></sequence></project></event></library></fcpxml>";
}

// A title with three params of its own, a fourth param nested in its text-style, and a
// text-style-def ts3, referencing effect r4.
const std::string STYLED_TITLE =
    "<title name='old' ref='r4' lane='1'>"
    "<param name='Position' value='0 -400'/><param name='Alignment' value='1'/><param name='Size' value='3'/>"
    "<text><text-style ref='ts3'>hello<param name='inner'/></text-style></text>"
    "<text-style-def id='ts3'><text-style font='Arial' fontSize='60' strokeColor='0 0 0 1' strokeWidth='-2'/>"
    "</text-style-def></title>";

// A title placed directly in the spine comes first in the document, yet the record is taken from
// the first title inside an asset-clip, named old; the later title in the same clip adds nothing.
TEST(InheritedStyle, FullRecordFromTheFirstClipTitle) {
  auto doc = parse_doc(style_doc_with("<effect id='r4' name='Basic' uid='.../Basic.moti' src='file:///x'/>",
                                "<title name='spine-first' ref='r4'><param name='x'/></title>"
                                "<asset-clip>" + STYLED_TITLE + "<title name='second'><param name='y'/></title></asset-clip>"));
  auto rec = extract_inherited_style(root_of(doc));
  ASSERT_TRUE(rec);
  // The attribute map holds exactly the inner text-style's attributes from the chosen title's def.
  ASSERT_TRUE(rec->text_style_attrs);
  EXPECT_EQ(*rec->text_style_attrs, (StyleMap{{"font", "Arial"}, {"fontSize", "60"}, {"strokeColor", "0 0 0 1"},
                                              {"strokeWidth", "-2"}}));
  ASSERT_TRUE(rec->text_style_def_node);
  EXPECT_EQ(core::get_attr(rec->text_style_def_node.get(), "id"), "ts3");
  // A null parent shows the def was copied out of the document rather than pointed at in it.
  EXPECT_EQ(rec->text_style_def_node->parent, nullptr);
  ASSERT_EQ(rec->title_params.size(), 3u);  // the param inside the text is not taken
  EXPECT_EQ(core::get_attr(rec->title_params[0].get(), "name"), "Position");
  EXPECT_EQ(core::get_attr(rec->title_params[2].get(), "name"), "Size");
  ASSERT_TRUE(rec->effect_info);
  EXPECT_EQ(rec->effect_info->name, "Basic");
  EXPECT_EQ(rec->effect_info->uid, ".../Basic.moti");
  EXPECT_EQ(rec->effect_info->src, "file:///x");
}

// The record must own its nodes: it is read after the title is changed and removed, and again
// after the whole document is freed.
TEST(InheritedStyle, CopiesOutliveTheSource) {
  std::string def_markup, param_markup;
  std::optional<InheritedStyle> rec;
  {
    auto doc = parse_doc(style_doc_with("", "<asset-clip>" + STYLED_TITLE + "</asset-clip>"));
    xmlNode* title = core::first_descendant(root_of(doc), "title");
    def_markup = node_xml(core::first_child_element(title, "text-style-def"));
    param_markup = node_xml(core::first_child_element(title, "param"));
    rec = extract_inherited_style(root_of(doc));
    ASSERT_TRUE(rec);
    // Changing and then deleting the source title changes nothing in the record.
    core::set_attr(core::first_descendant(title, "text-style"), "font", "Changed");
    core::remove_node(title);
    // Read while the document still exists but without the title, the def still prints as it did
    // before the font change.
    EXPECT_EQ(node_xml(rec->text_style_def_node.get()), def_markup);
  }  // the whole source document is gone now
  EXPECT_EQ(node_xml(rec->text_style_def_node.get()), def_markup);
  EXPECT_EQ(node_xml(rec->title_params[0].get()), param_markup);
}

TEST(InheritedStyle, WhichTitleAndWhichParts) {
  struct Case {
    const char* name;
    std::string resources;
    std::string spine;
    bool present;
    bool attrs, def, effect;
    std::size_t params;
  };
  // A title yielding no attribute map, def, effect or params gives no record at all, as the bare
  // title shows; a title standing in the spine is found when no asset-clip holds one.
  const Case cases[] = {
      {"no title", "", "<asset-clip/>", false, false, false, false, 0},
      {"bare title", "", "<asset-clip><title ref=''/></asset-clip>", false, false, false, false, 0},
      {"spine title", "", "<title><param name='a'/></title><asset-clip/>", true, false, false, false, 1},
      {"text-style without attributes", "",
       "<asset-clip><title><text-style-def id='t'><text-style/></text-style-def></title></asset-clip>", true, false,
       true, false, 0},
      {"effect missing", "", "<asset-clip><title ref='r9'><param name='a'/></title></asset-clip>", true, false,
       false, false, 1},
      {"effect without uid", "<effect id='r9' uid=''/>",
       "<asset-clip><title ref='r9'><param name='a'/></title></asset-clip>", true, false, false, false, 1},
      {"effect only", "<effect id='r9' uid='u'/>", "<asset-clip><title ref='r9'/></asset-clip>", true, false, false,
       true, 0},
      // A title on an mc-clip below no asset-clip is found by neither search.
      {"mc-clip title", "", "<mc-clip><title><param name='a'/></title></mc-clip>", false, false, false, false, 0},
      // A title nested deep below an asset-clip is found by the first search.
      {"nested title", "", "<asset-clip><spine><gap><title><param name='a'/></title></gap></spine></asset-clip>",
       true, false, false, false, 1},
  };
  // A text-style without attributes yields no attribute map yet keeps the def; a ref to a missing
  // effect, or to one with an empty uid, yields no effect info.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse_doc(style_doc_with(c.resources, c.spine));
    auto rec = extract_inherited_style(root_of(doc));
    ASSERT_EQ(rec.has_value(), c.present);
    // When no record is expected the remaining checks do not apply, so the loop moves on.
    if (!rec) continue;
    EXPECT_EQ(rec->text_style_attrs.has_value(), c.attrs);
    EXPECT_EQ(rec->text_style_def_node != nullptr, c.def);
    EXPECT_EQ(rec->effect_info.has_value(), c.effect);
    EXPECT_EQ(rec->title_params.size(), c.params);
  }
}

// A missing name reads as an empty string and a missing src as nullopt; the record follows the
// title's ref to r2 rather than taking another effect.
TEST(InheritedStyle, EffectInfoFields) {
  auto doc = parse_doc(style_doc_with("<effect id='r2' uid='u2'/><effect id='r3' name='N' uid='u3' src=''/>",
                                "<asset-clip><title ref='r2'/></asset-clip>"));
  auto rec = extract_inherited_style(root_of(doc));
  ASSERT_TRUE(rec && rec->effect_info);
  EXPECT_EQ(rec->effect_info->name, "");
  EXPECT_EQ(rec->effect_info->uid, "u2");
  EXPECT_EQ(rec->effect_info->src, std::nullopt);
  // A second document, whose title references r3, shows that an empty src is read as nullopt too.
  auto doc3 = parse_doc(style_doc_with("<effect id='r3' name='N' uid='u3' src=''/>", "<asset-clip><title ref='r3'/></asset-clip>"));
  auto rec3 = extract_inherited_style(root_of(doc3));
  ASSERT_TRUE(rec3 && rec3->effect_info);
  EXPECT_EQ(rec3->effect_info->src, std::nullopt);  // an empty src is no src
}

}  // namespace
}  // namespace quillomark::subtitle_injector
