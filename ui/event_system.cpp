/*
 * Turns each frame's touches into hover, press, click, drag and selection events for UI objects.
 * tick runs in the world's input phase: it finds or makes the record of each finger, hit-tests it
 * and hands it to press, move, release and hover, which look up targets with handlerObject and
 * deliver through send. They all share one State. Handlers and engine Selectables are listed there
 * while enabled, which installs the phase hook, and the last one to leave drops it. Handlers run
 * in the middle of tick, so a request to clear the fingers waits until tick ends.
 */
#include "ui/event_system.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <span>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/touch_input.h"
#include "engine/ui/ui.h"
#include "frame/script_bridge.h"

namespace ui {

namespace {

using engine::GameObject;
using engine::Ref;

// Indexed by the value of EventTriggerType, so the order must match the enum: "PointerClick" is at
// 4. Both directions of the conversion cast between index and enum.
constexpr std::array<const char*, 7> kTypeNames = {"PointerEnter", "PointerExit", "PointerDown", "PointerUp",
                                                   "PointerClick", "Select",      "UpdateSelected"};

// One finger, from its first touch until the tick in which it ends or goes missing. The same event
// record serves all its events, so what press stores is still there for move and release.
struct Pointer {
  int id = 0;
  std::unique_ptr<PointerEventData> data;
  // Chosen when the finger goes down: the objects that click and drag for it.
  Ref<GameObject> clickTarget, dragTarget;
  std::vector<Ref<GameObject>> hovered;  // the object under the finger and its parents
  bool seen = false;                     // present in this frame's touches
};

struct State {
  engine::World* world = nullptr;
  engine::World::PhaseHook hook;
  // Raw pointers, kept valid by handlerDisabled and the destructor removing them. The list only
  // tells whether work is needed; delivery finds components on the target object, so the order
  // here has no effect.
  std::vector<PointerHandler*> live;
  std::vector<engine::Selectable*> pressables;  // enabled engine Selectables
  std::vector<std::unique_ptr<Pointer>> pointers;
  Ref<GameObject> selected;
  std::unique_ptr<BaseEventData> selectData;
  // Set while a frame's events run: the finger records stay put even when a handler disables the
  // last handler or resets the system; `clearAfter` does it once the frame is through.
  bool ticking = false;
  // Also read by tick between touches: once set, the rest of the frame's touches are skipped.
  bool clearAfter = false;
};

State& state() {
  static State s;
  return s;
}

// There is one shared record, refreshed on each call. A selection change made inside a handler
// therefore rewrites the record that the outer handler is holding.
BaseEventData& selectData() {
  State& s = state();
  if (!s.selectData) s.selectData = std::make_unique<BaseEventData>();
  s.selectData->selectedObject = s.selected;
  return *s.selectData;
}

// Null unless the component is a handler that answers this event, is not being destroyed, and is
// an active, enabled Behaviour. A handler that is not a Behaviour gets no events.
PointerHandler* answering(engine::Component* c, unsigned event) {
  auto* h = dynamic_cast<PointerHandler*>(c);
  if (!h || !(h->pointerEvents() & event) || c->destroyRequested()) return nullptr;
  auto* b = dynamic_cast<engine::Behaviour*>(c);
  return b && b->isActiveAndEnabled() ? h : nullptr;
}

// An engine widget that is pressed by a click and takes the selection, without being a handler.
engine::Selectable* pressable(engine::Component* c, unsigned event) {
  if (event != PointerHandler::Click && event != PointerHandler::Select) return nullptr;
  auto* s = dynamic_cast<engine::Selectable*>(c);
  // A Selectable that is also a PointerHandler is left to answering(), so a click is not given to
  // it twice.
  if (!s || dynamic_cast<PointerHandler*>(c) || s->destroyRequested() || !s->isActiveAndEnabled()) return nullptr;
  return s;
}

bool answers(engine::Component* c, unsigned event) { return answering(c, event) || pressable(c, event); }

void deliver(PointerHandler& h, unsigned event, BaseEventData& ev) {
  // Only select and update-selected carry a base record; the others are always pointer records.
  auto& p = static_cast<PointerEventData&>(ev);
  // Takes a single event bit; a mask of several matches no case and delivers nothing. Select,
  // UpdateSelected and Deselect handlers get ev itself, the others need a real PointerEventData.
  switch (event) {
    case PointerHandler::Enter: h.OnPointerEnter(p); break;
    case PointerHandler::Exit: h.OnPointerExit(p); break;
    case PointerHandler::Down: h.OnPointerDown(p); break;
    case PointerHandler::Up: h.OnPointerUp(p); break;
    case PointerHandler::Click: h.OnPointerClick(p); break;
    case PointerHandler::Select: h.OnSelect(ev); break;
    case PointerHandler::UpdateSelected: h.OnUpdateSelected(ev); break;
    case PointerHandler::PotentialDrag: h.OnInitializePotentialDrag(p); break;
    case PointerHandler::BeginDrag: h.OnBeginDrag(p); break;
    case PointerHandler::Drag: h.OnDrag(p); break;
    case PointerHandler::EndDrag: h.OnEndDrag(p); break;
    case PointerHandler::Scroll: h.OnScroll(p); break;
    case PointerHandler::Deselect: h.OnDeselect(ev); break;
    default: break;
  }
}

// Ordered from the object up to its root; empty for null. Handles rather than pointers, because
// the list is kept across frames and across handler calls.
std::vector<Ref<GameObject>> chainOf(GameObject* go) {
  std::vector<Ref<GameObject>> out;
  for (engine::Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) out.emplace_back(t->gameObject());
  return out;
}

// Exits the objects the finger left and enters those it came onto; the parents both share hear
// neither.
void hover(Pointer& p, GameObject* hit) {
  std::vector<Ref<GameObject>> now = chainOf(hit);
  const auto shared = [](const std::vector<Ref<GameObject>>& in, const Ref<GameObject>& o) {
    return std::find(in.begin(), in.end(), o) != in.end();
  };
  // Both lists are settled before the first event goes out. Going from a label in button A to
  // button B under the same panel, the label and then A exit, B enters, and the panel hears
  // nothing.
  std::vector<Ref<GameObject>> before = std::move(p.hovered);
  p.hovered = now;
  p.data->pointerEnter = Ref<GameObject>(hit);
  for (const Ref<GameObject>& o : before)
    if (!shared(now, o)) EventSystem::send(o.get(), PointerHandler::Exit, *p.data);
  for (const Ref<GameObject>& o : now)
    if (!shared(before, o)) EventSystem::send(o.get(), PointerHandler::Enter, *p.data);
}

bool beyondThreshold(const Pointer& p) {
  // Straight distance from the press point, and strictly greater: down at (100,100), a finger at
  // (106,108) is exactly 10 pixels away and may still click, while one at (107,108) is past it.
  return glm::length(p.data->position - p.data->pressPosition) > EventSystem::dragThreshold;
}

void press(Pointer& p, GameObject* hit) {
  PointerEventData& d = *p.data;
  d.pressPosition = d.position;
  d.dragging = false;
  d.pointerDrag = nullptr;
  // Each event finds its own target, so a button inside a scroller can take the click while the
  // scroller takes the drag. Click, drag and down targets are fixed before the Down handlers run;
  // the select and potential drag targets are looked up afterwards and see what those handlers
  // changed.
  p.clickTarget = Ref<GameObject>(EventSystem::handlerObject(hit, PointerHandler::Click));
  p.dragTarget = Ref<GameObject>(EventSystem::handlerObject(hit, PointerHandler::Drag));
  d.eligibleForClick = p.clickTarget.get() != nullptr;
  GameObject* down = EventSystem::handlerObject(hit, PointerHandler::Down);
  d.pointerPress = Ref<GameObject>(down);
  d.selectedObject = state().selected;
  EventSystem::send(down, PointerHandler::Down, d);
  // The object the finger went down on becomes the selection; down on nothing clears it.
  EventSystem::SetSelectedGameObject(EventSystem::handlerObject(hit, PointerHandler::Select));
  EventSystem::send(EventSystem::handlerObject(hit, PointerHandler::PotentialDrag), PointerHandler::PotentialDrag, d);
}

void move(Pointer& p) {
  PointerEventData& d = *p.data;
  // Either a drag is running, and each frame with movement sends one Drag, or the finger is still
  // within the threshold and nothing happens yet.
  if (d.dragging || !beyondThreshold(p)) {
    if (d.dragging && d.delta != glm::vec2(0.0f)) EventSystem::send(d.pointerDrag.get(), PointerHandler::Drag, d);
    return;
  }
  // Crossing the threshold costs the click for the rest of this press, even if nothing here can be
  // dragged or the finger comes back.
  d.eligibleForClick = false;
  GameObject* target = p.dragTarget.get();
  if (!target) return;
  d.dragging = true;
  d.pointerDrag = Ref<GameObject>(target);
  EventSystem::send(target, PointerHandler::BeginDrag, d);
  // A press on something else than what drags ends when the drag begins: no click follows.
  if (GameObject* pressed = d.pointerPress.get(); pressed && pressed != target) {
    EventSystem::send(pressed, PointerHandler::Up, d);
    // Cleared so that release does not send this object a second Up. When the pressed object is
    // itself the drag target, its Up comes at release instead.
    d.pointerPress = nullptr;
  }
  // The move that crossed the threshold is the drag's first.
  if (d.delta != glm::vec2(0.0f)) EventSystem::send(d.pointerDrag.get(), PointerHandler::Drag, d);
}

// The finger is lifted (`canClick`) or cancelled or gone.
void release(Pointer& p, GameObject* hit, bool canClick, float now) {
  PointerEventData& d = *p.data;
  // Checked again here because a finger can cover the distance in its last frame, without a move
  // in between.
  if (beyondThreshold(p)) d.eligibleForClick = false;
  d.selectedObject = state().selected;
  EventSystem::send(d.pointerPress.get(), PointerHandler::Up, d);
  GameObject* click = p.clickTarget.get();
  // The finger must come up over the same click object it went down on. The lookup is repeated
  // after Up, so an Up handler that disables the object prevents the click; a host handler can
  // also clear eligibleForClick on the record.
  if (click && canClick && d.eligibleForClick && EventSystem::handlerObject(hit, PointerHandler::Click) == click) {
    d.clickTime = now;
    EventSystem::send(click, PointerHandler::Click, d);
  }
  if (d.dragging) EventSystem::send(d.pointerDrag.get(), PointerHandler::EndDrag, d);
  d.dragging = false;
  d.pointerDrag = nullptr;
  d.pointerPress = nullptr;
  d.eligibleForClick = false;
  p.clickTarget = nullptr;
  p.dragTarget = nullptr;
  // Leaves hovered empty, which keeps the clean-up loop in tick from releasing this finger again.
  if (!p.hovered.empty()) hover(p, nullptr);
}

// Records are held by unique_ptr, so the returned reference stays good when the vector grows for
// another finger.
Pointer& pointer(int id) {
  State& s = state();
  for (auto& p : s.pointers)
    if (p->id == id) return *p;
  auto p = std::make_unique<Pointer>();
  p->id = id;
  p->data = std::make_unique<PointerEventData>();
  p->data->pointerId = id;
  s.pointers.push_back(std::move(p));
  return *s.pointers.back();
}

void clearPointers() {
  State& s = state();
  if (s.ticking) s.clearAfter = true;
  else s.pointers.clear();
}

void ensureHook(engine::World& world) {
  State& s = state();
  // Enabling more handlers in the same world costs nothing. A different world takes over the hook,
  // and the fingers of the old one are forgotten.
  if (s.world == &world) return;
  s.world = &world;
  clearPointers();
  s.hook = world.onPhase(engine::Phase::Input, [w = &world] { EventSystem::tick(*w); });
}

// The last handler takes the per-frame work with it, so a later world starts its own.
void dropHookIfIdle() {
  State& s = state();
  // Both lists must be empty: a screen with only engine buttons still needs the per-frame work.
  if (!s.live.empty() || !s.pressables.empty()) return;
  s.hook.reset();
  s.world = nullptr;
  clearPointers();
}

}  // namespace

// Exact, case-sensitive match. `out` is left as it was when the name is unknown.
bool eventTriggerTypeFromName(std::string_view name, EventTriggerType& out) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i)
    if (name == kTypeNames[i]) {
      out = static_cast<EventTriggerType>(i);
      return true;
    }
  return false;
}

