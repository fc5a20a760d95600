#include "frame/lua_behaviour.h"

#include <algorithm>
#include <exception>

#include "engine/log.h"
#include "frame/util.h"

namespace frame {

std::uint64_t ClickActions::AddListener(Action action) {
  if (!action) return 0;
  const std::uint64_t token = next_++;
  listeners_.emplace_back(token, std::make_shared<Action>(std::move(action)));
  return token;
}

void ClickActions::RemoveListener(std::uint64_t token) {
  std::erase_if(listeners_, [token](const auto& l) { return l.first == token; });
}

void ClickActions::RemoveAllListeners() { listeners_.clear(); }

void ClickActions::Click() {
  const auto snapshot = listeners_;
  for (const auto& [token, action] : snapshot) {
    const bool stillThere =
        std::any_of(listeners_.begin(), listeners_.end(), [t = token](const auto& l) { return l.first == t; });
    if (!stillThere) continue;
    try {
      (*action)();
    } catch (const std::exception& e) {
      engine::log::error("ClickActions: a click listener failed: {}", e.what());
    }
  }
}

void ClickActions::bind(engine::TypeRegistry::Builder<ClickActions>& c) {
  c.base<engine::Component>();
  c.method("Click", &ClickActions::Click);
}

std::string LuaBehaviour::tableName() const { return gameObject() ? gameObject()->name() : std::string(); }

void LuaBehaviour::Awake() {
  const engine::Value self[] = {engine::Value(gameObject()->id())};
  Util::CallMethod(tableName(), "Awake", self);
}

void LuaBehaviour::Start() { Util::CallMethod(tableName(), "Start"); }

void LuaBehaviour::OnDestroy() {
  ClearClick();
  Util::CallMethod(tableName(), "OnDestroy");
}

void LuaBehaviour::OnClick() { Util::CallMethod(tableName(), "OnClick"); }

void LuaBehaviour::OnClickEvent(engine::GameObject* go) {
  const engine::Value args[] = {go ? engine::Value(go->id()) : engine::Value()};
  Util::CallMethod(tableName(), "OnClick", args);
}

void LuaBehaviour::release(Filed& filed) {
  if (ClickActions* button = filed.button.get()) button->RemoveListener(filed.token);
  filed.func.reset();
}

void LuaBehaviour::AddClick(engine::GameObject* go, engine::CallablePtr func) {
  if (!go || !func) return;
  if (auto it = buttons_.find(go->name()); it != buttons_.end()) {
    release(it->second);
    buttons_.erase(it);
  }
  ClickActions* button = go->GetComponent<ClickActions>();
  if (!button) button = go->AddComponent<ClickActions>();
  engine::Ref<engine::GameObject> target(go);
  const std::uint64_t token = button->AddListener([func, target] {
    const engine::Value args[] = {target ? engine::Value(target.id()) : engine::Value()};
    func->call(args);
  });
  buttons_[go->name()] = Filed{std::move(func), engine::Ref<ClickActions>(button), token};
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
