// The two questions the subtitle injection asks of what a gap holds, side
// by side: where they differ is deliberate, and a change to one list shows
// here against the other. (The timeline injector's own question, whether
// a gap is a storyline item, is tested with its media lookups.)
#include "subtitle_injector/gap_contents.hpp"

#include <gtest/gtest.h>

#include "injector_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

using test_support::parse_doc;
using test_support::root_of;

TEST(GapContents, EachQuestionCountsItsOwnItems) {
  struct Case {
    const char* item;  // the one thing connected to the gap
    bool subtitles;    // is_subtitle_carrying_gap
    bool may_show;     // may_show_picture_on_gap, of the item
  };
  const Case cases[] = {
      {"<asset-clip lane='1'/>", true, true},
      {"<mc-clip lane='1'/>", true, true},
      {"<clip lane='1'/>", true, true},
      {"<video lane='1'/>", true, true},
      {"<audio lane='-1'/>", true, true},
      // A picture for the card rule, but no subtitles.
      {"<sync-clip lane='1'/>", false, true},
      {"<live-drawing lane='1'/>", false, true},
      // Refused on a storyline, yet a picture wherever it stands.
      {"<ref-clip lane='1'/>", false, true},
      // What a card is, or what shows nothing.
      {"<title lane='1'/>", false, false},
      {"<caption lane='1'/>", false, false},
      {"<marker start='0s'/>", false, false},
      {"<spine lane='1'/>", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto doc = parse_doc(std::string("<gap>") + c.item + "</gap>");
    const xmlNode* gap = root_of(doc);
    EXPECT_EQ(is_subtitle_carrying_gap(gap), c.subtitles);
    EXPECT_EQ(may_show_picture_on_gap(core::first_child_element(gap)), c.may_show);
    // Only a gap is asked about what it holds.
    auto clip = parse_doc(std::string("<asset-clip>") + c.item + "</asset-clip>");
    EXPECT_FALSE(is_subtitle_carrying_gap(root_of(clip)));
  }
  auto empty = parse_doc("<gap>text<!-- a comment --></gap>");
  EXPECT_FALSE(is_subtitle_carrying_gap(root_of(empty)));
}

}  // namespace
}  // namespace quillomark::subtitle_injector
