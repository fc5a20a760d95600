/*
 * Hands actions from posting threads to the thread that drains them, with one mutex guarding the
 * queue and a condition variable waking a waiter.
 */
#include "engine/core/main_thread_queue.h"

#include <exception>
#include <utility>

#include "engine/core/log.h"

namespace engine {

void MainThreadQueue::post(std::function<void()> action) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(action));
  }
  posted_.notify_all();
}

bool MainThreadQueue::waitForPost(std::chrono::microseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate returns at once for an action already queued and sleeps on through spurious
  // wakeups.
  return posted_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
}

void MainThreadQueue::drain() {
  std::vector<std::function<void()>> batch;
  {
    // Run outside the lock: actions may post, and posting threads must not wait on them.
    std::lock_guard lock(mutex_);
    // Leaves queue_ empty, so an action posting from inside the loop below cannot extend this
    // drain.
    batch.swap(queue_);
  }
  for (auto& action : batch) {
    try {
      if (action) action();
    } catch (const std::exception& e) {
      log::error("main-thread action failed: {}", e.what());
    } catch (...) {
      log::error("main-thread action failed with an exception of unknown type");
    }
  }
}

std::size_t MainThreadQueue::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace engine
