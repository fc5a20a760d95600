/*
 * Supplies what tests need around them: a hand-stepped world, a temporary folder that goes away
 * with its object, and access to files of the source tree.
 */
#include "tests/support/test_world.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "engine/engine_types.h"

namespace testing_support {

TestWorld::TestWorld(double step) {
  engine::registerEngineTypes();
  auto clock = std::make_unique<engine::FixedClock>(step);
  // The raw pointer must be taken before the move, which leaves the unique_ptr null; the world
  // owns the clock from then on.
  clock_ = clock.get();
  world_ = std::make_unique<engine::World>(std::move(clock));
}

void TestWorld::frames(int n) {
  for (int i = 0; i < n; ++i) world_->step();
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto p = std::filesystem::temp_directory_path() / ("luahost-test-" + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another random number and a folder is never shared.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // With an error_code remove_all reports failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& contents) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << contents;
  return p;
}

std::filesystem::path sourceDir() {
  if (const char* d = std::getenv("LUAHOST_SOURCE_DIR")) return d;
  // A suite started by hand, from any folder, still finds the repository it was built from.
  return LUAHOST_BUILT_FROM;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testing_support
