/*
 * Forwards component callbacks and button clicks to script functions. The life-cycle methods call
 * into the table that tableName gives at that moment, so renaming the object redirects later
 * calls. Click functions are kept in buttons_ by object name, each with the button and listener
 * token needed to detach it again.
 */
#include "frame/lua_behaviour.h"

#include "engine/core/log.h"
#include "frame/script_bridge.h"

namespace frame {

std::string LuaBehaviour::tableName() const { return gameObject() ? gameObject()->name() : std::string(); }

void LuaBehaviour::Awake() {
  const engine::Value self[] = {engine::Value(gameObject()->id())};
  ScriptBridge::call(tableName(), "Awake", self);
}

void LuaBehaviour::Start() { ScriptBridge::call(tableName(), "Start"); }

void LuaBehaviour::OnDestroy() {
  // The click listeners are detached first, so none is left filed when the script's own OnDestroy
  // runs.
  ClearClick();
  ScriptBridge::call(tableName(), "OnDestroy");
}

void LuaBehaviour::OnClick() { ScriptBridge::call(tableName(), "OnClick"); }

void LuaBehaviour::OnClickEvent(engine::GameObject* go) {
  const engine::Value args[] = {go ? engine::Value(go->id()) : engine::Value()};
  ScriptBridge::call(tableName(), "OnClick", args);
}

void LuaBehaviour::release(Filed& filed) {
  // The button may already be gone, in which case there is no listener to remove. Otherwise
  // removal is essential: the listener holds its own copy of the function, so resetting filed.func
  // alone would not stop the clicks.
  if (engine::Button* button = filed.button.get()) button->onClick().RemoveListener(filed.token);
  filed.func.reset();
}

void LuaBehaviour::AddClick(engine::GameObject* go, engine::CallablePtr func) {
  if (!go || !func) return;
  // Names are the keys, so two objects with the same name share one entry: adding a click to the
  // second detaches the first.
  if (auto it = buttons_.find(go->name()); it != buttons_.end()) {
    release(it->second);
    buttons_.erase(it);
  }
  engine::Button* button = go->GetComponent<engine::Button>();
  if (!button) button = go->AddComponent<engine::Button>();
  engine::Ref<engine::GameObject> target(go);
  // The listener copies `func` here, before it is moved into the entry below. It holds the object
  // by Ref, and a target that no longer exists reaches the script as nil.
  const std::uint64_t token = button->onClick().AddListener([func, target] {
    const engine::Value args[] = {target ? engine::Value(target.id()) : engine::Value()};
    func->call(args);
  });
  buttons_[go->name()] = Filed{std::move(func), engine::Ref<engine::Button>(button), token};
}

void LuaBehaviour::RemoveClick(engine::GameObject* go) {
  if (!go) return;
  if (auto it = buttons_.find(go->name()); it != buttons_.end()) {
    release(it->second);
    buttons_.erase(it);
  }
}

void LuaBehaviour::ClearClick() {
  for (auto& [name, filed] : buttons_) release(filed);
  buttons_.clear();
}

void LuaBehaviour::bind(engine::TypeRegistry::Builder<LuaBehaviour>& c) {
  c.base<View>().script();
  c.field("data", &LuaBehaviour::data);
  c.method("OnClick", &LuaBehaviour::OnClick);
  c.method("OnClickEvent", &LuaBehaviour::OnClickEvent);
  c.method("AddClick", &LuaBehaviour::AddClick);
  c.method("RemoveClick", &LuaBehaviour::RemoveClick);
  c.method("ClearClick", &LuaBehaviour::ClearClick);
}

}  // namespace frame
