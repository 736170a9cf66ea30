/*
 * Tests how references left dangling by removed elements are repaired in an FCPXML-like tree. The
 * helper edited drives the whole flow. It parses the text and copies the definitions of each
 * element marked gone into one DefinitionCopies map. It then removes those elements and calls
 * resolve_dangling_refs with a DanglingRefRepair, whose two callbacks choose the restored id and
 * decide which element stands in for a removed holder. The table test compares the serialized
 * result with the expected text, and the other two tests check that many references share one copy
 * and which duplicate id is kept.
 */
#include "core/id_refs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testkit.hpp"

namespace {

namespace core = quillomark::core;

using quillomark::testkit::FCPXML_HEADER;

// An edit as the tools make one: the elements marked gone="1" leave the
// document (with the blank text after them) once their definitions are
// copied. The references below the elements marked piece="1" are resolved
// first, a copy there getting the id + "_p"; elsewhere a definition comes
// back under its own id. A tracking shape goes back to an element whose
// was="<name>" names the element that held it.
std::string edited(const std::string& before) {
  core::XmlDocPtr doc = core::parse_xml_memory(before, "test.xml");
  xmlNode* root = core::root_element(doc.get());
  core::DefinitionCopies defs;
  std::map<const xmlNode*, std::string> names;
  std::vector<xmlNode*> pieces, gone;
  // One pass collects pieces, copies definitions and records names, and removal waits for the next
  // loop so the walk over descendants sees an unchanged tree. Copies must be taken here, before
  // their holders leave the document.
  for (xmlNode* n : core::descendants(root)) {
    if (core::get_attr(n, "piece")) pieces.push_back(n);
    if (core::get_attr(n, "gone")) {
      core::copy_definitions(n, defs);
      gone.push_back(n);
    }
    // Names of gone elements are recorded too, so stands_for can still match a removed owner
    // later; the pointer is only used as a map key there and is never dereferenced.
    if (auto name = core::get_attr(n, "name")) names[n] = *name;
  }
  for (xmlNode* n : gone) {
    // Clearing the tail first makes the blank text after a removed element leave with it, which is
    // why the expected output has no empty line where the element stood.
    core::set_element_tail(n, std::nullopt);
    core::remove_node(n);
  }
  core::DanglingRefRepair repair;
  // Walks from the reference's holder up through element ancestors and stops at the document node,
  // which is not an element. Any ancestor with piece gives the suffixed id: ts1 under clip
  // piece="1" becomes ts1_p, while the title outside keeps ts1.
  repair.make_id = [&](const xmlNode* holder, const std::string& id) {
    for (const xmlNode* x = holder; x && x->type == XML_ELEMENT_NODE; x = x->parent)
      if (core::get_attr(x, "piece")) return id + "_p";
    return id;
  };
  // A candidate stands for the owner only when its was attribute equals the owner's recorded name.
  // In the fifth case, asset-clip was="talk" matches the removed asset-clip name="talk". An owner
  // with no name never matches.
  repair.stands_for = [&](const xmlNode* candidate, const xmlNode* owner) {
    const auto was = core::get_attr(candidate, "was");
    const auto it = names.find(owner);
    return was && it != names.end() && *was == it->second;
  };
  core::resolve_dangling_refs(root, pieces, defs, repair);
  const std::string text = core::serialize_fcpxml(doc.get());
  // The serializer's text begins with the header, so cutting that many characters leaves only the
  // elements the cases spell out.
  return text.substr(FCPXML_HEADER.size());
}

// One table row: what names the rule and is printed on failure, before is the marked-up input, and
// after is the expected output without the header.
struct Case {
  const char* what;
  std::string before;
  std::string after;
};

TEST(DanglingRefs, DefinitionsComeBackWhereTheReferencesAre) {
  const Case cases[] = {
      {"a style comes back once, under its id, into the first item using it; the others use it there",
       R"(<fcpxml>
  <clip>
    <title gone="1">
      <text>
        <text-style ref="ts1">a</text-style>
      </text>
      <text-style-def id="ts1">
        <text-style font="F"/>
      </text-style-def>
    </title>
    <caption>
      <text>
        <text-style ref="ts1">b</text-style>
      </text>
    </caption>
    <caption>
      <text>
        <text-style ref="ts1">c</text-style>
      </text>
    </caption>
  </clip>
</fcpxml>
)",
       R"(<fcpxml>
  <clip>
    <caption>
      <text>
        <text-style ref="ts1">b</text-style>
      </text>
      <text-style-def id="ts1">
        <text-style font="F"/>
      </text-style-def>
    </caption>
    <caption>
      <text>
        <text-style ref="ts1">c</text-style>
      </text>
    </caption>
  </clip>
</fcpxml>
)"},
      {"a copy at another depth has its lines moved to its place; in a piece each holder gets its own, as it was",
       R"(<fcpxml>
  <spine>
    <clip>
      <caption gone="1">
        <text-style-def id="ts1">
          <text-style font="F"/>
        </text-style-def>
      </caption>
      <clip piece="1">
        <title>
          <text><text-style ref="ts1">in a piece</text-style></text>
          <text-style-def id="own"><text-style/></text-style-def>
        </title>
      </clip>
    </clip>
  </spine>
  <title>
    <param name="p"/>
    <text>
      <text-style ref="ts1">outside</text-style>
    </text>
  </title>
</fcpxml>
)",
       R"(<fcpxml>
  <spine>
    <clip>
      <clip piece="1">
        <title>
          <text><text-style ref="ts1_p">in a piece</text-style></text>
          <text-style-def id="own"><text-style/></text-style-def>
          <text-style-def id="ts1_p">
          <text-style font="F"/>
        </text-style-def>
        </title>
      </clip>
    </clip>
  </spine>
  <title>
    <param name="p"/>
    <text>
      <text-style ref="ts1">outside</text-style>
    </text>
    <text-style-def id="ts1">
      <text-style font="F"/>
    </text-style-def>
  </title>
</fcpxml>
)"},
      {"styles that name each other come back together, each once",
       R"(<fcpxml>
  <title gone="1">
    <text-style-def id="a">
      <text-style ref="b"/>
    </text-style-def>
    <text-style-def id="b">
      <text-style ref="a"/>
    </text-style-def>
  </title>
  <caption>
    <text>
      <text-style ref="a">x</text-style>
    </text>
  </caption>
</fcpxml>
)",
       R"(<fcpxml>
  <caption>
    <text>
      <text-style ref="a">x</text-style>
    </text>
    <text-style-def id="a">
      <text-style ref="b"/>
    </text-style-def>
    <text-style-def id="b">
      <text-style ref="a"/>
    </text-style-def>
  </caption>
</fcpxml>
)"},
      {"a tracked shape comes back in an object tracker made in its place, or in the one there is",
       R"(<fcpxml>
  <title gone="1">
    <object-tracker>
      <tracking-shape id="s1" name="face"/>
      <tracking-shape id="s2" name="hand"/>
    </object-tracker>
  </title>
  <asset-clip>
    <conform-rate scaleEnabled="0"/>
    <adjust-transform tracking="s1"/>
  </asset-clip>
  <title>
    <text>
      <text-style>t</text-style>
    </text>
    <object-tracker>
      <tracking-shape id="s0"/>
    </object-tracker>
    <filter-video-mask>
      <mask-shape tracking="s2"/>
    </filter-video-mask>
  </title>
</fcpxml>
)",
       R"(<fcpxml>
  <asset-clip>
    <conform-rate scaleEnabled="0"/>
    <object-tracker>
      <tracking-shape id="s1" name="face"/>
    </object-tracker>
    <adjust-transform tracking="s1"/>
  </asset-clip>
  <title>
    <text>
      <text-style>t</text-style>
    </text>
    <object-tracker>
      <tracking-shape id="s0"/>
      <tracking-shape id="s2" name="hand"/>
    </object-tracker>
    <filter-video-mask>
      <mask-shape tracking="s2"/>
    </filter-video-mask>
  </title>
