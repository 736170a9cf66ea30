// The editor as built: its view tree, the header's shortcuts dot, the
// preview size, notices, onboarding, the window it enters and the
// shortcuts popover.
#include <gtest/gtest.h>

#include <sstream>

#include "SubtitleReviewEditor/ReviewEditorKeymap.hpp"
#include "editor_test_support.hpp"
#include "platform/grid_view.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

Json smallReview() {
  return reviewOf({segment(0.0, 1.5, "안녕하세요"), segment(1.5, 1.75, "네"), segment(2.0, 3.25, "")});
}

TEST(EditorViewTest, Dump) {
  EditorHarness h;
  h.open(smallReview());
  std::cout << h.editor->dump({.constraints = false});
}

}  // namespace
}  // namespace quillomark::review_tests
