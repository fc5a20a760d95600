// The gesture bridge, filed as "InputManager": scripts register functions per gesture event name,
// for the whole screen or for one scene object, and the manager calls them when the recognizer
// reports that gesture (an object's function only when the gesture is over that object).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"
#include "engine/input/gesture_recognizer.h"
#include "frame/base.h"

namespace input_sound {

class InputManager : public frame::Manager {
 public:
  InputManager() = default;
  ~InputManager() override;

  // With no object, appends to the screen-wide list (a function added twice runs twice); with an
  // object, the function becomes that object's handler for the event.
  void AddEvent(const std::string& name, engine::GameObject* object, engine::CallablePtr function);
  // Removes the object's handler; the screen-wide list stays. No object: a script error.
  void RemoveEvent(const std::string& name, engine::GameObject* object);
  void ClearEvents();
  // A fresh recognizer and an empty event table.
  void ResetTouchKit();
  // Empties the table and ends the recognizer; no gesture arrives until ResetTouchKit.
  void Destroyself();

  // Calls the functions registered for `name` with the gesture (what the recognizer's reports do).
  void Dispatch(std::string_view name, engine::Gesture* gesture);

  // The script event name of a recognizer gesture (the NotiConst touch names).
  static std::string_view eventName(engine::GestureType type);

  engine::GestureRecognizer* recognizer() const { return recognizer_.get(); }
  // Handlers of an event: the screen-wide functions and the objects with one (tests, tools).
  std::size_t screenWideCount(std::string_view name) const;
  std::size_t objectHandlerCount(std::string_view name) const;

  void OnEnable() override;
  void Start() override;
  void OnDestroy() override;
  static void bind(engine::TypeRegistry::Builder<InputManager>& c);

 private:
  struct Entry {
    engine::Ref<engine::GameObject> object;
    bool screenWide = false;
    std::vector<engine::CallablePtr> functions;  // screen-wide list, or the one handler
  };
  struct EventTable {
    std::string name;
    std::vector<Entry> entries;  // in the order the objects were first added
  };
  EventTable* table(std::string_view name);
  const EventTable* table(std::string_view name) const;
  void makeRecognizer();
  void endRecognizer();
  void syncDoubleTapWait();

  std::vector<EventTable> inputEvents_;
  engine::Ref<engine::GestureRecognizer> recognizer_;
  std::vector<std::uint64_t> subscriptions_;
};

}  // namespace input_sound
