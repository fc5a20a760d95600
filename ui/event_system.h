// Pointer and selection events for UI objects. Each frame the fingers of engine::TouchInput are hit-
// tested once against the canvases (engine::ui::raycast) and every kind of pointer event goes to the
// components that answer it (PointerHandler): triggers and listeners, scrollers, table-view cells and
// the looping list all hear the same fingers through this one system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace ui {

enum class EventTriggerType : std::uint8_t {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Select = 5,
  UpdateSelected = 6,
};

// The record of an event. The event system keeps and reuses records: read what you need during the
// call.
class BaseEventData : public engine::Object {
 public:
  BaseEventData();
  // The object selected when the event was raised.
  engine::Ref<engine::GameObject> selectedObject;
  static void bind(engine::TypeRegistry::Builder<BaseEventData>& c);
};

class PointerEventData : public BaseEventData {
 public:
  PointerEventData();
  int pointerId = 0;
  int button = 0;                // 0: the primary button (every touch)
  glm::vec2 position{0};         // screen pixels, origin bottom left
  glm::vec2 delta{0};            // since the finger's previous frame
  glm::vec2 pressPosition{0};    // where the finger went down
  glm::vec2 scrollDelta{0};      // wheel steps, for scroll events
  float clickTime = 0;           // unscaled time of the last click
  bool eligibleForClick = false;
  engine::Ref<engine::GameObject> pointerEnter;  // the object under the finger now
  engine::Ref<engine::GameObject> pointerPress;  // the object that took the down
  engine::Ref<engine::GameObject> pointerDrag;   // the object being dragged, if any
  bool dragging = false;
  static void bind(engine::TypeRegistry::Builder<PointerEventData>& c);
};

// What a component answers of the pointer events. The event system gives each event to the nearest
// object, from the hit object up through its parents, holding an enabled component that answers it,
// and to every such component there; enter and exit go to every object the finger comes onto or
// leaves. Components call handlerEnabled/handlerDisabled from OnEnable/OnDisable: the per-frame work
// runs while at least one handler (or engine Selectable) is enabled.
//
// The engine's Selectables (buttons, toggles) answer click and select without being handlers: a
// click presses them.
class PointerHandler {
 public:
  enum Events : unsigned {
    Enter = 1u << 0,
    Exit = 1u << 1,
    Down = 1u << 2,
    Up = 1u << 3,
    Click = 1u << 4,
    Select = 1u << 5,
    UpdateSelected = 1u << 6,
    PotentialDrag = 1u << 7,
    BeginDrag = 1u << 8,
    Drag = 1u << 9,
    EndDrag = 1u << 10,
    Scroll = 1u << 11,
    Deselect = 1u << 12,
  };
  static constexpr unsigned TriggerEvents = Enter | Exit | Down | Up | Click | Select | UpdateSelected;

  PointerHandler() = default;
  PointerHandler(const PointerHandler&) = delete;
  PointerHandler& operator=(const PointerHandler&) = delete;
  virtual ~PointerHandler();

  virtual unsigned pointerEvents() const = 0;
  virtual void OnPointerEnter(PointerEventData&) {}
  virtual void OnPointerExit(PointerEventData&) {}
  virtual void OnPointerDown(PointerEventData&) {}
  virtual void OnPointerUp(PointerEventData&) {}
  virtual void OnPointerClick(PointerEventData&) {}
  virtual void OnSelect(BaseEventData&) {}
  virtual void OnUpdateSelected(BaseEventData&) {}
  // The object stopped being the selection (another was selected, or none).
  virtual void OnDeselect(BaseEventData&) {}
  virtual void OnInitializePotentialDrag(PointerEventData&) {}
  virtual void OnBeginDrag(PointerEventData&) {}
  virtual void OnDrag(PointerEventData&) {}
  virtual void OnEndDrag(PointerEventData&) {}
  virtual void OnScroll(PointerEventData&) {}

 protected:
  void handlerEnabled();
  void handlerDisabled();
};

// An object's handler of the seven trigger events. The base handling runs the entries configured on
// the component (`triggers`); derived listeners override the events they answer.
class EventTrigger : public engine::Behaviour, public PointerHandler {
 public:
  using HostCallback = std::function<void(BaseEventData&)>;
  // One configured entry: an event kind and what it calls. Content names a script function by module
  // and function ({"eventID": "PointerClick", "module": "Shop", "function": "OnBuy"}), called with
  // the object and the event record; host code adds host callbacks.
  struct Entry {
    EventTriggerType eventID = EventTriggerType::PointerClick;
    std::string module;
    std::string function;
    HostCallback host;
  };

  EventTrigger() : engine::Behaviour(NoFrameHooks) {}

  std::vector<Entry> triggers;
  void AddTrigger(EventTriggerType id, HostCallback callback);

  unsigned pointerEvents() const override { return TriggerEvents; }
  void OnPointerEnter(PointerEventData& ev) override { runTriggers(EventTriggerType::PointerEnter, ev); }
  void OnPointerExit(PointerEventData& ev) override { runTriggers(EventTriggerType::PointerExit, ev); }
  void OnPointerDown(PointerEventData& ev) override { runTriggers(EventTriggerType::PointerDown, ev); }
  void OnPointerUp(PointerEventData& ev) override { runTriggers(EventTriggerType::PointerUp, ev); }
  void OnPointerClick(PointerEventData& ev) override { runTriggers(EventTriggerType::PointerClick, ev); }
  void OnSelect(BaseEventData& ev) override { runTriggers(EventTriggerType::Select, ev); }
  void OnUpdateSelected(BaseEventData& ev) override { runTriggers(EventTriggerType::UpdateSelected, ev); }

  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }
  static void bind(engine::TypeRegistry::Builder<EventTrigger>& c);

 protected:
  // For derived components with per-frame hooks.
  explicit EventTrigger(std::uint8_t hooks) : engine::Behaviour(hooks) {}
  // Runs the configured entries of `id`, in order.
  void runTriggers(EventTriggerType id, BaseEventData& ev);
};

// The selection and the settings of the pointer events; the per-frame work itself is internal.
class EventSystem : public engine::Object {
 public:
  // Pixels a finger may move from where it went down and still click; beyond it a drag begins.
  static inline float dragThreshold = 10.0f;

  static engine::GameObject* currentSelectedGameObject();
  // Selects `go` (nothing: clears the selection). When it changes, the handlers of the old selection
  // get a deselect event, then those of `go` a select event.
  static void SetSelectedGameObject(engine::GameObject* go);

  // The nearest object, from `from` up through its parents, with an enabled component answering
  // `event` (a PointerHandler::Events bit); null when none.
  static engine::GameObject* handlerObject(engine::GameObject* from, unsigned event);
  // Gives `ev` to every enabled component of `target` answering `event`.
  static void send(engine::GameObject* target, unsigned event, BaseEventData& ev);

  // Runs one frame of pointer events on `world` (the input phase does this while a handler is
  // enabled).
  static void tick(engine::World& world);
  // Forgets fingers and the selection (tests, a new world).
  static void reset();
  // Lets touches press the engine's Selectables (registerUiHelperTypes does this).
  static void watchSelectables();

  static void bind(engine::TypeRegistry::Builder<EventSystem>& c);
};

// The event kind of a content name ("PointerClick", ...); false for an unknown one.
bool eventTriggerTypeFromName(std::string_view name, EventTriggerType& out);

}  // namespace ui
