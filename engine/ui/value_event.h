// The listeners of a widget's value change (a toggle's on/off, an input field's text): host functions
// and script functions, called with the new value in the order they were added. Owned by its widget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {

template <class T>
class ValueEvent : public Object {
 public:
  using Action = std::function<void(const T&)>;
  ValueEvent() { setType(registry().find<ValueEvent<T>>()); }
  ~ValueEvent() override { *alive_ = false; }

  // Returns the id that removes the listener; an empty one adds nothing (id 0).
  std::uint64_t AddListener(Action action) { return add(std::move(action), nullptr); }
  // A script function, called with the value. Adding the same function twice calls it twice.
  std::uint64_t AddListener(CallablePtr function) { return add(nullptr, std::move(function)); }
  void RemoveListener(std::uint64_t id) {
    std::erase_if(listeners_, [id](const auto& l) { return l->id == id; });
  }
  // Removes every listener added with this function.
  void RemoveListener(const CallablePtr& function) {
    if (!function) return;
    std::erase_if(listeners_, [&function](const auto& l) { return l->function && l->function->equals(*function); });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  std::size_t listenerCount() const { return listeners_.size(); }

  // Calls the listeners with `value`. One added meanwhile waits for the next change; one removed
  // meanwhile is not called; a listener that destroys the widget ends the round. A listener that
  // throws is logged and the others still run.
  void Invoke(const T& value) {
    if (listeners_.empty()) return;
    const auto snapshot = listeners_;
    const std::shared_ptr<bool> alive = alive_;
    for (const auto& listener : snapshot) {
      if (!*alive) return;
      if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
      try {
        if (listener->action) {
          listener->action(value);
        } else if (listener->function->alive()) {
          const Value args[1] = {ValueTraits<T>::to(value)};
          listener->function->call(args);
        }
      } catch (const std::exception& e) {
        log::error("a value-changed listener failed: {}", e.what());
      }
    }
  }

  static void bind(TypeRegistry::Builder<ValueEvent<T>>& c) {
    c.template base<Object>().script();
    c.method("AddListener", static_cast<std::uint64_t (ValueEvent::*)(CallablePtr)>(&ValueEvent::AddListener));
    c.method("RemoveListener", static_cast<void (ValueEvent::*)(const CallablePtr&)>(&ValueEvent::RemoveListener));
    c.method("RemoveAllListeners", &ValueEvent::RemoveAllListeners);
    c.method("Invoke", &ValueEvent::Invoke);
    c.property("listenerCount", [](const ValueEvent* e) { return static_cast<int>(e->listenerCount()); });
  }

 private:
  struct Listener {
    std::uint64_t id;
    Action action;          // host listener, or
    CallablePtr function;   // script listener
  };
  std::uint64_t add(Action action, CallablePtr function) {
    if (!action && !function) return 0;
    const std::uint64_t id = next_++;
    listeners_.push_back(std::make_shared<Listener>(Listener{id, std::move(action), std::move(function)}));
    return id;
  }

  std::vector<std::shared_ptr<Listener>> listeners_;
  std::uint64_t next_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using BoolEvent = ValueEvent<bool>;
using TextEvent = ValueEvent<std::string>;

}  // namespace engine
