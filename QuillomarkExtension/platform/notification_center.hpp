#pragma once
// Named notifications between processes of this machine: a name, nothing
// else. Observers are called on a background thread of the center; an
// observer that touches shared state hops to the main queue itself.
//
// Removal guarantee: once Observation::remove() (or its destructor) returns,
// the callback is not running and will never run again, except when remove()
// is called from inside that very callback, where it cannot wait for itself
// and only guarantees that no further call starts.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillomark::platform {

class ObserverRegistry;

class NotificationCenter {
 public:
  using Callback = std::function<void(const std::string& name)>;

  class Observation {
   public:
    ~Observation();
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    void remove();

    struct Slot;  // the registry's record of one observer

   private:
    friend class ObserverRegistry;
    Observation(std::weak_ptr<ObserverRegistry> registry, std::shared_ptr<Slot> slot)
        : registry_(std::move(registry)), slot_(std::move(slot)) {}
    std::weak_ptr<ObserverRegistry> registry_;
    std::shared_ptr<Slot> slot_;
  };

  virtual ~NotificationCenter() = default;
  // Observes one name; the observation lasts as long as the returned object.
  virtual std::unique_ptr<Observation> addObserver(std::string name, Callback callback) = 0;
  // Posts to every observer of the name on this machine (this process
  // included), for immediate delivery. Never fails visibly.
  virtual void postNotification(std::string_view name) = 0;
};

// The observers of one center by name; both centers deliver through it.
class ObserverRegistry : public std::enable_shared_from_this<ObserverRegistry> {
 public:
  std::unique_ptr<NotificationCenter::Observation> add(std::string name, NotificationCenter::Callback cb);
  // Calls every current observer of `name` on the calling thread.
  void deliver(const std::string& name);
  std::size_t observerCount(std::string_view name) const;

 private:
  friend class NotificationCenter::Observation;
  using Slot = NotificationCenter::Observation::Slot;
  void erase(const std::shared_ptr<Slot>& slot);

  mutable std::mutex mutex_;
  std::multimap<std::string, std::shared_ptr<Slot>, std::less<>> slots_;
};

// One observer's callback and who is running it right now.
struct NotificationCenter::Observation::Slot {
  explicit Slot(Callback cb) : callback(std::move(cb)) {}
  void invoke(const std::string& name);
  void retire();

  Callback callback;
  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;
  std::vector<std::thread::id> running;
};

}  // namespace quillomark::platform
