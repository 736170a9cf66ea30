#pragma once
// The drop bar: a strip along the bottom of the panel through which
// timelines travel without the launcher. A timeline dragged in from the
// editor is written to the App Group file "drop_source.fcpxml" and the
// helper is asked to take it ("dropFlowRequest"); a result the helper
// announces ("dropResultReady", "drop_result.fcpxml") is offered for
// dragging back into the editor, and once the editor takes it the bar says
// so ("dropOutAccepted") and deletes the file. While the helper is busy
// with other work an arriving result waits and is offered when it is idle.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.hpp"
#include "platform/dragging.hpp"
#include "platform/platform.hpp"
#include "platform/view.hpp"

namespace quillomark::extension {

// The editor's pasteboard type for timelines, in and out.
inline constexpr std::string_view FCPXML_PASTEBOARD_TYPE = "com.apple.finalcutpro.xml";

class DropIntakeBar : public platform::View, public platform::DraggingDestination, public platform::DraggingSource {
 public:
  // Sets the fixed appearance, registers for the editor's type, observes
  // "dropResultReady" and shows the resting look.
  static std::shared_ptr<DropIntakeBar> create(const platform::Platform& platform, platform::Rect frame = {});
  ~DropIntakeBar() override;
  std::string className() const override { return "DropIntakeBar"; }

  // The result on offer (held exactly while one is offered), whether the
  // helper is busy, whether a result waits for it, and the bar's label.
  const std::optional<std::string>& resultData() const { return resultData_; }
  bool helperBusy() const { return helperBusy_; }
  bool dragOutPending() const { return dragOutPending_; }
  const platform::TextField& label() const { return *label_; }

  // The view controller tells the bar for every published state.
  void setHelperBusy(bool busy);
  // Reads "drop_result.fcpxml" and offers it (or holds it back while busy).
  void enterDragOutMode();

  // Dragging in.
  platform::DragOperation draggingEntered(const platform::DraggingInfo& info) override;
  void draggingExited(const platform::DraggingInfo* info) override;
  bool performDragOperation(const platform::DraggingInfo& info) override;

  // Dragging the result out: a press on the bar begins the session.
  void mouseDown(const platform::MouseEvent& event);
  platform::DragOperation sourceOperationMask(platform::DraggingSession& session,
                                              platform::DraggingContext context) override;
  void draggingSessionEnded(platform::DraggingSession& session, platform::Point screenPoint,
                            platform::DragOperation operation) override;
  // The session the last press began: the window server's to end on the
  // platform, here whoever plays the user ends it.
  std::shared_ptr<platform::DraggingSession> draggingSession() const { return session_; }

  void showRestingAppearance();
  void flashDropMessage(const std::string& text, const platform::Color& color);
  platform::DragImage makeDragOutImage() const;

 protected:
  explicit DropIntakeBar(const platform::Platform& platform, platform::Rect frame);
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  void showLook(const platform::Color& background, const platform::Color& border);
  std::string text(std::string_view key, std::string_view comment) const;

  platform::Platform platform_;
  std::unique_ptr<platform::NotificationCenter::Observation> observation_;
  std::shared_ptr<platform::DraggingSession> session_;
  std::optional<std::string> resultData_;
  const std::shared_ptr<platform::TextField> label_ = platform::TextField::label("");
  std::shared_ptr<platform::Timer> resetTimer_;
  bool helperBusy_ = false;
  bool dragOutPending_ = false;  // a result arrived while busy and waits
};

// The bar along the bottom of `view` (16 points in from the sides, 10 above
// the bottom, 44 high), or nothing when the drop flow is switched off.
std::shared_ptr<DropIntakeBar> installDropIntakeBar(platform::View& view, const platform::Platform& platform);

}  // namespace quillomark::extension
