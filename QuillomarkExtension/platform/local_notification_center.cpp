/*
 * Test notification center: each post is appended to a mutex-guarded record, then handed on the
 * posting thread to the shared observer registry, which also holds and counts the observers;
 * deliver() goes to the registry without recording.
 */
#include "platform/local_notification_center.hpp"

namespace quillomark::platform {

std::unique_ptr<NotificationCenter::Observation> LocalNotificationCenter::addObserver(std::string name,
                                                                                      Callback callback) {
  return registry_->add(std::move(name), std::move(callback));
}

void LocalNotificationCenter::postNotification(std::string_view name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released before delivery, so an observer that calls posted() or clearPosted()
    // from its callback does not deadlock on the non-recursive mutex_.
    posted_.emplace_back(name);
  }
  registry_->deliver(std::string(name));
}

void LocalNotificationCenter::deliver(const std::string& name) { registry_->deliver(name); }

std::vector<std::string> LocalNotificationCenter::posted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posted_;
}

void LocalNotificationCenter::clearPosted() {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.clear();
}

std::size_t LocalNotificationCenter::observerCount(std::string_view name) const {
  return registry_->observerCount(name);
}

}  // namespace quillomark::platform
