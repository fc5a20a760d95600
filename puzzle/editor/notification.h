// The editor's notifications: multicast callbacks that components subscribe to while they live. A
// subscription is a handle; dropping it unsubscribes, so a component that keeps its handles in a
// Subscriptions list is unsubscribed from everything when it goes.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lc {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

using Subscriptions = std::vector<Subscription>;

template <class... A>
class Notification {
 public:
  using Handler = std::function<void(A...)>;

  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  [[nodiscard]] Subscription subscribe(Handler handler) {
    auto slot = std::make_shared<Slot>(std::move(handler));
    slots_.push_back(slot);
    return Subscription([this, weak = std::weak_ptr<Slot>(slot)] {
      if (auto s = weak.lock()) {
        s->live = false;
        std::erase(slots_, s);
      }
    });
  }

  // Calls the subscribers present when the call began, in subscription order; one that unsubscribes
  // meanwhile and has not been called yet is skipped. A subscriber that throws ends the call.
  void operator()(A... args) {
    if (slots_.empty()) return;
    const std::vector<std::shared_ptr<Slot>> now = slots_;
    for (const auto& s : now)
      if (s->live) s->handler(args...);
  }

  std::size_t count() const { return slots_.size(); }

 private:
  struct Slot {
    explicit Slot(Handler h) : handler(std::move(h)) {}
    Handler handler;
    bool live = true;
  };
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace lc
