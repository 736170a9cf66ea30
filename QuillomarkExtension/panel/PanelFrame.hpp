#pragma once
// The panel's fixed frame: the header (with the restore button, enabled
// while a backup exists), the card container the cards are built in, the
// empty strip at the bottom, and two empty guides that ask the window for
// the panel's size and follow the window's size afterwards.
#include <memory>

#include "platform/controls.hpp"
#include "platform/geometry.hpp"
#include "platform/layout_constraint.hpp"
#include "platform/view.hpp"

namespace quillomark::extension {

class PanelFrame {
 public:
  const std::shared_ptr<platform::View>& header() const { return header_; }
  const std::shared_ptr<platform::View>& cardContainer() const { return cardContainer_; }
  const std::shared_ptr<platform::View>& debugBar() const { return debugBar_; }
  std::shared_ptr<platform::Button> restoreButton() const { return restoreButton_.lock(); }
  void setRestoreButton(const std::shared_ptr<platform::Button>& button) { restoreButton_ = button; }

  // Two empty guides in `root` asking for at least `wanted`.
  void installSizeGuides(platform::View& root, platform::Size wanted);
  // The guides take the window's content size; true when one moved by a
  // point or more.
  bool followContentSize(platform::Size content);
  // True the first time only: from then on the window's resizes are
  // followed.
  bool beginFollowingWindow();
  const platform::ConstraintRef& heightGuide() const { return heightGuideConstraint_; }
  const platform::ConstraintRef& widthGuide() const { return widthGuideConstraint_; }

 private:
  const std::shared_ptr<platform::View> header_ = std::make_shared<platform::View>();
  const std::shared_ptr<platform::View> cardContainer_ = std::make_shared<platform::View>();
  const std::shared_ptr<platform::View> debugBar_ = std::make_shared<platform::View>();
  std::weak_ptr<platform::Button> restoreButton_;
  std::shared_ptr<platform::View> heightGuideView_;
  std::shared_ptr<platform::View> widthGuideView_;
  platform::ConstraintRef heightGuideConstraint_;
  platform::ConstraintRef widthGuideConstraint_;
  bool followsWindow_ = false;
};

}  // namespace quillomark::extension
