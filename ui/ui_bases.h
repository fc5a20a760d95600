// Empty UI bases that scripts and scenes may name, and the switch of the gesture recognizer's UI
// compatibility mode.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace ui {

class MyUI : public engine::Behaviour {
 public:
  MyUI() : engine::Behaviour(NoFrameHooks) {}
  virtual void initialize(const engine::Value& /*param*/) {}
  virtual void show(const engine::Value& /*param*/, bool /*top*/, bool /*clearAll*/) {}
  virtual void hide(bool /*destroy*/) {}
  static void bind(engine::TypeRegistry::Builder<MyUI>& c);
};

// The one instance lives until the process ends.
class UIManager : public engine::Object {
 public:
  static UIManager* getInstance();
  void initList() {}
  std::vector<engine::Ref<MyUI>> _list;
  static void bind(engine::TypeRegistry::Builder<UIManager>& c);

 private:
  static inline UIManager* INSTNACE = nullptr;
};

class UIViewRoot : public engine::Behaviour {
 public:
  UIViewRoot() : engine::Behaviour(NoFrameHooks) {}
  static void bind(engine::TypeRegistry::Builder<UIViewRoot>& c);
};

// The UI compatibility mode of gestures: while on, a gesture recognizer that honours it leaves
// touches over the UI to the UI.
class UICompatibility : public engine::Behaviour {
 public:
  UICompatibility() : engine::Behaviour(NoFrameHooks) {}
  void SetCompatibility(bool value) { enabled_ = value; }
  static bool enabled() { return enabled_; }
  static void bind(engine::TypeRegistry::Builder<UICompatibility>& c);

 private:
  static inline bool enabled_ = false;
};

}  // namespace ui