</fcpxml>
)"},
      {"a shape goes back to the element standing where its holder stood; no layout where it has none",
       R"(<fcpxml>
  <spine>
    <asset-clip name="talk" gone="1">
      <object-tracker>
        <tracking-shape id="s1"/>
      </object-tracker>
    </asset-clip>
    <asset-clip piece="1" was="talk"><adjust-transform tracking="s1"/><title><adjust-transform tracking="s1"/></title></asset-clip>
  </spine>
</fcpxml>
)",
       R"(<fcpxml>
  <spine>
    <asset-clip piece="1" was="talk"><object-tracker><tracking-shape id="s1_p"/></object-tracker><adjust-transform tracking="s1_p"/><title><adjust-transform tracking="s1_p"/></title></asset-clip>
  </spine>
</fcpxml>
)"},
      {"references that resolve, or name nothing that went, stay as they are",
       R"(<fcpxml>
  <title gone="1">
    <text-style-def id="ts1">
      <text-style/>
    </text-style-def>
  </title>
  <caption>
    <text>
      <text-style ref="kept">x</text-style>
      <text-style ref="never">y</text-style>
    </text>
    <text-style-def id="kept">
      <text-style/>
    </text-style-def>
  </caption>
  <asset-clip>
    <adjust-transform tracking="ts1"/>
  </asset-clip>
</fcpxml>
)",
       R"(<fcpxml>
  <caption>
    <text>
      <text-style ref="kept">x</text-style>
      <text-style ref="never">y</text-style>
    </text>
    <text-style-def id="kept">
      <text-style/>
    </text-style-def>
  </caption>
  <asset-clip>
    <adjust-transform tracking="ts1"/>
  </asset-clip>
