// Unloads a scene's listed assets when its object goes, unless the scene marks it as cleared at start.
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace frame {

class DestroyObjectClearMemory : public engine::Behaviour {
 public:
  DestroyObjectClearMemory() : Behaviour(NoFrameHooks) {}

  bool isStartClear = false;
  // The assets to unload, set in the scene.
  std::vector<engine::Ref<engine::Object>> objs;

  // Hands each asset still present to the asset unloaders (MemoryHooks).
  void OnDestroy() override;

  static void bind(engine::TypeRegistry::Builder<DestroyObjectClearMemory>& c);
};

}  // namespace frame
