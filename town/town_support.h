// Small helpers of the town's components: host functions stored where scripts may also store
// theirs, the town's random numbers (seedable, so runs repeat) and the clock that clip-end
// detection reads.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "engine/core/value.h"

namespace town {

// A host function in a callback field (`onPlayEnd`, `eventBack`): the field holds one function,
// whether a script or the host set it.
class HostFunction final : public engine::Callable {
 public:
  using Body = std::function<void(std::span<const engine::Value>)>;
  explicit HostFunction(Body body) : body_(std::move(body)) {}
  std::vector<engine::Value> call(std::span<const engine::Value> args) const override {
    if (body_) body_(args);
    return {};
  }
  bool equals(const engine::Callable& other) const override { return this == &other; }
  bool alive() const override { return true; }

 private:
  Body body_;
};

inline engine::CallablePtr hostFunction(HostFunction::Body body) {
  return std::make_shared<HostFunction>(std::move(body));
}

// Calls a callback field if it is set and can still run.
inline void invoke(const engine::CallablePtr& f, std::initializer_list<engine::Value> args = {}) {
  if (f && f->alive()) f->call(std::span<const engine::Value>(args.begin(), args.size()));
}

// The town's random numbers.
std::mt19937& townRandom();
void seedTownRandom(std::uint32_t seed);
// Uniform in [lo, hi], both inclusive.
int randomInt(int lo, int hi);

// Milliseconds of game time: clip-end detection measures with it, so it agrees with the clips it
// watches (which advance in game time) and repeats exactly on the fixed clock.
std::int64_t gameMilliseconds();

}  // namespace town
