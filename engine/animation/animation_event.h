// The relay between a clip's events and code: an event calling playEnd(n) reaches `onPlayEnd(n)` (the
// end of an animation, for scripts and for host code waiting on it), and one calling createEff() makes
// a copy of the effect template under its parent.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {

class AnimationEvent : public Behaviour {
 public:
  AnimationEvent() : Behaviour(NoFrameHooks) {}
  Ref<GameObject> _eff;
  Ref<Transform> _parent;
  CallablePtr onPlayEnd;  // (int)

  void createEff();
  void playEnd(int ty);
  static void bind(TypeRegistry::Builder<AnimationEvent>& c);
};

}  // namespace engine
