#pragma once
// The editor's views found the way a user finds them: in the view tree, by
// what they do (the action a control sends), by the identifier a field
// carries, by their class and by where they stand next to another view
// (the notice right of the shortcuts button, the count left of Cancel).
// Nothing here reaches the editor's private members. A view that cannot
// be found is a test failure (an exception), except the onboarding card,
// which is absent until the editor shows it.
//
//   views(e).noticeLabel()->stringValue
//   views(e).slider()->setDoubleValue(30);
#include <memory>
#include <string_view>

#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/click_gesture.hpp"
#include "platform/controls.hpp"
#include "platform/layout_constraint.hpp"
#include "platform/scroll_view.hpp"
#include "platform/text_editing.hpp"

namespace quillomark::review_tests {

class EditorViews {
 public:
  explicit EditorViews(extension::SubtitleReviewEditorView& editor) : editor_(editor) {}

  // The header.
  std::shared_ptr<platform::Button> keymapHeaderButton() const;
  std::shared_ptr<platform::View> keymapAttentionDot() const;
  std::shared_ptr<platform::TextField> noticeLabel() const;
  std::shared_ptr<platform::Button> stripPeriodsCheck() const;
  std::shared_ptr<platform::TextField> countLabel() const;
  // The preview and the transport.
  std::shared_ptr<platform::GestureView> playerContainer() const;
  std::shared_ptr<platform::TextField> overlayLabel() const;
  std::shared_ptr<platform::ProgressIndicator> loadingSpinner() const;
  std::shared_ptr<platform::View> transportBar() const;
  std::shared_ptr<platform::TextField> timeLabel() const;
  std::shared_ptr<platform::TextField> rateLabel() const;
  std::shared_ptr<platform::Slider> slider() const;
  std::shared_ptr<platform::Button> muteButton() const;
  // The preview's height as a share of the editor's (the active
  // constraint that ties the two), or nullptr when none does.
  platform::ConstraintRef previewHeight() const;
  // Search and replace.
  std::shared_ptr<platform::View> searchBar() const;
  std::shared_ptr<platform::EditableTextField> searchField() const;
  std::shared_ptr<platform::EditableTextField> replaceField() const;
  std::shared_ptr<platform::TextField> matchLabel() const;
  // The bar's own height (0 while folded away).
  platform::ConstraintRef searchBarHeight() const;
  // The table, its pill, the size badge and the onboarding card.
  std::shared_ptr<platform::ScrollView> scrollView() const;
  std::shared_ptr<platform::Button> followPill() const;
  std::shared_ptr<platform::TextField> sizeBadge() const;
  // nullptr while no onboarding card is shown.
  std::shared_ptr<platform::View> onboardingOverlay() const;
  std::shared_ptr<platform::Button> onboardingDontShowCheck() const;

 private:
  extension::SubtitleReviewEditorView& editor_;
};

inline EditorViews views(extension::SubtitleReviewEditorView& e) { return EditorViews(e); }
inline EditorViews views(const extension::SubtitleReviewEditorView& e) {
  return EditorViews(const_cast<extension::SubtitleReviewEditorView&>(e));
}
inline EditorViews views(extension::SubtitleReviewEditorView* e) { return views(*e); }
inline EditorViews views(const std::shared_ptr<extension::SubtitleReviewEditorView>& e) { return views(*e); }

// The first control below `root` (itself included) that sends `action`,
// or nullptr.
platform::Control* controlWithAction(platform::View& root, std::string_view action);

}  // namespace quillomark::review_tests
