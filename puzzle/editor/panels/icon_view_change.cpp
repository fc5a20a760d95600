/*
 * Switches the palette pages: Awake ties each tab's button to the page at the same position, Start
 * collects the palettes, and a click makes OnChange set their parents active or inactive.
 */
#include "puzzle/editor/panels/icon_view_change.h"

#include "engine/ui/ui.h"

namespace lc {

void IconViewChange::Awake() {
  // Tabs or pages beyond the shorter list stay unpaired.
  for (std::size_t k = 0; k < _tabs.size() && k < _pages.size(); ++k) {
    engine::GameObject* tab = _tabs[k].get();
    auto* b = tab ? tab->GetComponent<engine::Button>() : nullptr;
    if (!b) continue;
    engine::Ref<engine::GameObject> page = _pages[k];
    b->onClick().AddListener([this, page] { OnChange(page.get()); });
  }
}

void IconViewChange::Start() {
  csvList.clear();
  const engine::TypeInfo* t = engine::registry().find<ChangeSquareView>();
  for (engine::Component* c : gameObject()->GetComponentsInChildren(*t, true))
    csvList.emplace_back(static_cast<ChangeSquareView*>(c));
}

void IconViewChange::OnChange(engine::GameObject* go) {
  // Pages are reached only through their palettes, so one without a ChangeSquareView is never
  // switched. A null `go` matches no parent and hides them all.
  for (const auto& palette : csvList)
    if (ChangeSquareView* p = palette.get())
      if (engine::Transform* parent = p->transform()->parent()) parent->gameObject()->SetActive(parent->gameObject() == go);
}

void IconViewChange::bind(engine::TypeRegistry::Builder<IconViewChange>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_tabs", &IconViewChange::_tabs);
  c.field("_pages", &IconViewChange::_pages);
  c.method("OnChange", &IconViewChange::OnChange);
}

}  // namespace lc
