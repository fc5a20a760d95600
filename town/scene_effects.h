// The town's scene effects: river colours (which also show or hide the waterfall) and the timing of
// particle effects (how long one lasts, starting one over, an effect that removes itself).
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/render/mesh_renderer.h"

namespace town {

class River : public engine::Behaviour {
 public:
  River() : Behaviour(NoFrameHooks) {}
  engine::Ref<engine::MeshRenderer> river1, river2, heAn1, heAn2;
  engine::Ref<engine::GameObject> pubu;  // the waterfall
  // The materials of river1 and heAn1 take the colour.
  void SetRiver2Color(engine::Color c);
  // The materials of river2 and heAn2 take the colour; the waterfall shows unless it is grey
  // (0.5, 0.5, 0.5; alpha aside).
  void SetRiver3Color(engine::Color c);
  static void bind(engine::TypeRegistry::Builder<River>& c);
};

// Particle effect timing, for scripts.
class EffectUtil : public engine::Object {
 public:
  // Seconds until the particle systems on the node and its active descendants with emission on are
  // done: the longest start delay plus lifetime (no emission rate) or plus the longer of duration and
  // lifetime; -1 when one of them loops or the node is missing; 0 with none.
  static float ParticleSystemLength(const engine::Transform* transform);
  // Every particle system on the object and its active descendants back to time 0.
  static void ResetPlay(engine::GameObject* go);
  static void bind(engine::TypeRegistry::Builder<EffectUtil>& c);
};

// Removes its own object once its effect has played: after `_time` seconds when that is above 0,
// else after the particle length of its node (a looping effect, of length -1, at the end of its first
// frame).
class EffectPlayEnd : public engine::Behaviour {
 public:
  EffectPlayEnd() : Behaviour(NoFrameHooks) {}
  float _time = 0;
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<EffectPlayEnd>& c);
};

}  // namespace town
