#pragma once
// Observable values. Every assignment is announced to the subscribers, also
// one equal to the current value; a new subscriber first receives the
// current value. Used on the main thread only.
//
//   Cancellable c = manager->currentState().sink(queue, [](const State& s) { ... });
//
// A subscription lasts as long as its Cancellable; a value already queued
// for a subscription that is cancelled meanwhile is not delivered.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/main_queue.hpp"

namespace quillomark::platform {

class Cancellable {
 public:
  Cancellable() = default;
  explicit Cancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~Cancellable() { cancel(); }
  Cancellable(Cancellable&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Cancellable& operator=(Cancellable&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Cancellable(const Cancellable&) = delete;
  Cancellable& operator=(const Cancellable&) = delete;

  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

namespace detail {

template <class... Args>
class SubscriberList {
 public:
  using Fn = std::function<void(const Args&...)>;
  struct Entry {
    Fn fn;
    std::shared_ptr<bool> alive;
  };

  std::shared_ptr<Entry> add(Fn fn) {
    auto e = std::make_shared<Entry>(Entry{std::move(fn), std::make_shared<bool>(true)});
    entries.push_back(e);
    return e;
  }
  void remove(const std::shared_ptr<Entry>& e) {
    *e->alive = false;
    std::erase(entries, e);
  }
  void send(const Args&... args) {
    auto copy = entries;  // a subscriber may cancel or subscribe while we call
    for (const auto& e : copy)
      if (*e->alive) e->fn(args...);
  }

  std::vector<std::shared_ptr<Entry>> entries;
};

template <class... Args>
Cancellable cancelFor(const std::shared_ptr<SubscriberList<Args...>>& list,
                      const std::shared_ptr<typename SubscriberList<Args...>::Entry>& entry) {
  std::weak_ptr<SubscriberList<Args...>> weak_list = list;
  std::weak_ptr<typename SubscriberList<Args...>::Entry> weak_entry = entry;
  return Cancellable([weak_list, weak_entry] {
    auto l = weak_list.lock();
    auto e = weak_entry.lock();
    if (l && e) l->remove(e);
  });
}

}  // namespace detail

template <class T>
class Published {
 public:
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& value() const { return value_; }

  void set(T v) {
    value_ = std::move(v);
    T announced = value_;  // a subscriber may assign again while we announce
    subscribers_->send(announced);
  }

  // Receives the current value at once, then every assignment, synchronously.
  Cancellable sink(std::function<void(const T&)> fn) const {
    auto entry = subscribers_->add(fn);
    fn(value_);
    return detail::cancelFor(subscribers_, entry);
  }

  // Receives the current value and every assignment asynchronously on the
  // main queue (receive(on:)).
  Cancellable sink(MainQueue& queue, std::function<void(const T&)> fn) const {
    auto target = std::make_shared<std::function<void(const T&)>>(std::move(fn));
    auto alive = std::make_shared<bool>(true);
    auto hop = [&queue, target, alive](const T& v) {
      queue.async([target, alive, v] {
        if (*alive) (*target)(v);
      });
    };
    auto entry = subscribers_->add(hop);
    hop(value_);
    std::weak_ptr<detail::SubscriberList<T>> weak_list = subscribers_;
    std::weak_ptr<typename detail::SubscriberList<T>::Entry> weak_entry = entry;
    return Cancellable([weak_list, weak_entry, alive] {
      *alive = false;
      auto l = weak_list.lock();
      auto e = weak_entry.lock();
      if (l && e) l->remove(e);
    });
  }

 private:
  T value_;
  std::shared_ptr<detail::SubscriberList<T>> subscribers_ = std::make_shared<detail::SubscriberList<T>>();
};

// An announcement without a value (objectWillChange).
class Signal {
 public:
  void send() { subscribers_->send(); }
  Cancellable connect(std::function<void()> fn) const {
    auto entry = subscribers_->add(std::move(fn));
    return detail::cancelFor(subscribers_, entry);
  }

 private:
  std::shared_ptr<detail::SubscriberList<>> subscribers_ = std::make_shared<detail::SubscriberList<>>();
};

}  // namespace quillomark::platform
