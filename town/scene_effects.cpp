/*
 * Colours a river's renderers and times particle effects. River paints each water surface together
 * with its paired renderer, and the second colour also decides whether pubu is shown.
 * EffectPlayEnd destroys its object after a set time or, without one, after the length EffectUtil
 * works out from the particle systems beneath it.
 */
#include "town/scene_effects.h"

#include <algorithm>

#include "engine/render/material.h"
#include "engine/render/particle_system.h"

namespace town {

namespace {

void paint(engine::MeshRenderer* r, engine::Color c) {
  if (!r) return;
  // Its own copies, so other renderers of the same material keep their colour.
  for (const auto& m : r->materials())
    if (m) m->setColor(c);
}

std::vector<engine::ParticleSystem*> systemsUnder(const engine::GameObject* go) {
  std::vector<engine::ParticleSystem*> out;
  if (const engine::TypeInfo* t = engine::registry().find<engine::ParticleSystem>())
    for (engine::Component* c : go->GetComponentsInChildren(*t, false)) out.push_back(static_cast<engine::ParticleSystem*>(c));
  return out;
}

}  // namespace

void River::SetRiver2Color(engine::Color c) {
  paint(river1.get(), c);
  paint(heAn1.get(), c);
}

void River::SetRiver3Color(engine::Color c) {
  paint(river2.get(), c);
  paint(heAn2.get(), c);
  // Only exactly 0.5 in red, green and blue hides the object; alpha is not looked at.
  if (engine::GameObject* waterfall = pubu.get()) waterfall->SetActive(c.r != 0.5f || c.g != 0.5f || c.b != 0.5f);
}

void River::bind(engine::TypeRegistry::Builder<River>& c) {
  c.base<engine::Behaviour>().script();
  c.field("river1", &River::river1);
  c.field("river2", &River::river2);
  c.field("heAn1", &River::heAn1);
  c.field("heAn2", &River::heAn2);
  c.field("pubu", &River::pubu);
  c.method("SetRiver2Color", &River::SetRiver2Color);
  c.method("SetRiver3Color", &River::SetRiver3Color);
}

// Gives -1 for a null transform or as soon as an emitting system loops, and 0 when no system
// emits.
float EffectUtil::ParticleSystemLength(const engine::Transform* transform) {
  if (!transform) return -1;
  float longest = 0;
  for (const engine::ParticleSystem* p : systemsUnder(transform->gameObject())) {
    if (!p->enableEmission) continue;
    if (p->loop) return -1;
    // With delay 0.5, duration 2 and lifetime 3 the length is 3.5. With an emission rate of 0 the
    // duration is left out, so a lifetime of 1 gives 1.5.
    const float length = p->startDelay + (p->emissionRate <= 0 ? p->startLifetime : std::max(p->duration, p->startLifetime));
    longest = std::max(longest, length);
  }
  return longest;
}

void EffectUtil::ResetPlay(engine::GameObject* go) {
  if (!go) return;
  for (engine::ParticleSystem* p : systemsUnder(go)) p->setTime(0);
}

void EffectUtil::bind(engine::TypeRegistry::Builder<EffectUtil>& c) {
  c.script();
  c.staticMethod("ParticleSystemLength", &EffectUtil::ParticleSystemLength);
  c.staticMethod("ResetPlay", &EffectUtil::ResetPlay);
}

void EffectPlayEnd::Start() {
  const float after = _time > 0 ? _time : EffectUtil::ParticleSystemLength(transform());
  // The -1 of a looping effect becomes a delay of 0, so such an effect lasts only as long as a
  // positive _time allows.
  engine::Destroy(gameObject(), std::max(after, 0.0f));
}

void EffectPlayEnd::bind(engine::TypeRegistry::Builder<EffectPlayEnd>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_time", &EffectPlayEnd::_time, engine::Serialized);
}

}  // namespace town