// ---- records ----

BaseEventData::BaseEventData() { setType(engine::registry().find<BaseEventData>()); }
// The base constructor has already set the type to BaseEventData; this replaces it, so scripts see
// the pointer fields.
PointerEventData::PointerEventData() { setType(engine::registry().find<PointerEventData>()); }

void BaseEventData::bind(engine::TypeRegistry::Builder<BaseEventData>& c) {
  c.base<engine::Object>().script();
  c.property("selectedObject", [](const BaseEventData* d) { return d->selectedObject.get(); });
}

void PointerEventData::bind(engine::TypeRegistry::Builder<PointerEventData>& c) {
  c.base<BaseEventData>().script();
  // Scripts may read the fields registered with these flags but not assign them, as the system
  // relies on their values between events.
  constexpr std::uint32_t read = engine::Script | engine::ReadOnly;
  c.field("pointerId", &PointerEventData::pointerId, read);
  c.field("position", &PointerEventData::position, read);
  c.field("delta", &PointerEventData::delta, read);
  c.field("pressPosition", &PointerEventData::pressPosition, read);
  c.field("clickTime", &PointerEventData::clickTime, read);
  c.field("eligibleForClick", &PointerEventData::eligibleForClick, read);
  c.property("pointerEnter", [](const PointerEventData* d) { return d->pointerEnter.get(); });
  c.property("pointerPress", [](const PointerEventData* d) { return d->pointerPress.get(); });
  c.property("pointerDrag", [](const PointerEventData* d) { return d->pointerDrag.get(); });
  c.field("dragging", &PointerEventData::dragging, read);
}

