/*
 * Keeps a role moving by playing clips drawn at random from a list. play loads the names into the
 * role and enables the component, pause disables it, and in between LateUpdate times each clip and
 * draws the next.
 */
#include "town/random_loop_play.h"

#include "engine/core/world.h"
#include "town/town_support.h"

namespace town {

void RandomLoopPlay::Awake() {
  _role = gameObject()->GetComponent<Role>();
  setEnabled(false);
}

void RandomLoopPlay::play(const std::vector<std::string>& anim) {
  _anims = anim;
  if (Role* r = _role.get())
    for (const std::string& name : _anims) r->loadAnim(name);
  next();
  setEnabled(true);
}

void RandomLoopPlay::next() {
  Role* r = _role.get();
  if (!r || _anims.empty()) return;
  const std::size_t i = _anims.size() == 1 ? 0 : static_cast<std::size_t>(randomInt(0, static_cast<int>(_anims.size()) - 1));
  r->playAnim(_anims[i], false);
}

void RandomLoopPlay::pause() {
  if (Role* r = _role.get()) r->puase();
  setEnabled(false);
}

void RandomLoopPlay::LateUpdate() {
  Role* r = _role.get();
  if (!r || !r->skin() || _anims.empty()) return;
  // Reaching the clip's length puts ptime back to 0, and the following frame draws: with a 1 s
  // clip and 0.25 s frames, that is the fifth frame. A name the skin lacks leaves AnimTime at the
  // previous length.
  if (ptime == 0) {
    next();
    _Animtime = r->AnimTime();
  }
  ptime += static_cast<float>(engine::World::current().time().deltaTime);
  if (_Animtime <= ptime) ptime = 0;
}

void RandomLoopPlay::bind(engine::TypeRegistry::Builder<RandomLoopPlay>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_defaultIdle", &RandomLoopPlay::_defaultIdle, engine::Serialized);
  c.method("play", static_cast<void (RandomLoopPlay::*)()>(&RandomLoopPlay::play));
  c.method("play", static_cast<void (RandomLoopPlay::*)(const std::vector<std::string>&)>(&RandomLoopPlay::play));
  c.method("pause", &RandomLoopPlay::pause);
}

}  // namespace town
