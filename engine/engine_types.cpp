#include "engine/engine_types.h"

#include "engine/animation/animation_types.h"
#include "engine/animation/timeline.h"
#include "engine/core/core_types.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"

namespace engine {

void registerEngineTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  registerCoreTypes();
  registerUiTypes();
  registerTimelineTypes();
  registerAnimationTypes();
  registerVideoTypes();
}

}  // namespace engine
