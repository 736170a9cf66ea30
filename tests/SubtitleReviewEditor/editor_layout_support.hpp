#pragma once
// An editor shown as the panel shows it: pinned to the four edges of a
// window's content view, laid out by the layout engine with the fonts the
// pictures are drawn with.
#include <vector>

#include "editor_test_support.hpp"
#include "platform/bundle.hpp"
#include "platform/layout_engine.hpp"
#include "render/text_system.hpp"

namespace quillomark::review_tests {

struct ShownEditor {
  EditorHarness h;
  render::TextSystem text;

  // Opens the review and puts the editor into a window; `onboarded` false
  // lets the onboarding overlay appear. The editor reads its texts from
  // `bundle`: empty, a text shows its default, or its key where it has none.
  explicit ShownEditor(const Json& review, bool onboarded = true, platform::Bundle bundle = {});
  // Sizes the window and lays out everything in it.
  void layOut(platform::Size size);
  // Cycles the preview size until it is `ratio` (one of PREVIEW_RATIOS).
  void setRatio(double ratio);
  // The views not hidden, themselves or by a view above.
  std::vector<platform::View*> shownViews() const;
};

}  // namespace quillomark::review_tests
