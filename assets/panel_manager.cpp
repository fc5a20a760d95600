/*
 * Opens, finds and closes UI panels by turning a short panel name into a package name and a
 * template name. Each operation fetches the resource manager and the parent transform afresh or
 * from a weak reference, so either may be absent and is tested before use. The new panel is a copy
 * of the loaded template, fully set up before the caller's callback receives it.
 */
#include "assets/panel_manager.h"

#include "assets/resource_manager.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "frame/facade.h"
#include "frame/lua_behaviour.h"
#include "frame/manager_name.h"

namespace assets {

// Asked for on each use and not stored, so it may be null and callers must test it.
ResourceManager* PanelManager::resources() const {
  return frame::AppFacade::Instance().GetManager<ResourceManager>(frame::ManagerName::Resource);
}

// A failed search stores null, so the next call searches again and picks up a camera that appears
// later.
engine::Transform* PanelManager::Parent() {
  if (engine::Transform* t = parent_.get()) return t;
  engine::GameObject* camera = engine::GameObject::FindWithTag("GuiCamera");
  parent_ = camera ? camera->transform() : nullptr;
  return parent_.get();
}

void PanelManager::CreatePanel(const std::string& name, engine::CallablePtr func, const engine::Value&) {
  engine::Transform* parent = Parent();
  if (parent)
    for (std::size_t i = 0; i < parent->childCount(); ++i) {
      engine::GameObject* child = parent->GetChild(i)->gameObject();
      // A child whose destruction has been requested does not block the call.
      if (child->name() == name && !child->destroyRequested()) return;
    }
  ResourceManager* rm = resources();
  if (!rm) {
    engine::log::warn("PanelManager.CreatePanel {}: no ResourceManager", name);
    return;
  }
  // For the name "Shop" the package is "Shop" and the template in it is "ShopPanel".
  const std::string panelName = name + "Panel";
  auto* prefab = rm->LoadAssetTyped<engine::GameObject>(name, panelName);
  // When the template is missing, the method ends without calling func, so a script cannot count
  // on its callback.
  if (!prefab) return;
  // The copy keeps the template's local values under the parent, then sits at its origin, unscaled.
  engine::GameObject* panel = engine::Instantiate(prefab, parent ? parent->gameObject() : nullptr);
  // ClosePanel searches for exactly this name; change both together.
  panel->setName(panelName);
  panel->setLayer(0);
  panel->transform()->setLocalScale(glm::vec3(1.0f));
  panel->transform()->setLocalPosition(glm::vec3(0.0f));
  panel->AddComponent<frame::LuaBehaviour>();
  if (func) {
    const engine::Value arg(panel->id());
    func->call(std::span<const engine::Value>(&arg, 1));
  }
}

// Uses the same remembered parent as CreatePanel and does nothing when there is no such child.
void PanelManager::ClosePanel(const std::string& name) {
  engine::Transform* parent = Parent();
  if (!parent) return;
  if (engine::Transform* child = parent->Find(name + "Panel")) engine::Destroy(child->gameObject());
}

void PanelManager::LoadAsset(const std::string& name) {
  if (ResourceManager* rm = resources()) rm->LoadAssetTyped<engine::GameObject>(name, name + "Panel");
}

// For "ui/shop/Item", both the package and the asset are requested as "Item"; the full path is
// used only for the built-in fallback. A path without a slash serves as all three.
engine::Object* PanelManager::LoadPrefab(const std::string& assetPath) {
  const auto slash = assetPath.rfind('/');
  const std::string last = slash == std::string::npos ? assetPath : assetPath.substr(slash + 1);
  if (ResourceManager* rm = resources())
    if (engine::Object* o = rm->LoadAssetTyped<engine::Object>(last, last)) return o;
  return engine::BuiltinResources::Load(assetPath);
}

void PanelManager::bind(engine::TypeRegistry::Builder<PanelManager>& c) {
  c.base<frame::Manager>().script();
  c.field("UpdateInterval", &PanelManager::UpdateInterval, engine::Script);
  c.method("CreatePanel", &PanelManager::CreatePanel);
  c.method("ClosePanel", &PanelManager::ClosePanel);
  c.method("LoadAsset", &PanelManager::LoadAsset);
  c.method("LoadPrefab", &PanelManager::LoadPrefab);
}

}  // namespace assets
