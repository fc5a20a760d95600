/*
 * Tells a routine whether the current frame's share of time still lasts, measured on the steady
 * clock from the frame's first query.
 */
#include "engine/core/frame_budget.h"

namespace engine {

namespace {
constexpr double kShareOfFrame = 0.75;
constexpr double kUnpacedShare = 0.0125;
}  // namespace

FrameBudget::FrameBudget(const Time& time)
    : FrameBudget(time, time.targetFrameRate > 0 ? kShareOfFrame / time.targetFrameRate : kUnpacedShare) {}

std::chrono::steady_clock::duration FrameBudget::toDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool FrameBudget::available() {
  const auto now = std::chrono::steady_clock::now();
  // frame_ starts at -1, so a first query in frame 0 also opens a share.
  if (time_.frameCount != frame_) {
    frame_ = time_.frameCount;
    until_ = now + share_;
    return true;
  }
  return now < until_;
}

}  // namespace engine
