// A frame's share for work that a routine spreads over frames: the routine goes on while the share
// lasts and then yields, so a long job (thousands of files to copy, packages to apply) takes as few
// frames as it can without lowering the frame rate.
//
//   engine::FrameBudget budget(world.time());
//   for (const auto& file : files) {
//     if (!budget.available()) co_await engine::NextFrame{};
//     copy(file);
//   }
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/core/time.h"

namespace engine {

class FrameBudget {
 public:
  // Three quarters of the target frame interval (12.5 ms at 60 fps), the rest of the frame staying
  // for everything else; 12.5 ms when frames are not paced.
  explicit FrameBudget(const Time& time);
  FrameBudget(const Time& time, double seconds) : time_(time), share_(toDuration(seconds)) {}

  // True while this frame's share lasts. The first call in a frame starts its share, so each frame
  // gets at least one piece of the work done.
  bool available();
  double seconds() const { return std::chrono::duration<double>(share_).count(); }

 private:
  static std::chrono::steady_clock::duration toDuration(double seconds);

  const Time& time_;
  std::chrono::steady_clock::duration share_;
  std::int64_t frame_ = -1;
  std::chrono::steady_clock::time_point until_{};
};

}  // namespace engine
