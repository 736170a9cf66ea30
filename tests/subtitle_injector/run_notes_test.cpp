// The timeline injector's notes taken out of a tree: from every element,
// parsed or built, and nothing else.
#include "subtitle_injector/run_notes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "injector_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::attrs_of;
using test_support::parse_doc;
using test_support::root_of;

// Every element's attributes, one element a line.
std::string all_attrs(xmlNode* root) {
  // Lists the root first, then each descendant, so two trees compare line by line in document
  // order.
  std::string out = attrs_of(root) + "\n";
  for (const xmlNode* n : core::descendants(root)) out += attrs_of(n) + "\n";
  return out;
}

// The run notes sit on the root, resources, gap and first title. The namespaced attribute and the
// similarly named quillomark-title-cards are not notes, and PLAIN keeps them.
const char* const NOTED =
    "<fcpxml version='1.11' quillomark-title-card='1' xmlns:x='urn:x'>"
    "<resources quillomark-end-past-storyline='3600s'/>"
    "<library><event><project><sequence><spine>"
    "<gap offset='0s' quillomark-title-card='1' duration='3s'>"
    "<title lane='1' quillomark-title-card='1' offset='3600s' quillomark-end-past-storyline='3603s' duration='3s'/>"
    "<title lane='2' x:quillomark-title-card='1' quillomark-title-cards='1' duration='1s'/>"
    "</gap></spine></sequence></project></event></library></fcpxml>";

const char* const PLAIN =
    "<fcpxml version='1.11' xmlns:x='urn:x'>"
    "<resources/>"
    "<library><event><project><sequence><spine>"
    "<gap offset='0s' duration='3s'>"
    "<title lane='1' offset='3600s' duration='3s'/>"
    "<title lane='2' x:quillomark-title-card='1' quillomark-title-cards='1' duration='1s'/>"
    "</gap></spine></sequence></project></event></library></fcpxml>";

// Notes are removed from a parsed tree, from a tree copied into a document with no name
// dictionary, and from notes set after parsing. The last block shows removal limited to the
// subtree below one element.
TEST(RunNotes, TakenFromEveryElementAndNothingElse) {
  const std::string want = all_attrs(root_of(parse_doc(PLAIN)));
  {
    SCOPED_TRACE("parsed");
    const auto doc = parse_doc(NOTED);
    remove_run_notes(root_of(doc));
    EXPECT_EQ(all_attrs(root_of(doc)), want);
  }
  {
    SCOPED_TRACE("copied into a document that keeps no dictionary of names");
    const auto parsed = parse_doc(NOTED);
    core::XmlDocPtr built(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    // Confirms the copy's attribute names are not held in a dictionary, so removal must handle
    // names owned by the nodes themselves.
    ASSERT_EQ(built->dict, nullptr);
    xmlDocSetRootElement(built.get(), xmlDocCopyNode(root_of(parsed), built.get(), 1));
    remove_run_notes(xmlDocGetRootElement(built.get()));
    EXPECT_EQ(all_attrs(xmlDocGetRootElement(built.get())), want);
  }
  {
    SCOPED_TRACE("set after parsing a document that held none");
    const auto doc = parse_doc(PLAIN);
    xmlNode* title = core::first_descendant(root_of(doc), "title");
    core::set_attr(title, TITLE_CARD_NOTE, "1");
    core::set_attr(core::parent_element(title), TITLE_END_NOTE, "3s");
    remove_run_notes(root_of(doc));
    EXPECT_EQ(all_attrs(root_of(doc)), want);
  }
  {
    SCOPED_TRACE("below an element only");
    const auto doc = parse_doc(NOTED);
    remove_run_notes(core::first_descendant(root_of(doc), "gap"));
    const std::string left = all_attrs(root_of(doc));
    // Notes above the gap remain on the root and resources, while the title's end note under the
    // gap is gone.
    EXPECT_NE(left.find("version=1.11 quillomark-title-card=1"), std::string::npos) << left;
    EXPECT_NE(left.find("quillomark-end-past-storyline=3600s"), std::string::npos) << left;
    EXPECT_EQ(left.find("3603s"), std::string::npos) << left;
  }
}

}  // namespace
}  // namespace quillomark::subtitle_injector
