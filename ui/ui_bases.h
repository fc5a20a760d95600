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

// Switches the gesture recognizer's UI compatibility mode (engine::GestureRecognizer::uiCompatibility):
// on, gestures see the UI under the finger; off, they look past it.
class UICompatibility : public engine::Behaviour {
 public:
  UICompatibility() : engine::Behaviour(NoFrameHooks) {}
  // Nothing while no recognizer runs.
  void SetCompatibility(bool value);
  static void bind(engine::TypeRegistry::Builder<UICompatibility>& c);
};

}  // namespace ui
