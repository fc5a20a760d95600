// Actions queued from any thread, run on the main thread at the start of the next frame. This is the
// only road by which background work reaches scenes, the event bus or the scripts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
 public:
  // Thread-safe.
  void post(std::function<void()> action);
  // Main thread: runs the actions queued before this call, in order. Actions they queue wait for the
  // next drain. An action that throws is logged and the rest still run.
  void drain();
  std::size_t pending() const;
  // Main thread: sleeps until an action is queued or `timeout` passes; true when one is waiting. A
  // loop with nothing to draw between frames waits here instead of spinning.
  bool waitForPost(std::chrono::microseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<std::function<void()>> queue_;
};

}  // namespace engine
