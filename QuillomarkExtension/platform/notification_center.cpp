#include "platform/notification_center.hpp"

#include <algorithm>

namespace quillomark::platform {

using Slot = NotificationCenter::Observation::Slot;

void Slot::invoke(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (removed) return;
    running.push_back(std::this_thread::get_id());
  }
  try {
    callback(name);
  } catch (...) {
    // An observer's failure must not end the center's delivery thread.
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
  }
  idle.notify_all();
}

void Slot::retire() {
  Callback release;
  {
    std::unique_lock<std::mutex> lock(mutex);
    removed = true;
    const auto me = std::this_thread::get_id();
    // Wait for every call on other threads; a call on this thread is the
    // one that is removing itself and returns after us.
    idle.wait(lock, [&] {
      return std::all_of(running.begin(), running.end(), [&](auto id) { return id == me; });
    });
    // The callback's captures go now, unless it is the one running here.
    if (running.empty()) release = std::move(callback);
  }
}

NotificationCenter::Observation::~Observation() { remove(); }

void NotificationCenter::Observation::remove() {
  if (!slot_) return;
  slot_->retire();
  if (auto registry = registry_.lock()) registry->erase(slot_);
  slot_.reset();
}

std::unique_ptr<NotificationCenter::Observation> ObserverRegistry::add(std::string name,
                                                                        NotificationCenter::Callback cb) {
  auto slot = std::make_shared<Slot>(std::move(cb));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.emplace(std::move(name), slot);
  }
  return std::unique_ptr<NotificationCenter::Observation>(
      new NotificationCenter::Observation(weak_from_this(), slot));
}

void ObserverRegistry::deliver(const std::string& name) {
  std::vector<std::shared_ptr<Slot>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [from, to] = slots_.equal_range(name);
    for (auto it = from; it != to; ++it) targets.push_back(it->second);
  }
  // Called without the registry's lock, so a callback may add or remove
  // observers, its own included.
  for (const auto& slot : targets) slot->invoke(name);
}

std::size_t ObserverRegistry::observerCount(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.count(name);
}

void ObserverRegistry::erase(const std::shared_ptr<Slot>& slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->second == slot) {
      slots_.erase(it);
      return;
    }
  }
}

}  // namespace quillomark::platform