// ---- PointerHandler ----

PointerHandler::~PointerHandler() {
  // Covers a handler destroyed without being disabled first; removing one that is not listed does
  // nothing.
  std::erase(state().live, this);
  dropHookIfIdle();
}

void PointerHandler::handlerEnabled() {
  State& s = state();
  if (std::find(s.live.begin(), s.live.end(), this) == s.live.end()) s.live.push_back(this);
  // Without a current world the handler is only listed. The hook then comes with the next handler
  // or Selectable enabled while a world is current.
  if (engine::World* w = engine::World::currentOrNull()) ensureHook(*w);
}

void PointerHandler::handlerDisabled() {
  std::erase(state().live, this);
  dropHookIfIdle();
}

// ---- EventTrigger ----

void EventTrigger::AddTrigger(EventTriggerType id, HostCallback callback) {
  // runTriggers treats an entry without a host callback as a script entry, so an empty callback is
  // not stored.
  if (!callback) return;
  Entry e;
  e.eventID = id;
  e.host = std::move(callback);
  triggers.push_back(std::move(e));
}

void EventTrigger::runTriggers(EventTriggerType id, BaseEventData& ev) {
  // Copied: an entry may change the list.
  const std::vector<Entry> entries = triggers;
  // An exception from one entry skips the ones after it; it is caught and logged in
  // EventSystem::send.
  for (const Entry& e : entries) {
    if (e.eventID != id) continue;
    // A host callback wins over a script function. An entry with neither does nothing.
    if (e.host) {
      e.host(ev);
    } else if (!e.function.empty()) {
      const engine::Value args[] = {engine::Value(gameObject() ? gameObject()->id() : engine::ObjectId{}),
                                    engine::Value(ev.id())};
      frame::ScriptBridge::call(e.module, e.function, args);
    }
  }
}

