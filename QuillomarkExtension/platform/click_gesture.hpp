#pragma once
// A click gesture recogniser on a plain view: a click on the view sends
// the recogniser's action.
#include <memory>
#include <string>
#include <vector>

#include "platform/controls.hpp"

namespace quillomark::platform {

class ClickGestureRecognizer {
 public:
  void setAction(std::string name, std::function<void(View& sender)> handler) {
    action_ = Action{std::move(name), std::move(handler)};
  }
  const Action& action() const { return action_; }
  bool enabled = true;

 private:
  Action action_;
};

// A plain view (NSView) that carries click gesture recognisers.
class GestureView : public View {
 public:
  std::string className() const override { return "NSView"; }
  void addGestureRecognizer(std::shared_ptr<ClickGestureRecognizer> recognizer) {
    gestureRecognizers.push_back(std::move(recognizer));
  }
  std::vector<std::shared_ptr<ClickGestureRecognizer>> gestureRecognizers;
  // A click on the view: every enabled recogniser sends its action.
  void click();

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

}  // namespace quillomark::platform
