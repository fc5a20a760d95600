// Small helpers of the town's components: the host functions of the engine in callback fields, the
// town's random numbers (seedable, so runs repeat) and the clock that clip-end
// detection reads.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "engine/core/host_function.h"
#include "engine/core/value.h"

namespace town {

// Host functions in callback fields, shared with the engine.
using engine::HostFunction;
using engine::hostFunction;
using engine::invoke;

// The town's random numbers.
std::mt19937& townRandom();
void seedTownRandom(std::uint32_t seed);
// Uniform in [lo, hi], both inclusive.
int randomInt(int lo, int hi);

// Milliseconds of game time: clip-end detection measures with it, so it agrees with the clips it
// watches (which advance in game time) and repeats exactly on the fixed clock.
std::int64_t gameMilliseconds();

}  // namespace town
