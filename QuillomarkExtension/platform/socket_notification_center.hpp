#pragma once
// Notifications between the processes of one user on this machine. Each
// center that observes anything binds one Unix datagram socket in a shared,
// owner-only folder; posting sends the name to every live socket there
// (its own included) and clears sockets whose center is gone. A receiving
// center takes a datagram only from a process of the same user (the
// kernel's credentials of the sender) and delivers it on its own thread.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/notification_center.hpp"

namespace quillomark::platform {

class SocketNotificationCenter : public NotificationCenter {
 public:
  // Creates or checks the folder (ensurePrivateFolder); throws
  // std::runtime_error when it is not safe.
  explicit SocketNotificationCenter(std::filesystem::path folder);
  ~SocketNotificationCenter() override;
  SocketNotificationCenter(const SocketNotificationCenter&) = delete;
  SocketNotificationCenter& operator=(const SocketNotificationCenter&) = delete;

  // <userRuntimeFolder()>/quillomark-notify
  static std::filesystem::path defaultFolder();

  // The first observer binds the socket; throws std::runtime_error when it
  // cannot.
  std::unique_ptr<Observation> addObserver(std::string name, Callback callback) override;
  void postNotification(std::string_view name) override;

  // Longest name carried; longer names are not posted.
  static constexpr std::size_t MAX_NAME = 1024;

 private:
  void startReceiving();
  void receiveLoop();

  std::filesystem::path folder_;
  std::shared_ptr<ObserverRegistry> registry_ = std::make_shared<ObserverRegistry>();
  std::mutex start_mutex_;
  int socket_fd_ = -1;
  int wake_fd_ = -1;
  std::filesystem::path socket_path_;
  std::thread receiver_;
};

}  // namespace quillomark::platform
