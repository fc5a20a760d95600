/*
 * Gives the town one shared random generator and a game clock that reads 0 while there is no
 * world.
 */
#include "town/town_support.h"

#include <cmath>

#include "engine/core/world.h"

namespace town {

std::mt19937& townRandom() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}

void seedTownRandom(std::uint32_t seed) { townRandom().seed(seed); }

int randomInt(int lo, int hi) {
  // Returns without drawing, so the random sequence does not advance.
  if (hi <= lo) return lo;
  return std::uniform_int_distribution<int>(lo, hi)(townRandom());
}

std::int64_t gameMilliseconds() {
  engine::World* w = engine::World::currentOrNull();
  return w ? static_cast<std::int64_t>(std::llround(w->time().time * 1000.0)) : 0;
}

}  // namespace town
