// The panel manager ("PanelManager"): opens the UI panel named N — the template "N" + "Panel" of the
// asset package N — under the object tagged "GuiCamera", with a LuaBehaviour so the scripts run it,
// and closes it again.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"

namespace assets {

class ResourceManager;

class PanelManager : public frame::Manager {
 public:
  // Readable and writable by scripts; it has no effect on panels.
  float UpdateInterval = 0.5f;

  // The transform of the object tagged "GuiCamera" (looked up again once the remembered one is gone),
  // or null while there is none.
  engine::Transform* Parent();

  // Opens panel N unless the parent has a direct child named exactly N; `func` (if any) is called with
  // the new panel. The button id is ignored.
  void CreatePanel(const std::string& name, engine::CallablePtr func, const engine::Value& buttonId);
  // Destroys the parent's child named N + "Panel", if any.
  void ClosePanel(const std::string& name);
  // Loads the template N + "Panel" of package N and drops it; the package stays in the table.
  void LoadAsset(const std::string& name);
  // The asset whose package and name are the path's last segment, else the built-in resource at the
  // full path, else null.
  engine::Object* LoadPrefab(const std::string& assetPath);

  static void bind(engine::TypeRegistry::Builder<PanelManager>& c);

 private:
  ResourceManager* resources() const;
  engine::Ref<engine::Transform> parent_;
};

}  // namespace assets
