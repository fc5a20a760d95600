#include "story/eff_time_line_manager.h"

#include "engine/core/host_function.h"


namespace story {

void EffTimeLineManager::AddEffTL(engine::GameObject* go) {
  if (!efflist) efflist.emplace();
  efflist->emplace_back(go);
}

void EffTimeLineManager::RemoveEffTL(engine::GameObject* go) {
  if (!efflist) efflist.emplace();
  const engine::ObjectId id = go ? go->id() : engine::ObjectId{};
  for (auto it = efflist->begin(); it != efflist->end(); ++it)
    if (it->id() == id) {
      efflist->erase(it);
      break;
    }
  if (!efflist->empty()) return;
  if (engine::CallablePtr fun = _fun) {
    if (IsSkip) engine::invoke(fun);
    IsSkip = false;
    _fun = nullptr;
  }
  efflist.reset();
}

void EffTimeLineManager::ResetAll() {
  _fun = nullptr;
  efflist.reset();
  IsSkip = false;
}

void EffTimeLineManager::ResetList() {
  if (engine::CallablePtr fun = _fun) engine::invoke(fun);
  IsSkip = false;
  efflist.reset();
  _fun = nullptr;
}

void EffTimeLineManager::bind(engine::TypeRegistry::Builder<EffTimeLineManager>& c) {
  c.base<engine::Object>().script();
  c.staticProperty(
      "efflist",
      []() -> std::optional<std::vector<engine::Ref<engine::GameObject>>> { return efflist; },
      [](std::optional<std::vector<engine::Ref<engine::GameObject>>> v) { efflist = std::move(v); });
  c.staticProperty("_fun", [] { return _fun; }, [](engine::CallablePtr f) { _fun = std::move(f); });
  c.staticProperty("IsSkip", [] { return IsSkip; }, [](bool v) { IsSkip = v; });
  c.staticMethod("AddEffTL", &AddEffTL);
  c.staticMethod("RemoveEffTL", &RemoveEffTL);
  c.staticMethod("toBuildingFinishBack", &toBuildingFinishBack);
  c.staticMethod("SkipTL", &SkipTL);
  c.staticMethod("ResetAll", &ResetAll);
  c.staticMethod("HaveEfftl", &HaveEfftl);
  c.staticMethod("ResetList", &ResetList);
}

}  // namespace story