void EventTrigger::bind(engine::TypeRegistry::Builder<EventTrigger>& c) {
  c.base<engine::Behaviour>().script();
  c.property(
      "triggers",
      [](const EventTrigger* t) {
        engine::ValueList out;
        for (const Entry& e : t->triggers) {
          if (e.host) continue;  // host callbacks are not content
          out.push_back(engine::Value(engine::ValueMap{
              {"eventID", kTypeNames[static_cast<std::size_t>(e.eventID)]},
              {"module", e.module},
              {"function", e.function}}));
        }
        return out;
      },
      [](EventTrigger* t, const engine::ValueList& list) {
        // Assigning replaces the content entries only. Host callbacks stay and come first: [host
        // A, script B] assigned [C] becomes [host A, C].
        std::erase_if(t->triggers, [](const Entry& e) { return !e.host; });
        for (const engine::Value& v : list) {
          Entry e;
          for (const auto& [key, value] : v.asMap()) {
            if (key.asString() == "eventID") eventTriggerTypeFromName(value.asString(), e.eventID);
            if (key.asString() == "module") e.module = value.asString();
            if (key.asString() == "function") e.function = value.asString();
          }
          t->triggers.push_back(std::move(e));
        }
      },
      engine::Serialized);
  // Content must name a known event, a module and a function for every entry; anything else is refused.
  engine::FieldInfo& field = c.info().fields.back();
  // Wraps the setter of the last registered field, so this must directly follow the "triggers"
  // property. The whole list is checked before the plain setter runs, so one bad entry leaves the
  // current triggers untouched; an empty list passes and removes the content entries.
  field.set = [plain = field.set](engine::Object* self, const engine::Value& v) {
    if (v.kind() != engine::ValueKind::List) return false;
    for (const engine::Value& e : v.asList()) {
      if (e.kind() != engine::ValueKind::Map) return false;
      bool id = false, module = false, function = false;
      for (const auto& [key, value] : e.asMap()) {
        if (value.kind() != engine::ValueKind::String) return false;
        EventTriggerType ignored;
        if (key.asString() == "eventID") id = eventTriggerTypeFromName(value.asString(), ignored);
        else if (key.asString() == "module") module = !value.asString().empty();
        else if (key.asString() == "function") function = !value.asString().empty();
        else return false;
      }
      // For example {"eventID": "PointerClick", "module": "Shop"} is refused, as no function was
      // named.
      if (!id || !module || !function) return false;
    }
    return plain(self, v);
  };
}

