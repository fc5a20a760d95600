// Actions queued from any thread, run on the main thread at the start of the next frame. This is the
// only road by which background work reaches scenes, the event bus or the scripts.
#pragma once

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

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
};

}  // namespace engine
