// Where the frame loop gets its time: the real monotonic clock, or a fixed step for tests and
// `--fixed-dt`, which never sleeps.
#pragma once

#include <chrono>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock started.
  virtual double now() = 0;
  // Waits until `seconds` on this clock; a fixed clock jumps there.
  virtual void sleepUntil(double seconds) = 0;
  // Called once per frame, before the frame reads the time.
  virtual void beginFrame() {}
};

class RealClock final : public Clock {
 public:
  double now() override;
  void sleepUntil(double seconds) override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Advances by exactly `step` seconds per frame.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(double step) : step_(step) {}
  double now() override { return now_; }
  void sleepUntil(double seconds) override {
    if (seconds > now_) now_ = seconds;
  }
  void beginFrame() override {
    if (frames_++ > 0) now_ += step_;
  }
  // Moves the clock forward between frames (tests of real-time waits).
  void advance(double seconds) { now_ += seconds; }
  double step() const { return step_; }

 private:
  double step_;
  double now_ = 0.0;
  long frames_ = 0;
};

}  // namespace engine
