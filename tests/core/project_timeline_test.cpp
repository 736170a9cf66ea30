/*
 * Checks that project_sequence and project_spine take the sequence and spine under the document's
 * project rather than the first in document order. Each case parses its XML from memory, takes the
 * root element and searches from there. Found nodes are identified by their `id` and `name`
 * attributes. The cases cover a compound clip's sequence sitting ahead of the project, two
 * projects, no project, a project with no sequence, a sequence with no spine, no sequence at all,
 * and a root that is itself the project or the sequence.
 */
#include "core/project_timeline.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/xml.hpp"

namespace {

namespace core = quillomark::core;

// The sequence and spine found are told apart by their `id`/`name` marks.
TEST(ProjectTimeline, TheProjectsStorylineNotTheFirstInTheDocument) {
  // Expected results are given as attribute values, and nullptr means nothing should be found, so
  // a single table covers both found and absent nodes.
  struct Case {
    const char* name;
    std::string xml;
    const char* sequence;  // the found sequence's id, nullptr for none
    const char* spine;     // the found spine's name, nullptr for none
  };
  const std::string compound = "<media id='m'><sequence id='inner'><spine name='inner-spine'/></sequence></media>";
  // The compound clip is reused in several cases: when there is no usable project, its inner
  // sequence is the one expected.
  const Case cases[] = {
      {"compound ahead of the project",
       "<fcpxml><resources>" + compound +
           "</resources><library><event><project><sequence id='outer'><spine name='outer-spine'/></sequence>"
           "</project></event></library></fcpxml>",
       "outer", "outer-spine"},
      {"the first project of two",
       "<fcpxml><project><sequence id='one'><spine name='s1'/></sequence></project>"
       "<project><sequence id='two'><spine name='s2'/></sequence></project></fcpxml>",
       "one", "s1"},
      {"no project: the first sequence", "<fcpxml><resources>" + compound + "</resources></fcpxml>", "inner",
       "inner-spine"},
      {"a project without a sequence", "<fcpxml><resources>" + compound + "</resources><project/></fcpxml>", "inner",
       "inner-spine"},
      {"a sequence without a spine", "<fcpxml><project><sequence id='bare'/></project></fcpxml>", "bare", nullptr},
      {"no sequence at all", "<fcpxml><resources/></fcpxml>", nullptr, nullptr},
      {"the root is the project", "<project><sequence id='own'><spine name='own-spine'/></sequence></project>", "own",
       "own-spine"},
      {"the root is the sequence", "<sequence id='self'><spine name='self-spine'/></sequence>", "self", "self-spine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = core::parse_xml_memory(c.xml);
    // Both searches start from this root element, so a root that is itself a project or sequence
    // must be matched by the search.
    const xmlNode* root = core::root_element(doc.get());
    const xmlNode* sequence = core::project_sequence(root);
    const xmlNode* spine = core::project_spine(root);
    if (c.sequence) {
      ASSERT_NE(sequence, nullptr);
      EXPECT_EQ(core::get_attr(sequence, "id"), c.sequence);
    } else {
      EXPECT_EQ(sequence, nullptr);
    }
    if (c.spine) {
      ASSERT_NE(spine, nullptr);
      EXPECT_EQ(core::get_attr(spine, "name"), c.spine);
    } else {
      EXPECT_EQ(spine, nullptr);
    }
  }
  // A null root yields no sequence.
  EXPECT_EQ(core::project_sequence(nullptr), nullptr);
}

}  // namespace
