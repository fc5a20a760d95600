/*
 * Exposes the placeholder UI classes to scripts and passes the compatibility switch on to the
 * gesture recognizer.
 */
#include "ui/ui_bases.h"

#include "engine/input/gesture_recognizer.h"

namespace ui {

void MyUI::bind(engine::TypeRegistry::Builder<MyUI>& c) {
  c.base<engine::Behaviour>();
  c.method("initialize", &MyUI::initialize);
  c.method("show", &MyUI::show);
  c.method("hide", &MyUI::hide);
}

UIManager* UIManager::getInstance() {
  // A function-local instance: made after the object table and gone before it.
  static UIManager instance;
  // The type is looked up on the first call only, so UIManager has to be registered before anyone
  // calls getInstance.
  if (!INSTNACE) {
    INSTNACE = &instance;
    INSTNACE->setType(engine::registry().find<UIManager>());
  }
  return INSTNACE;
}

void UIManager::bind(engine::TypeRegistry::Builder<UIManager>& c) {
  c.base<engine::Object>();
  c.staticMethod("getInstance", &UIManager::getInstance);
  c.method("initList", &UIManager::initList);
}

void UIViewRoot::bind(engine::TypeRegistry::Builder<UIViewRoot>& c) { c.base<engine::Behaviour>(); }

void UICompatibility::SetCompatibility(bool value) {
  // The value is not remembered: one set while no recognizer exists has to be set again later.
  if (engine::GestureRecognizer* recognizer = engine::GestureRecognizer::instance()) recognizer->uiCompatibility = value;
}

void UICompatibility::bind(engine::TypeRegistry::Builder<UICompatibility>& c) {
  c.base<engine::Behaviour>();
  c.method("SetCompatibility", &UICompatibility::SetCompatibility);
}

}  // namespace ui
