/*
 * Loads the root view lazily, once: view() calls loadView, uses a plain view if loadView set none,
 * then calls viewDidLoad.
 */
#include "platform/view_controller.hpp"

namespace quillomark::platform {

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() { view_ = std::make_shared<View>(); }

std::shared_ptr<View> ViewController::outlet(std::string_view name) const {
  if (name == "view") return view_;
  return nullptr;
}

}  // namespace quillomark::platform
