// Wheel steps at a screen point, reported by a window (or a test) and taken by the UI's event system,
// which scrolls what lies under the point. Positive y is a step away from the user (scroll up).
#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace engine {

struct WheelStep {
  glm::vec2 position{0};  // screen pixels, origin at the bottom left
  glm::vec2 delta{0};     // steps
};

class MouseWheel {
 public:
  // Queues a step for the next frame that takes them (main thread). At most kPending wait; older
  // steps give way when nobody takes them.
  static void scroll(glm::vec2 position, glm::vec2 delta);
  // Moves the waiting steps into `out` (cleared first).
  static void take(std::vector<WheelStep>& out);
  static void reset() { pending_.clear(); }

  static constexpr std::size_t kPending = 64;

 private:
  static inline std::vector<WheelStep> pending_;
};

}  // namespace engine