// ---- EventSystem ----

GameObject* EventSystem::currentSelectedGameObject() { return state().selected.get(); }

void EventSystem::SetSelectedGameObject(GameObject* go) {
  State& s = state();
  // Selecting the current selection again sends no events.
  if (s.selected.get() == go) return;
  GameObject* old = s.selected.get();
  // Changed before the Deselect goes out, so handlers of the old object already see the new
  // selection, both here and in the record's selectedObject.
  s.selected = Ref<GameObject>(go);
  send(old, PointerHandler::Deselect, selectData());
  // A deselect handler may have selected something else meanwhile; that choice stands.
  if (s.selected.get() == go) send(go, PointerHandler::Select, selectData());
}

// Starts with `from` itself. The result is the object, not the component, since send gives the
// event to each answering component on it.
GameObject* EventSystem::handlerObject(GameObject* from, unsigned event) {
  for (engine::Transform* t = from ? from->transform() : nullptr; t; t = t->parent()) {
    GameObject* go = t->gameObject();
    for (const auto& c : go->components())
      if (answers(c.get(), event)) return go;
  }
  return nullptr;
}

void EventSystem::send(GameObject* target, unsigned event, BaseEventData& ev) {
  if (!target) return;
  // The components now, as handles: a handler may destroy or add components while they run.
  std::vector<Ref<engine::Component>> now;
  // Only those answering now are collected; components added by a handler wait for a later event.
  for (const auto& c : target->components())
    if (answers(c.get(), event)) now.emplace_back(c.get());
  for (const Ref<engine::Component>& r : now) {
    engine::Component* c = r.get();
    if (!c) continue;
    try {
      // Asked again just before the call, because an earlier handler may have disabled or
      // destroyed this one. A plain Selectable reacts to Click alone: answering Select merely lets
      // it become the selection.
      if (PointerHandler* h = answering(c, event)) deliver(*h, event, ev);
      else if (engine::Selectable* p = pressable(c, event); p && event == PointerHandler::Click) p->Press();
    } catch (const std::exception& e) {
      engine::log::error("pointer event on {}: {}", c->gameObject() ? c->gameObject()->name() : "?", e.what());
    }
  }
}

