#pragma once
// The deterministic notification center for tests: posts are recorded and
// delivered at once, on the posting thread, to this center's observers;
// deliver() plays a post of another process, on whatever thread calls it.
#include <mutex>
#include <string>
#include <vector>

#include "platform/notification_center.hpp"

namespace quillomark::platform {

class LocalNotificationCenter : public NotificationCenter {
 public:
  std::unique_ptr<Observation> addObserver(std::string name, Callback callback) override;
  void postNotification(std::string_view name) override;

  // A notification from elsewhere: not recorded, delivered on this thread.
  void deliver(const std::string& name);

  std::vector<std::string> posted() const;  // in posting order
  void clearPosted();
  std::size_t observerCount(std::string_view name) const;

 private:
  std::shared_ptr<ObserverRegistry> registry_ = std::make_shared<ObserverRegistry>();
  mutable std::mutex mutex_;
  std::vector<std::string> posted_;
};

}  // namespace quillomark::platform
