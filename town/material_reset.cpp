/*
 * Remembers a renderer's materials at Awake and puts them back on Reset, and finds the first
 * resettable component in an object tree.
 */
#include "town/material_reset.h"

namespace town {

bool IReset::ResetFirstIn(engine::GameObject* go) {
  if (!go) return false;
  std::vector<engine::GameObject*> stack{go};
  while (!stack.empty()) {
    engine::GameObject* at = stack.back();
    stack.pop_back();
    for (const auto& c : at->components())
      if (auto* r = dynamic_cast<IReset*>(c.get()); r && !c->destroyRequested()) {
        r->Reset();
        return true;
      }
    engine::Transform* t = at->transform();
    // Pushed last to first, so the first child is popped next and its whole subtree is searched
    // before its siblings.
    for (std::size_t i = t->childCount(); i-- > 0;) stack.push_back(t->GetChild(i)->gameObject());
  }
  return false;
}

void MaterialReset::Awake() {
  _ren = engine::Ref<engine::Renderer>(gameObject()->GetComponent<engine::Renderer>());
  _materialsTemp.clear();
  if (engine::Renderer* r = _ren.get(); r && !r->sharedMaterials().empty()) _materialsTemp = r->sharedMaterials();
}

void MaterialReset::Reset() {
  engine::Renderer* r = _ren.get();
  // Edits made inside a material stay, as the saved array shares the material objects.
  if (r && !_materialsTemp.empty()) r->setSharedMaterials(_materialsTemp);
}

void MaterialReset::bind(engine::TypeRegistry::Builder<MaterialReset>& c) {
  c.base<engine::Behaviour>().script();
  c.property("_ren", [](const MaterialReset* m) { return m->_ren.get(); });
  c.method("Reset", &MaterialReset::Reset);
}

}  // namespace town
