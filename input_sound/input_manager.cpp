#include "input_sound/input_manager.h"

#include <algorithm>
#include <exception>

#include "engine/content/builtin_resources.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/noti_const.h"

namespace input_sound {

using engine::GameObject;
using engine::GestureType;

namespace {
constexpr std::string_view kRecognizerTemplate = "GestureRecognizer";

// The script event of each recognizer gesture, in the recognizer's order.
using N = frame::NotiConst;
constexpr std::string_view kEventNames[engine::kGestureTypeCount] = {
    N::TOUCH_START,     N::TOUCH_UP,           N::TOUCH_SWIPE,          N::TOUCH_CLICK,           N::TOUCH_DOUBLE_CLICK,
    N::TOUCH_LONG_TAP_START, N::TOUCH_LONG_TAP, N::TOUCH_LONG_TAP_END,  N::TOUCH_DRAG_START,      N::TOUCH_DRAG,
    N::TOUCH_DRAG_END,  N::TOUCH_START_2_FINGERS, N::TOUCH_CANCEL_2_FINGERS, N::TOUCH_PINCH_IN,   N::TOUCH_PINCH_OUT,
    N::TOUCH_PINCH_END, N::TOUCH_TWIST,        N::TOUCH_TWIST_END};
}  // namespace

std::string_view InputManager::eventName(GestureType type) { return kEventNames[static_cast<int>(type)]; }

InputManager::~InputManager() {
  for (auto token : subscriptions_) engine::GestureRecognizer::unsubscribe(token);
}

InputManager::EventTable* InputManager::table(std::string_view name) {
  for (EventTable& t : inputEvents_)
    if (t.name == name) return &t;
  return nullptr;
}

const InputManager::EventTable* InputManager::table(std::string_view name) const {
  for (const EventTable& t : inputEvents_)
    if (t.name == name) return &t;
  return nullptr;
}

void InputManager::AddEvent(const std::string& name, GameObject* object, engine::CallablePtr function) {
  engine::log::warn("Add event {}", name);
  EventTable* t = table(name);
  if (!t) t = &inputEvents_.emplace_back(EventTable{name, {}});
  if (!function) return;
  GameObject* target = object ? object : gameObject();
  const bool screenWide = target == gameObject();
  auto it = std::find_if(t->entries.begin(), t->entries.end(), [&](const Entry& e) { return e.object.get() == target; });
  if (it == t->entries.end()) {
    t->entries.push_back(Entry{engine::Ref<GameObject>(target), screenWide, {}});
    it = t->entries.end() - 1;
  }
  if (screenWide) it->functions.push_back(std::move(function));
  else it->functions.assign(1, std::move(function));
  syncDoubleTapWait();
}

void InputManager::RemoveEvent(const std::string& name, GameObject* object) {
  if (!object) throw engine::BindingError("RemoveEvent(\"" + name + "\"): no scene object given");
  EventTable* t = table(name);
  if (!t || object == gameObject()) return;
  std::erase_if(t->entries, [&](const Entry& e) { return !e.screenWide && e.object.get() == object; });
  syncDoubleTapWait();
}

void InputManager::ClearEvents() {
  inputEvents_.clear();
  syncDoubleTapWait();
}

void InputManager::ResetTouchKit() {
  endRecognizer();
  inputEvents_.clear();
  makeRecognizer();
}

void InputManager::Destroyself() {
  if (!recognizer_) return;
  inputEvents_.clear();
  endRecognizer();
}

void InputManager::Dispatch(std::string_view name, engine::Gesture* gesture) {
  if (!gesture) return;
  const EventTable* t = table(name);
  if (!t || t->entries.empty()) return;
  GameObject* under = gesture->picked();
  // Collected first: a function may change the table while the dispatch runs.
  std::vector<engine::CallablePtr> calls;
  for (const Entry& e : t->entries) {
    GameObject* o = e.object.get();
    if (!o || o->destroyRequested()) continue;  // its object is gone (or going at the end of this frame)
    if (e.screenWide) calls.insert(calls.end(), e.functions.begin(), e.functions.end());
    else if (o == under && !e.functions.empty()) calls.push_back(e.functions.front());
  }
  const engine::Value arg(gesture->id());
  for (const engine::CallablePtr& f : calls) {
    if (!f || !f->alive()) continue;
    // A function that fails has reported its error; the rest of this dispatch is not run.
    if (!f->callInto(std::span<const engine::Value>(&arg, 1), {})) {
      engine::log::warn("InputManager: a {} handler failed; the dispatch stops there", name);
      return;
    }
  }
}

std::size_t InputManager::screenWideCount(std::string_view name) const {
  const EventTable* t = table(name);
  std::size_t n = 0;
  if (t)
    for (const Entry& e : t->entries)
      if (e.screenWide) n += e.functions.size();
  return n;
}

std::size_t InputManager::objectHandlerCount(std::string_view name) const {
  const EventTable* t = table(name);
  return t ? static_cast<std::size_t>(std::count_if(t->entries.begin(), t->entries.end(), [](const Entry& e) { return !e.screenWide; }))
           : 0;
}

void InputManager::makeRecognizer() {
  if (recognizer_) return;
  GameObject* go = nullptr;
  // The recognizer's settings come from its template among the built-in resources
  // (Resources/GestureRecognizer.json) when there is one; a broken one is logged there.
  if (const auto* prefab = engine::BuiltinResources::Load<GameObject>(kRecognizerTemplate)) {
    try {
      go = engine::Instantiate(prefab, gameObject());
    } catch (const std::exception& e) {
      engine::log::warn("InputManager: {}; the recognizer keeps its defaults", e.what());
    }
  }
  // Below the manager's object, so it lasts as long as the manager across scene loads.
  if (!go) go = GameObject::create(std::string(kRecognizerTemplate), gameObject());
  auto* r = go->GetComponent<engine::GestureRecognizer>();
  if (!r) r = go->AddComponent<engine::GestureRecognizer>();
  recognizer_ = r;
  syncDoubleTapWait();
}

void InputManager::endRecognizer() {
  engine::GestureRecognizer* r = recognizer_.get();
  recognizer_ = nullptr;
  if (!r) return;
  // Off at once, so nothing more is reported in this frame; the object goes at its end.
  r->setEnabled(false);
  engine::Destroy(r->gameObject());
}

void InputManager::syncDoubleTapWait() {
  // A single tap waits for a possible second one only while someone listens for double taps.
  if (engine::GestureRecognizer* r = recognizer_.get()) {
    const EventTable* t = table("TouchDoubleTap");
    r->waitForDoubleTap = t && std::any_of(t->entries.begin(), t->entries.end(), [](const Entry& e) { return !e.functions.empty(); });
  }
}

void InputManager::OnEnable() {
  if (!subscriptions_.empty()) return;
  for (int i = 0; i < engine::kGestureTypeCount; ++i) {
    const auto type = static_cast<GestureType>(i);
    subscriptions_.push_back(engine::GestureRecognizer::subscribe(type, [this, type](engine::Gesture& g) {
      if (type == GestureType::Cancel2Fingers)
        if (engine::GestureRecognizer* r = recognizer_.get()) r->enablePinch = r->enableTwist = true;
      Dispatch(eventName(type), &g);
    }));
  }
}

void InputManager::Start() {
  // Handlers added before the first frame are kept.
  makeRecognizer();
}

void InputManager::OnDestroy() {
  for (auto token : subscriptions_) engine::GestureRecognizer::unsubscribe(token);
  subscriptions_.clear();
}

void InputManager::bind(engine::TypeRegistry::Builder<InputManager>& c) {
  c.base<frame::Manager>().script();
  c.method("AddEvent", &InputManager::AddEvent);
  c.method("RemoveEvent", &InputManager::RemoveEvent);
  c.method("ClearEvents", &InputManager::ClearEvents);
  c.method("ResetTouchKit", &InputManager::ResetTouchKit);
  c.method("Destroyself", &InputManager::Destroyself);
}

}  // namespace input_sound
