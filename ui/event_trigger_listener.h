// Pointer and selection handlers for scripts. EventTriggerListener carries all seven events on one
// component, with handlers that get only the object; the per-event listeners (ClickListener, ...)
// carry one event each, with handlers that also get the event record, and are managed through
// EventTriggerListener's static Add and Remove operations.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "ui/event_system.h"

namespace ui {

// Handlers called in the order they were added: script functions, or host functions made with
// hostHandler. A handler that fails is logged and the others still run.
class Delegate {
 public:
  // Appends; the same handler added twice runs twice. A missing handler is ignored.
  void add(engine::CallablePtr handler);
  // Removes the last occurrence; false when it is not there.
  bool removeLast(const engine::CallablePtr& handler);
  // Replaces every handler with `handler` (a missing one clears).
  void set(engine::CallablePtr handler);
  // The first handler, or nothing.
  engine::CallablePtr first() const { return handlers_.empty() ? nullptr : handlers_.front(); }
  bool empty() const { return handlers_.empty(); }
  std::size_t size() const { return handlers_.size(); }
  void invoke(std::span<const engine::Value> args) const;

 private:
  std::vector<engine::CallablePtr> handlers_;
};

using VoidDelegate = Delegate;          // (go)
using PointerEventDelegate = Delegate;  // (go, pointer event record)
using BaseEventDelegate = Delegate;     // (go, base event record)

// A host function as a handler; each call of hostHandler makes a distinct handler.
engine::CallablePtr hostHandler(std::function<void(std::span<const engine::Value>)> function);

class EventTriggerListener : public EventTrigger {
 public:
  VoidDelegate onClick, onDown, onEnter, onExit, onUp, onSelect, onUpdateSelect;

  // The object's listener, added first when it has none; nothing for a missing object.
  static EventTriggerListener* Get(engine::GameObject* go);

  // Find the object's per-event listener (adding it when absent) and append the handler.
  static void AddClick(engine::GameObject* obj, engine::CallablePtr del);
  static void AddDown(engine::GameObject* obj, engine::CallablePtr del);
  static void AddEnter(engine::GameObject* obj, engine::CallablePtr del);
  static void AddExit(engine::GameObject* obj, engine::CallablePtr del);
  static void AddUp(engine::GameObject* obj, engine::CallablePtr del);
  static void AddSelect(engine::GameObject* obj, engine::CallablePtr del);
  static void AddUpdateSelected(engine::GameObject* obj, engine::CallablePtr del);
  // Remove the handler's last occurrence from the object's per-event listener, if it has one; the
  // listener stays on the object.
  static void RemoveClick(engine::GameObject* obj, const engine::CallablePtr& del);
  static void RemoveDown(engine::GameObject* obj, const engine::CallablePtr& del);
  static void RemoveEnter(engine::GameObject* obj, const engine::CallablePtr& del);
  static void RemoveExit(engine::GameObject* obj, const engine::CallablePtr& del);
  static void RemoveUp(engine::GameObject* obj, const engine::CallablePtr& del);
  static void RemoveSelect(engine::GameObject* obj, const engine::CallablePtr& del);
  static void RemoveUpdateSelected(engine::GameObject* obj, const engine::CallablePtr& del);

  void OnPointerClick(PointerEventData& ev) override;
  void OnPointerDown(PointerEventData& ev) override;
  void OnPointerEnter(PointerEventData& ev) override;
  void OnPointerExit(PointerEventData& ev) override;
  void OnPointerUp(PointerEventData& ev) override;
  void OnSelect(BaseEventData& ev) override;
  void OnUpdateSelected(BaseEventData& ev) override;

  static void bind(engine::TypeRegistry::Builder<EventTriggerListener>& c);

 private:
  void call(const VoidDelegate& d) const;
};

// Calls its handlers with the object and the record after the configured entries have run.
class ClickListener : public EventTrigger {
 public:
  PointerEventDelegate onClick;
  void OnPointerClick(PointerEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<ClickListener>& c);
};

class DownListener : public EventTrigger {
 public:
  PointerEventDelegate onDown;
  void OnPointerDown(PointerEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<DownListener>& c);
};

class EnterListener : public EventTrigger {
 public:
  PointerEventDelegate onEnter;
  void OnPointerEnter(PointerEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<EnterListener>& c);
};

class ExitListener : public EventTrigger {
 public:
  PointerEventDelegate onExit;
  void OnPointerExit(PointerEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<ExitListener>& c);
};

class UpListener : public EventTrigger {
 public:
  PointerEventDelegate onUp;
  void OnPointerUp(PointerEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<UpListener>& c);
};

class SelectListener : public EventTrigger {
 public:
  BaseEventDelegate onSelect;
  void OnSelect(BaseEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<SelectListener>& c);
};

class UpdateSelectListener : public EventTrigger {
 public:
  BaseEventDelegate onUpdateSelect;
  void OnUpdateSelected(BaseEventData& ev) override;
  static void bind(engine::TypeRegistry::Builder<UpdateSelectListener>& c);
};

}  // namespace ui
