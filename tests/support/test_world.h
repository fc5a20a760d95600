// A world on a fixed clock for tests: frames are stepped by hand and time is deterministic.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/world.h"

namespace testing_support {

class TestWorld {
 public:
  explicit TestWorld(double step = 1.0 / 60.0);
  engine::World& world() { return *world_; }
  engine::World* operator->() { return world_.get(); }
  engine::FixedClock& clock() { return *clock_; }
  // Steps `n` frames.
  void frames(int n = 1);
  // Steps frames until `cond` holds, for at most 10 s of real time (for work on real servers and
  // threads); false when it never held.
  template <class F>
  bool framesUntil(F cond) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > until) return false;
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  engine::FixedClock* clock_;
  std::unique_ptr<engine::World> world_;
};

// A fresh folder under the system's temporary directory, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file below the folder (parent folders made) and returns its path.
  std::filesystem::path write(const std::string& relative, const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

// The repository root: LUAHOST_SOURCE_DIR when set (ctest sets it), else the tree the suite was built from.
std::filesystem::path sourceDir();

// The whole file as bytes in a string; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

}  // namespace testing_support