</fcpxml>
)"},
  };
  // Each case is parsed afresh by edited, so nothing carries over from one case to the next.
  for (const Case& c : cases) EXPECT_EQ(edited(c.before), c.after) << c.what;
}

// Many references to one definition that went bring back one copy: the
// document grows by that copy, however many items use it.
TEST(DanglingRefs, ManyReferencesBringBackOneCopy) {
  // One definition with a 10000-character font and 2000 references to it. If each reference
  // brought back its own copy, the output would grow by about 20 MB instead of one copy.
  std::string doc = "<fcpxml><title gone=\"1\"><text-style-def id=\"big\"><text-style font=\"" +
                    std::string(10000, 'F') + "\"/></text-style-def></title>";
  for (int i = 0; i < 2000; ++i) doc += "<caption><text><text-style ref=\"big\">x</text-style></text></caption>";
  doc += "</fcpxml>";
  const std::string after = edited(doc);
  // The first and last positions are equal only when there is at most one definition, and the next
  // line rules out none.
  EXPECT_EQ(after.find("<text-style-def"), after.rfind("<text-style-def"));
  EXPECT_NE(after.find("<text-style-def id=\"big\">"), std::string::npos);
}

// Duplicate ids keep the first definition met in document order, so s is the tracking-shape and t
// is the one named first. An empty id is dropped, so four distinct id values give only two
// entries.
TEST(DanglingRefs, CopiesKeepTheFirstOfEachIdAndWhoHeldIt) {
  core::XmlDocPtr doc = core::parse_xml_memory(
      R"(<fcpxml><clip><object-tracker><tracking-shape id="s" name="one"/></object-tracker>)"
      R"(<text-style-def id="s"/><text-style-def id="t" name="first"/><text-style-def id="t"/><text-style-def id=""/>)"
      R"(</clip></fcpxml>)",
      "test.xml");
  xmlNode* clip = core::first_child_element(core::root_element(doc.get()));
  core::DefinitionCopies defs;
  core::copy_definitions(clip, defs);
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(core::node_name(defs.at("s").copy.get()), "tracking-shape");
  // The owner recorded is the element handed to copy_definitions, not the definition's direct
  // parent, which for s is the object-tracker.
  EXPECT_EQ(defs.at("s").owner, clip);
  EXPECT_EQ(core::get_attr(defs.at("t").copy.get(), "name"), "first");
  // The object-tracker wrapping a shape carries no reference attribute of its own.
  EXPECT_EQ(core::definition_ref_attr(core::first_descendant(clip, "object-tracker")), std::nullopt);
}

}  // namespace
