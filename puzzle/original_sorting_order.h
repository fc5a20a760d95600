// Sorting-order offsets for a whole view: the orders its renderers had when it was made are kept, and
// an offset moves them all together (used to lift a piece above its neighbours while it moves).
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"

namespace puzzle {

class OriginalSortingOrder : public engine::Behaviour {
 public:
  OriginalSortingOrder() : engine::Behaviour(NoFrameHooks) {}

  std::vector<engine::Ref<engine::SkinnedSpriteRenderer>> _anim2dlist;
  std::vector<engine::Ref<engine::Renderer>> _srlist;
  std::vector<int> _osolist;   // recorded orders of _srlist
  std::vector<int> _animlist;  // recorded orders of _anim2dlist
  int _value = 0;

  int sortingOrder() const { return _value; }
  // Every renderer still there gets `value` + its recorded order.
  void setSortingOrder(int value);
  // The same for the skinned sprites.
  void setSortingOrder1(int value);

  // The object's component, added when it has none; nothing for a missing object.
  static OriginalSortingOrder* AddComponent(engine::GameObject* go);

  void Awake() override;
  static void bind(engine::TypeRegistry::Builder<OriginalSortingOrder>& c);
};

}  // namespace puzzle
