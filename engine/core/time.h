// Frame time as scripts and components read it. Game time is scaled and stops at time scale 0;
// unscaled time is not.
#pragma once

#include <cstdint>

namespace engine {

struct Time {
  double time = 0;               // game time since start-up, seconds
  double unscaledTime = 0;       // real (or fixed-clock) time since start-up
  double deltaTime = 0;          // this frame's game duration
  double unscaledDeltaTime = 0;  // this frame's duration before scaling
  double timeScale = 1;
  double maximumDeltaTime = 1.0 / 3.0;  // a long stall counts as at most this much game time
  std::int64_t frameCount = 0;          // frames begun so far; 1 during the first frame
  int targetFrameRate = 60;             // <= 0: run as fast as possible
};

}  // namespace engine
