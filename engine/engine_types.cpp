#include "engine/engine_types.h"

#include <optional>

#include "engine/animation/animation_types.h"
#include "engine/animation/timeline.h"
#include "engine/content/scene_loader.h"
#include "engine/core/core_types.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"

namespace engine {

void registerEngineTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  registerCoreTypes();
  // Copying objects (templates among them) lives with the loader, a group above the objects
  // themselves, so its script form joins GameObject here.
  TypeRegistry::Builder<GameObject>(registry().add<GameObject>("GameObject"))
      .staticMethod("Instantiate", +[](GameObject* original, std::optional<Transform*> parent) {
        return original ? Instantiate(original, parent && *parent ? (*parent)->gameObject() : nullptr) : nullptr;
      });
  registerUiTypes();
  registerTimelineTypes();
  registerAnimationTypes();
  registerVideoTypes();
}

}  // namespace engine
