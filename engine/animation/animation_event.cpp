/*
 * Lets calls made by name reach game code: one makes an object from a template, the other passes a
 * number to a callable.
 */
#include "engine/animation/animation_event.h"

#include "engine/content/scene_loader.h"
#include "engine/core/host_function.h"

namespace engine {

void AnimationEvent::createEff() {
  GameObject* eff = _eff.get();
  if (!eff) return;
  Transform* parent = _parent.get();
  // Without a parent the copy is still made, with null in its place.
  Instantiate(eff, parent ? parent->gameObject() : nullptr);
}

void AnimationEvent::playEnd(int ty) { invoke(onPlayEnd, {Value(ty)}); }

void AnimationEvent::bind(TypeRegistry::Builder<AnimationEvent>& c) {
  c.base<Behaviour>().script();
  c.field("_eff", &AnimationEvent::_eff, Serialized);
  c.field("_parent", &AnimationEvent::_parent, Serialized);
  c.field("onPlayEnd", &AnimationEvent::onPlayEnd, Script);
  c.method("createEff", &AnimationEvent::createEff);
  c.method("playEnd", &AnimationEvent::playEnd);
}

}  // namespace engine
