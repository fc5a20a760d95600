// Fades for board views: the sprites under an object, or a UI group's alpha, tweened to a target
// alpha after a delay, with one completion callback.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/render/renderer.h"
#include "engine/ui/video.h"

namespace engine {
class Tween;
}

namespace puzzle {

// A list of sprites a view switches between, set in the template.
class SpriteList : public engine::Behaviour {
 public:
  SpriteList() : engine::Behaviour(NoFrameHooks) {}
  std::vector<engine::Ref<engine::SpriteRenderer>> spriteList;
  int count() const { return static_cast<int>(spriteList.size()); }
  // Entry `index`, or nothing outside the list.
  engine::SpriteRenderer* getSpriteIndex(int index) const;
  static void bind(engine::TypeRegistry::Builder<SpriteList>& c);
};

struct SpriteGotoAlpha {
  // Every active sprite renderer under `go` fades to `alpha` over `time` seconds after `wait`
  // seconds; `tcb` runs when the last fade started ends (never when there is no sprite). Returns
  // the fades started.
  static std::vector<engine::Tween*> GO(engine::GameObject* go, double time, int alpha, double wait, engine::CallablePtr tcb);
  // The object's canvas group (added when missing) fades to `alpha`; `fromAlpha` is set first when
  // given. A new fade of a group or sprite replaces the one it has (whose callback then never runs).
  static engine::Tween* GO_UGUI(engine::GameObject* go, double time, double alpha, double wait, engine::CallablePtr tcb);
  static engine::Tween* GO_UGUI(engine::GameObject* go, double time, double toAlpha, double fromAlpha, double wait,
                        engine::CallablePtr tcb);
  static void bind(engine::TypeRegistry::Builder<SpriteGotoAlpha>& c);
};

}  // namespace puzzle
