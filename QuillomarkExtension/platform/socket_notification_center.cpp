/*
 * Carries notification names between processes of one user as Unix datagrams. The constructor
 * prepares the private folder. The first addObserver calls startReceiving, which binds a uniquely
 * named socket there and starts a thread running receiveLoop; that loop hands each accepted name
 * to the registry. Posting needs no bound socket: postNotification scans the folder for socket
 * entries and sends the name to each one owned by the same user. The destructor wakes the thread
 * through an eventfd and joins it, then closes and unlinks the socket.
 */
#include "platform/socket_notification_center.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/private_folder.hpp"

namespace quillomark::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* SOCKET_SUFFIX = ".sock";

// A path as long as sun_path or longer is refused, so the zeroed last byte always remains as the
// terminator. On Linux sun_path holds 108 bytes, so at most 107 characters fit.
bool _fillAddress(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

// The name is "n-", then the process id, eight hex digits of random bits and the suffix. The
// random part keeps two centers in one process apart. A clash that still happens is retried by
// startReceiving.
std::string _uniqueSocketName() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned long> dist;
  char buf[80];
  std::snprintf(buf, sizeof buf, "n-%d-%08lx%s", static_cast<int>(::getpid()), dist(rd) & 0xffffffffUL,
                SOCKET_SUFFIX);
  return buf;
}

bool _endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

SocketNotificationCenter::SocketNotificationCenter(fs::path folder) : folder_(std::move(folder)) {
  ensurePrivateFolder(folder_);
}

// Writing to the eventfd makes the poll in receiveLoop see the wake descriptor, so the thread
// returns. It is joined before the descriptors it polls are closed.
SocketNotificationCenter::~SocketNotificationCenter() {
  if (receiver_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    receiver_.join();
  }
  if (socket_fd_ >= 0) {
    ::close(socket_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

fs::path SocketNotificationCenter::defaultFolder() { return userRuntimeFolder() / "quillomark-notify"; }

std::unique_ptr<NotificationCenter::Observation> SocketNotificationCenter::addObserver(std::string name,
                                                                                       Callback callback) {
  startReceiving();
  return registry_->add(std::move(name), std::move(callback));
}

// The mutex makes concurrent first observers bind only once. Later calls return at once, because
// socket_fd_ is set only after every step below has succeeded.
void SocketNotificationCenter::startReceiving() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (socket_fd_ >= 0) return;
  if (std::string problem = privateFolderProblem(folder_); !problem.empty())
    throw std::runtime_error("notification folder refused: " + problem);

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
  // The kernel then attaches each sender's credentials to what we receive.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);

  fs::path path;
  sockaddr_un addr{};
  // bind fails with EADDRINUSE when a file of that name already exists. Each retry draws a fresh
  // random name. Attempts 0 through 21 make 22 binds in all; after that the error is thrown.
  for (int attempt = 0;; ++attempt) {
    path = folder_ / _uniqueSocketName();
    if (!_fillAddress(path, addr)) {
      ::close(fd);
      throw std::runtime_error("socket path too long: " + path.string());
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno != EADDRINUSE || attempt > 20) {
      int e = errno;
      ::close(fd);
      throw std::runtime_error("cannot bind " + path.string() + ": " + std::strerror(e));
    }
  }
  ::chmod(path.c_str(), 0600);

  // The eventfd is only ever polled, never read, so one write keeps it ready; it serves as the
  // stop signal.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(e));
  }
  // These fields are stored only after all steps succeed. A throw earlier leaves the center
  // unbound, so a later addObserver tries again.
  socket_fd_ = fd;
  wake_fd_ = wake;
  socket_path_ = path;
  receiver_ = std::thread([this] { receiveLoop(); });
}

void SocketNotificationCenter::receiveLoop() {
  const uid_t me = ::geteuid();
  std::vector<char> buf(MAX_NAME + 1);
  // The control buffer has room for exactly one credentials message and is aligned as cmsghdr
  // requires.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  for (;;) {
    pollfd fds[2] = {{socket_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake descriptor ends the loop, even when a datagram is also waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;

    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // poll has already reported the socket readable, so MSG_DONTWAIT only guards against a race.
    // Any error simply goes back to poll.
    ssize_t n = ::recvmsg(socket_fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) continue;
    // The buffer holds MAX_NAME + 1 bytes. A name of exactly MAX_NAME fits, while anything longer
    // sets MSG_TRUNC and is dropped whole rather than delivered cut short.
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) continue;
    bool same_user = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred{};
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        same_user = cred.uid == me;
      }
    }
    // A name from another account is dropped unread.
    if (!same_user || n == 0) continue;
    // The datagram's bytes are the name, and deliver runs on this receiving thread.
    registry_->deliver(std::string(buf.data(), static_cast<size_t>(n)));
  }
}

void SocketNotificationCenter::postNotification(std::string_view name) {
  // A name the receiver would not take is not sent: one that is empty, longer than MAX_NAME, or
  // containing a NUL.
  if (name.empty() || name.size() > MAX_NAME || name.find('\0') != std::string_view::npos) return;
  if (!privateFolderProblem(folder_).empty()) return;

  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return;
  std::vector<fs::path> targets;
  while (dirent* e = ::readdir(dir)) {
    std::string entry = e->d_name;
    if (_endsWith(entry, SOCKET_SUFFIX)) targets.push_back(folder_ / entry);
  }
  ::closedir(dir);
  // No socket files means no center is observing, so nothing is sent.
  if (targets.empty()) return;

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A receiver whose queue is full gets a short grace, then the name is
  // dropped: notifications only say "look again", so a later one suffices.
  timeval timeout{0, 200000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const uid_t me = ::geteuid();
  for (const auto& path : targets) {
    struct stat st {};
    // lstat skips a symlink instead of following it. Only sockets owned by this effective user
    // receive the name.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != me) continue;
    sockaddr_un addr{};
    if (!_fillAddress(path, addr)) continue;
    for (;;) {
      ssize_t sent = ::sendto(fd, name.data(), name.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                              sizeof addr);
      if (sent >= 0) break;
      if (errno == EINTR) continue;
      // Nobody listens there any more: the center that bound it is gone.
      if (errno == ECONNREFUSED) ::unlink(path.c_str());
      break;
    }
  }
  ::close(fd);
}

}  // namespace quillomark::platform
