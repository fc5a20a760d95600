/*
 * Measures and waits from one steady start point, so setting the system's wall clock neither
 * shifts the time nor stretches a wait.
 */
#include "engine/core/clock.h"

#include <thread>

namespace engine {

double RealClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RealClock::sleepUntil(double seconds) {
  auto target = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(seconds));
  std::this_thread::sleep_until(target);
}

}  // namespace engine
