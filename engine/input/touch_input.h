// Fingers on the screen: each frame's touches with their phase and screen position (pixels, origin at
// the bottom left). Touches come from the platform, from `--inject` lines or from tests; a finger's
// events play out one per frame, so a down and an up given for the same frame become two frames.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>

namespace engine {

class World;

enum class TouchPhase : std::uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  TouchPhase phase = TouchPhase::Began;
  glm::vec2 position{0};
  glm::vec2 deltaPosition{0};  // since the finger's previous frame
};

class TouchInput {
 public:
  // Queues a finger event for the next frame that reads the touches (main thread).
  static void down(int finger, glm::vec2 position) { queue(finger, TouchPhase::Began, position); }
  static void move(int finger, glm::vec2 position) { queue(finger, TouchPhase::Moved, position); }
  static void up(int finger, glm::vec2 position) { queue(finger, TouchPhase::Ended, position); }
  static void cancel(int finger) { queue(finger, TouchPhase::Canceled, {}); }
  static void queue(int finger, TouchPhase phase, glm::vec2 position);

  // This frame's touches of `world`, fingers in the order they went down. The first reader in a
  // frame advances the state: lifted fingers leave, and each finger takes its next queued event.
  static std::span<const Touch> touches(const World& world);
  static int touchCount(const World& world) { return static_cast<int>(touches(world).size()); }
  // Fingers down (or queued) right now, without advancing.
  static bool idle() { return pending_.empty() && current_.empty(); }
  // Forgets every finger and queued event (tests, a new world).
  static void reset();

 private:
  struct Pending {
    int finger;
    TouchPhase phase;
    glm::vec2 position;
  };
  static void advance();

  static inline std::vector<Pending> pending_;
  static inline std::vector<Touch> current_;
  static inline const World* world_ = nullptr;
  static inline std::int64_t frame_ = -1;
};

// The inject line {"frame": N, "touch": {"finger": F, "phase": "down"|"move"|"up"|"cancel", "x": X,
// "y": Y}} as the action its frame runs; throws InjectError naming the problem.
std::function<void(World&)> touchInjection(const nlohmann::json& line);

}  // namespace engine