void EventSystem::tick(engine::World& world) {
  State& s = state();
  // The second test stops a handler that calls tick from starting a frame within the frame.
  if ((s.live.empty() && s.pressables.empty()) || s.ticking) return;
  s.ticking = true;
  struct Done {
    State& s;
    // Runs on each way out, the early return and exceptions included, so ticking cannot stay set
    // and block later frames.
    ~Done() {
      s.ticking = false;
      if (s.clearAfter || (s.live.empty() && s.pressables.empty())) s.pointers.clear();
      s.clearAfter = false;
    }
  } done{s};
  const float now = static_cast<float>(world.time().unscaledTime);
  for (auto& p : s.pointers) p->seen = false;
  // Copied: a handler may queue or reset touches while the events run.
  const std::span<const engine::Touch> frameTouches = engine::TouchInput::touches(world);
  const std::vector<engine::Touch> touches(frameTouches.begin(), frameTouches.end());
  for (const engine::Touch& t : touches) {
    if (s.clearAfter) break;
    Pointer& p = pointer(t.fingerId);
    p.seen = true;
    const bool canceled = t.phase == engine::TouchPhase::Canceled;
    // A cancel carries no position: the finger is where it was last seen.
    if (!canceled) p.data->position = t.position;
    p.data->delta = canceled ? glm::vec2(0.0f) : t.deltaPosition;
    // One hit test per finger and frame serves every event of this frame.
    GameObject* hit = canceled ? nullptr : engine::ui::raycast(world, t.position);
    // Set before the events, because move sends its drag events ahead of hover and their handlers
    // should see the object now under the finger.
    p.data->pointerEnter = Ref<GameObject>(hit);
    switch (t.phase) {
      case engine::TouchPhase::Began:
        // A finger that begins while still pressed never had its end reported. The old press is
        // closed first, without a click.
        if (p.data->pointerPress || p.data->dragging) release(p, nullptr, false, now);
        hover(p, hit);
        press(p, hit);
        break;
      case engine::TouchPhase::Moved:
      case engine::TouchPhase::Stationary:
        move(p);
        hover(p, hit);
        break;
      case engine::TouchPhase::Ended:
      case engine::TouchPhase::Canceled:
        release(p, hit, !canceled, now);
        // Marks the record for removal by the loop below, so the same finger id starts afresh next
        // time.
        p.seen = false;  // the finger is gone
        break;
    }
  }
  if (s.clearAfter) return;
  // Fingers that ended, or vanished without an end (a reset of the touches), leave their objects.
  for (std::size_t i = 0; i < s.pointers.size();) {
    Pointer& p = *s.pointers[i];
    if (p.seen) {
      ++i;
      continue;
    }
    // A finger that ended has nothing left to release. One that vanished still gets its Up,
    // EndDrag and Exit events, but no click.
    if (p.data->pointerPress || p.data->dragging || !p.hovered.empty()) release(p, nullptr, false, now);
    s.pointers.erase(s.pointers.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (GameObject* go = s.selected.get()) {
    // The selected object hears this each frame while active. If it has become inactive, the
    // selection is dropped without a Deselect event.
    if (go->activeInHierarchy()) send(go, PointerHandler::UpdateSelected, selectData());
    else s.selected = nullptr;
  }
}

// No Up, Exit or Deselect events are sent. During a tick the finger records go when the tick ends,
// but the selection is cleared at once.
void EventSystem::reset() {
  clearPointers();
  state().selected = nullptr;
}

void EventSystem::watchSelectables() {
  // Does for Selectables what handlerEnabled and handlerDisabled do for handlers: lists each one
  // once and keeps the hook as long as any is enabled.
  engine::ui::watchSelectables([](engine::Selectable* selectable, bool enabled) {
    State& s = state();
    if (!enabled) {
      std::erase(s.pressables, selectable);
      dropHookIfIdle();
      return;
    }
    if (std::find(s.pressables.begin(), s.pressables.end(), selectable) == s.pressables.end())
      s.pressables.push_back(selectable);
    if (engine::World* w = engine::World::currentOrNull()) ensureHook(*w);
  });
}

void EventSystem::bind(engine::TypeRegistry::Builder<EventSystem>& c) {
  c.base<engine::Object>().script();
  c.staticProperty("currentSelectedGameObject", &EventSystem::currentSelectedGameObject);
  c.staticMethod("SetSelectedGameObject", &EventSystem::SetSelectedGameObject);
}

}  // namespace ui
