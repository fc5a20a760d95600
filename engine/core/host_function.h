// Host code in a callback field that scripts may also fill (`onPlayEnd`, `eventBack`): the field holds
// one function, whichever side set it.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/value.h"

namespace engine {

class HostFunction final : public Callable {
 public:
  using Body = std::function<void(std::span<const Value>)>;
  explicit HostFunction(Body body) : body_(std::move(body)) {}
  std::vector<Value> call(std::span<const Value> args) const override {
    if (body_) body_(args);
    return {};
  }
  bool equals(const Callable& other) const override { return this == &other; }
  bool alive() const override { return true; }

 private:
  Body body_;
};

inline CallablePtr hostFunction(HostFunction::Body body) { return std::make_shared<HostFunction>(std::move(body)); }

// Calls a callback field if it is set and can still run. The function is held for the call, so it may
// replace or clear the field it was called from.
inline void invoke(const CallablePtr& f, std::initializer_list<Value> args = {}) {
  const CallablePtr held = f;
  if (held && held->alive()) held->call(std::span<const Value>(args.begin(), args.size()));
}

}  // namespace engine
