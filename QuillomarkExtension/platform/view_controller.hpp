#pragma once
// A view controller: owns a root view that it loads on first use, and hears
// the lifecycle steps the host drives (load, appear, layout). Controllers
// are held by std::shared_ptr so their blocks and actions can hold them
// weakly.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/geometry.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  virtual ~ViewController() = default;

  // The interface file the root view comes from.
  virtual std::string nibName() const { return ""; }

  // Loads the view on first use (loadView, then viewDidLoad).
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }

  virtual void viewDidLoad() {}
  virtual void viewDidAppear() {}
  virtual void viewDidLayout() {}

  Size preferredContentSize;

  // Views of this controller by name, for a host that dumps or clicks
  // them ("headerView"); nullptr for an unknown name.
  virtual std::shared_ptr<View> outlet(std::string_view name) const;

 protected:
  // The interface file's root view: a plain view here.
  virtual void loadView();
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<View> view_;
};

// An action handler that calls `method` of the controller while it lives
// (target and action of a control; the control never keeps its target).
// The controller must already be held by a std::shared_ptr.
template <class Controller>
std::function<void(View&)> targetAction(Controller& controller, void (Controller::*method)(View&)) {
  std::weak_ptr<Controller> weak = std::static_pointer_cast<Controller>(controller.shared_from_this());
  return [weak, method](View& sender) {
    if (auto c = weak.lock()) ((*c).*method)(sender);
  };
}

}  // namespace quillomark::platform
