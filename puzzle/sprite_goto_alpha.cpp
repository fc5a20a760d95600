/*
 * Finds the sprites or the canvas group to fade and passes each to one shared helper, which clears
 * earlier alpha fades, starts the new one and sets its delay. The completion callback is attached
 * afterwards, and only to a tween that was really started. The sprite list is separate from this
 * and just gives scripts bounds-checked access by index.
 */
#include "puzzle/sprite_goto_alpha.h"

#include "engine/motion/tweens.h"
#include "engine/render/renderer.h"

namespace puzzle {

namespace {

// A fade of one sprite or group, after a delay; an earlier fade of the same one stops first, so two
// fades never fight over one alpha.
engine::Tween* fade(engine::Object* target, double time, float alpha, double wait) {
  // Only the two alpha channels are matched, so tweens on other channels of the same target keep
  // running.
  for (engine::Tween* t : engine::Tweens::TweensOf(target))
    if (t->target() == target && (t->channel() == engine::Tween::Channel::SpriteAlpha ||
                                  t->channel() == engine::Tween::Channel::GroupAlpha))
      t->Kill();
  // Fade can yield no tween, and callers must then cope with null.
  engine::Tween* t = engine::Tweens::Fade(target, alpha, time);
  return t ? t->SetDelay(wait) : nullptr;
}

}  // namespace

engine::SpriteRenderer* SpriteList::getSpriteIndex(int index) const {
  // The negative test comes first, so the cast to an unsigned index below cannot turn -1 into a
  // huge one.
  if (index < 0 || index >= count()) return nullptr;
  return spriteList[static_cast<std::size_t>(index)].get();
}

void SpriteList::bind(engine::TypeRegistry::Builder<SpriteList>& c) {
  c.base<engine::Behaviour>().script();
  c.field("spriteList", &SpriteList::spriteList, engine::Serialized);
  // The setter discards what is written, so the count keeps following the list itself.
  c.property("count", &SpriteList::count, [](SpriteList*, int) {});
  c.method("getSpriteIndex", &SpriteList::getSpriteIndex);
}

std::vector<engine::Tween*> SpriteGotoAlpha::GO(engine::GameObject* go, double time, int alpha, double wait,
                                                engine::CallablePtr tcb) {
  std::vector<engine::Tween*> started;
  const engine::TypeInfo* t = engine::registry().find<engine::SpriteRenderer>();
  if (!go || !t) return started;
  for (engine::Component* c : go->GetComponentsInChildren(*t, false))
    if (engine::Tween* tw = fade(c, time, static_cast<float>(alpha), wait)) started.push_back(tw);
  // The fades share one time and one delay, so a callback on the last stands for the whole set and
  // is not called once per sprite.
  if (!started.empty() && tcb) started.back()->OnComplete(std::move(tcb));
  return started;
}

engine::Tween* SpriteGotoAlpha::GO_UGUI(engine::GameObject* go, double time, double alpha, double wait,
                                        engine::CallablePtr tcb) {
  if (!go) return nullptr;
  engine::CanvasGroup* group = go->GetComponent<engine::CanvasGroup>();
  // The group must exist before the fade, as the tween targets the group and not the object. Later
  // calls find the same group and can therefore replace its fade.
  if (!group) group = go->AddComponent<engine::CanvasGroup>();
  engine::Tween* tw = fade(group, time, static_cast<float>(alpha), wait);
  if (tw && tcb) tw->OnComplete(std::move(tcb));
  return tw;
}

engine::Tween* SpriteGotoAlpha::GO_UGUI(engine::GameObject* go, double time, double toAlpha, double fromAlpha,
                                        double wait, engine::CallablePtr tcb) {
  if (!go) return nullptr;
  engine::CanvasGroup* group = go->GetComponent<engine::CanvasGroup>();
  if (!group) group = go->AddComponent<engine::CanvasGroup>();
  // Written at once, not after the delay: from 0 to 1 with a wait of 0.5, the group sits at 0 for
  // half a second and then rises.
  group->alpha = static_cast<float>(fromAlpha);
  return GO_UGUI(go, time, toAlpha, wait, std::move(tcb));
}

void SpriteGotoAlpha::bind(engine::TypeRegistry::Builder<SpriteGotoAlpha>& c) {
  c.script();
  c.staticMethod("GO", &GO);
  // The casts choose between the overloads; both go under one name and differ in taking five or
  // six arguments.
  c.staticMethod("GO_UGUI", static_cast<engine::Tween* (*)(engine::GameObject*, double, double, double, engine::CallablePtr)>(&GO_UGUI));
  c.staticMethod("GO_UGUI", static_cast<engine::Tween* (*)(engine::GameObject*, double, double, double, double, engine::CallablePtr)>(
                                &GO_UGUI));
}

}  // namespace puzzle
