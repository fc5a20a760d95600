// The palette tabs: each tab button shows one page of palettes and hides the others.
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "puzzle/editor/panels/change_view.h"

namespace lc {

class IconViewChange : public engine::Behaviour {
 public:
  IconViewChange() : engine::Behaviour(NoFrameHooks) {}
  // The tab buttons and the page each shows, by position.
  std::vector<engine::Ref<engine::GameObject>> _tabs, _pages;
  // The item palettes under it, inactive ones too (collected when it starts).
  std::vector<engine::Ref<ChangeSquareView>> csvList;

  void Awake() override;
  void Start() override;
  // Shows the parent of each palette only when that parent is `go`.
  void OnChange(engine::GameObject* go);
  static void bind(engine::TypeRegistry::Builder<IconViewChange>& c);
};

}  // namespace lc
