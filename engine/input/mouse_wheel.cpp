/*
 * Keeps wheel steps in one shared queue until a reader takes them all.
 */
#include "engine/input/mouse_wheel.h"

namespace engine {

void MouseWheel::scroll(glm::vec2 position, glm::vec2 delta) {
  if (pending_.size() >= kPending) pending_.erase(pending_.begin());
  pending_.push_back(WheelStep{position, delta});
}

void MouseWheel::take(std::vector<WheelStep>& out) {
  out.clear();
  // The caller's emptied buffer becomes the new queue, so its capacity is reused.
  out.swap(pending_);
}

}  // namespace engine
