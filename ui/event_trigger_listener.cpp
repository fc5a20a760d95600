/*
 * Calls stored handlers when pointer events arrive, in two separate ways. EventTriggerListener
 * holds one Delegate per event and passes its handlers the object alone; the per-event listeners
 * are components with a single Delegate and pass the object and the event record. The static Add
 * and Remove functions work on the per-event listeners, so a handler given to AddClick does not
 * appear in EventTriggerListener::onClick. Delegate keeps the handlers in order and shields the
 * caller from their failures.
 */
#include "ui/event_trigger_listener.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "engine/core/log.h"

namespace ui {

namespace {

using engine::CallablePtr;
using engine::GameObject;
using engine::Value;

// Wraps a host function as a handler. It equals only itself: wrapping the same function twice
// gives two different handlers, so whoever wants to remove one later must keep the pointer that
// hostHandler returned.
class HostHandler final : public engine::Callable {
 public:
  explicit HostHandler(std::function<void(std::span<const Value>)> f) : f_(std::move(f)) {}
  std::vector<Value> call(std::span<const Value> args) const override {
    f_(args);
    return {};
  }
  bool equals(const engine::Callable& other) const override { return this == &other; }
  bool alive() const override { return true; }

 private:
  std::function<void(std::span<const Value>)> f_;
};

// The same object, or two that call themselves equal, so a handler wrapped anew can still be found
// for removal if its equals allows it.
bool sameHandler(const CallablePtr& a, const CallablePtr& b) { return a == b || (a && b && a->equals(*b)); }

template <class L>
L* listenerOf(GameObject* go, bool add) {
  if (!go) return nullptr;
  if (L* l = go->GetComponent<L>()) return l;
  // Removal passes false, so asking to remove a handler does not create a listener.
  return add ? go->AddComponent<L>() : nullptr;
}

template <class L>
void addTo(GameObject* obj, CallablePtr del, Delegate L::*field) {
  // The member pointer selects both the component type and its list. The listener is created even
  // when `del` is null, though the null handler itself is not stored.
  if (L* l = listenerOf<L>(obj, true)) (l->*field).add(std::move(del));
}

template <class L>
void removeFrom(GameObject* obj, const CallablePtr& del, Delegate L::*field) {
  if (L* l = listenerOf<L>(obj, false)) (l->*field).removeLast(del);
}

// An empty Value when the component has no object.
Value objectOf(const engine::Component& c) { return c.gameObject() ? Value(c.gameObject()->id()) : Value(); }

// Scripts read a handler field as its first handler and assign it as the only one.
template <class T>
void handlerProperty(engine::TypeRegistry::Builder<T>& c, const char* name, Delegate T::*field) {
  // With handlers [a, b], reading gives a, and assigning a back leaves only [a]. Assigning null
  // empties the list.
  c.property(
      name, [field](const T* t) { return (t->*field).first(); },
      [field](T* t, CallablePtr f) { (t->*field).set(std::move(f)); });
}

}  // namespace

// ---- Delegate ----

void Delegate::add(CallablePtr handler) {
  // Null is dropped here, which lets invoke call its entries without checking them. Duplicates are
  // kept, and each runs.
  if (handler) handlers_.push_back(std::move(handler));
}

bool Delegate::removeLast(const CallablePtr& handler) {
  if (!handler) return false;
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
    if (sameHandler(*it, handler)) {
      // A reverse iterator's base() points one past its element, so the next one's base() is the
      // element itself. Removing a from [a, b, a] takes the last and leaves [a, b].
      handlers_.erase(std::next(it).base());
      return true;
    }
  return false;
}

void Delegate::set(CallablePtr handler) {
  handlers_.clear();
  add(std::move(handler));
}

void Delegate::invoke(std::span<const Value> args) const {
  // Copied: a handler may add or remove handlers, or destroy the listener that owns this list.
  const std::vector<CallablePtr> snapshot = handlers_;
  // Because of the copy, a handler removed during the call still runs this time, and an added one
  // waits for the next event.
  for (const CallablePtr& h : snapshot) {
    // Tested right before each call, since an earlier handler may have ended this one.
    if (!h->alive()) continue;
    // A failing handler is logged and the remaining ones still run.
    try {
      h->call(args);
    } catch (const std::exception& e) {
      engine::log::error("a pointer event handler failed: {}", e.what());
    }
  }
}

CallablePtr hostHandler(std::function<void(std::span<const Value>)> function) {
  return std::make_shared<HostHandler>(std::move(function));
}

// ---- EventTriggerListener ----

EventTriggerListener* EventTriggerListener::Get(GameObject* go) { return listenerOf<EventTriggerListener>(go, true); }

void EventTriggerListener::call(const VoidDelegate& d) const {
  if (d.empty()) return;
  // The object's id is taken before the handlers run, as one of them may destroy this listener.
  const Value args[] = {objectOf(*this)};
  d.invoke(args);
}

// These overrides replace those of EventTrigger without calling them, so entries in `triggers` do
// not run on this component.
void EventTriggerListener::OnPointerClick(PointerEventData&) { call(onClick); }
void EventTriggerListener::OnPointerDown(PointerEventData&) { call(onDown); }
void EventTriggerListener::OnPointerEnter(PointerEventData&) { call(onEnter); }
void EventTriggerListener::OnPointerExit(PointerEventData&) { call(onExit); }
void EventTriggerListener::OnPointerUp(PointerEventData&) { call(onUp); }
void EventTriggerListener::OnSelect(BaseEventData&) { call(onSelect); }
void EventTriggerListener::OnUpdateSelected(BaseEventData&) { call(onUpdateSelect); }

// Each of these creates the matching per-event listener on first use; later calls append to its
// list.
void EventTriggerListener::AddClick(GameObject* obj, CallablePtr del) { addTo(obj, std::move(del), &ClickListener::onClick); }
void EventTriggerListener::AddDown(GameObject* obj, CallablePtr del) { addTo(obj, std::move(del), &DownListener::onDown); }
void EventTriggerListener::AddEnter(GameObject* obj, CallablePtr del) { addTo(obj, std::move(del), &EnterListener::onEnter); }
void EventTriggerListener::AddExit(GameObject* obj, CallablePtr del) { addTo(obj, std::move(del), &ExitListener::onExit); }
void EventTriggerListener::AddUp(GameObject* obj, CallablePtr del) { addTo(obj, std::move(del), &UpListener::onUp); }
void EventTriggerListener::AddSelect(GameObject* obj, CallablePtr del) { addTo(obj, std::move(del), &SelectListener::onSelect); }
void EventTriggerListener::AddUpdateSelected(GameObject* obj, CallablePtr del) {
  addTo(obj, std::move(del), &UpdateSelectListener::onUpdateSelect);
}
// Takes out the most recently added equal handler. Without a listener nothing happens, and a
// listener whose list becomes empty stays on the object.
void EventTriggerListener::RemoveClick(GameObject* obj, const CallablePtr& del) { removeFrom(obj, del, &ClickListener::onClick); }
void EventTriggerListener::RemoveDown(GameObject* obj, const CallablePtr& del) { removeFrom(obj, del, &DownListener::onDown); }
void EventTriggerListener::RemoveEnter(GameObject* obj, const CallablePtr& del) { removeFrom(obj, del, &EnterListener::onEnter); }
void EventTriggerListener::RemoveExit(GameObject* obj, const CallablePtr& del) { removeFrom(obj, del, &ExitListener::onExit); }
void EventTriggerListener::RemoveUp(GameObject* obj, const CallablePtr& del) { removeFrom(obj, del, &UpListener::onUp); }
void EventTriggerListener::RemoveSelect(GameObject* obj, const CallablePtr& del) {
  removeFrom(obj, del, &SelectListener::onSelect);
}
void EventTriggerListener::RemoveUpdateSelected(GameObject* obj, const CallablePtr& del) {
  removeFrom(obj, del, &UpdateSelectListener::onUpdateSelect);
}

void EventTriggerListener::bind(engine::TypeRegistry::Builder<EventTriggerListener>& c) {
  c.base<EventTrigger>().script();
  // These names reach this component's own lists, whose handlers get one argument. The static
  // functions below reach the per-event listeners, whose handlers get two.
  handlerProperty(c, "onClick", &EventTriggerListener::onClick);
  handlerProperty(c, "onDown", &EventTriggerListener::onDown);
  handlerProperty(c, "onEnter", &EventTriggerListener::onEnter);
  handlerProperty(c, "onExit", &EventTriggerListener::onExit);
  handlerProperty(c, "onUp", &EventTriggerListener::onUp);
  handlerProperty(c, "onSelect", &EventTriggerListener::onSelect);
  handlerProperty(c, "onUpdateSelect", &EventTriggerListener::onUpdateSelect);
  c.staticMethod("Get", &EventTriggerListener::Get);
  c.staticMethod("AddClick", &EventTriggerListener::AddClick);
  c.staticMethod("AddDown", &EventTriggerListener::AddDown);
  c.staticMethod("AddEnter", &EventTriggerListener::AddEnter);
  c.staticMethod("AddExit", &EventTriggerListener::AddExit);
  c.staticMethod("AddUp", &EventTriggerListener::AddUp);
  c.staticMethod("AddSelect", &EventTriggerListener::AddSelect);
  c.staticMethod("AddUpdateSelected", &EventTriggerListener::AddUpdateSelected);
  c.staticMethod("RemoveClick", &EventTriggerListener::RemoveClick);
  c.staticMethod("RemoveDown", &EventTriggerListener::RemoveDown);
  c.staticMethod("RemoveEnter", &EventTriggerListener::RemoveEnter);
  c.staticMethod("RemoveExit", &EventTriggerListener::RemoveExit);
  c.staticMethod("RemoveUp", &EventTriggerListener::RemoveUp);
  c.staticMethod("RemoveSelect", &EventTriggerListener::RemoveSelect);
  c.staticMethod("RemoveUpdateSelected", &EventTriggerListener::RemoveUpdateSelected);
}

// ---- per-event listeners ----

namespace {
template <class Record>
void callWithRecord(const engine::Component& c, const Delegate& d, Record& ev) {
  if (d.empty()) return;
  // Object first, then record, the same order as the script functions called by
  // EventTrigger::runTriggers.
  const Value args[] = {objectOf(c), Value(ev.id())};
  d.invoke(args);
}
}  // namespace

void ClickListener::OnPointerClick(PointerEventData& ev) {
  // The configured entries run before the added handlers. The listeners below call only their own
  // handlers.
  EventTrigger::OnPointerClick(ev);
  callWithRecord(*this, onClick, ev);
}
void DownListener::OnPointerDown(PointerEventData& ev) { callWithRecord(*this, onDown, ev); }
void EnterListener::OnPointerEnter(PointerEventData& ev) { callWithRecord(*this, onEnter, ev); }
void ExitListener::OnPointerExit(PointerEventData& ev) { callWithRecord(*this, onExit, ev); }
void UpListener::OnPointerUp(PointerEventData& ev) { callWithRecord(*this, onUp, ev); }
void SelectListener::OnSelect(BaseEventData& ev) { callWithRecord(*this, onSelect, ev); }
void UpdateSelectListener::OnUpdateSelected(BaseEventData& ev) { callWithRecord(*this, onUpdateSelect, ev); }

// Each per-event listener registers its single handler field under the name EventTriggerListener
// uses for that event, with the same first-and-only rule for reading and assigning.
void ClickListener::bind(engine::TypeRegistry::Builder<ClickListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onClick", &ClickListener::onClick);
}
void DownListener::bind(engine::TypeRegistry::Builder<DownListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onDown", &DownListener::onDown);
}
void EnterListener::bind(engine::TypeRegistry::Builder<EnterListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onEnter", &EnterListener::onEnter);
}
void ExitListener::bind(engine::TypeRegistry::Builder<ExitListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onExit", &ExitListener::onExit);
}
void UpListener::bind(engine::TypeRegistry::Builder<UpListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onUp", &UpListener::onUp);
}
void SelectListener::bind(engine::TypeRegistry::Builder<SelectListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onSelect", &SelectListener::onSelect);
}
void UpdateSelectListener::bind(engine::TypeRegistry::Builder<UpdateSelectListener>& c) {
  c.base<EventTrigger>();
  handlerProperty(c, "onUpdateSelect", &UpdateSelectListener::onUpdateSelect);
}

}  // namespace ui
