/*
 * Walks a list of assets when its object is destroyed and passes those that still resolve to the
 * unload hook.
 */
#include "frame/destroy_object_clear_memory.h"

#include "frame/memory.h"

namespace frame {

void DestroyObjectClearMemory::OnDestroy() {
  if (isStartClear) return;
  for (const engine::Ref<engine::Object>& asset : objs)
    if (engine::Object* o = asset.get()) MemoryHooks::unloadAsset(*o);
}

void DestroyObjectClearMemory::bind(engine::TypeRegistry::Builder<DestroyObjectClearMemory>& c) {
  c.base<engine::Behaviour>();
  // Both members are filled from scene data, so they are registered as serialized.
  c.field("isStartClear", &DestroyObjectClearMemory::isStartClear, engine::Serialized);
  c.field("objs", &DestroyObjectClearMemory::objs, engine::Serialized);
}

}  // namespace frame
