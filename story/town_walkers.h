// The town's walkers and equipment blocks as plots use them. Plots reach them by the class names the
// town registers ("Player", "VBlock") and through the operations those classes give the scripts
// (SetIsMonitorOrder, GetIsMonitorOrder, roleResetZ), so the story depends on what a walker does,
// not on how the town builds it. Without a registered walker class every lookup finds nothing.
#pragma once

#include <vector>

#include "engine/core/game_object.h"

namespace story {

struct TownWalkers {
  // The walker on the object.
  static engine::Component* on(engine::Object* o);
  // The walker on the object or its active descendants.
  static engine::Component* inChildren(engine::Object* o);
  // The walker on the object or its ancestors, else on its descendants.
  static engine::Component* inAll(engine::Object* o);

  static void SetIsMonitorOrder(engine::Component* walker, bool on);
  static bool GetIsMonitorOrder(engine::Component* walker);
  static void roleResetZ(engine::Component* walker);

  // Every equipment block of the scene (inactive ones included), in hierarchy order.
  static std::vector<engine::Component*> blocks();
};

}  // namespace story
