#include "puzzle/sprite_goto_alpha.h"

#include <memory>

#include <tweeny/tweeny.h>

#include "engine/render/renderer.h"
#include "puzzle/tween.h"

namespace puzzle {

namespace {

// A tween of one alpha from the value it has when the delay is over to `to`.
template <class Get, class Set>
Tween::Apply alphaTo(float to, Get get, Set set) {
  auto curve = std::make_shared<std::optional<tweeny::tween<float>>>();
  return [=](float p) {
    if (!*curve) *curve = tweeny::from(get()).to(to).during(1000);
    set(p >= 1.0f ? to : (*curve)->peek(p));
  };
}

}  // namespace

engine::SpriteRenderer* SpriteList::getSpriteIndex(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return spriteList[static_cast<std::size_t>(index)].get();
}

void SpriteList::bind(engine::TypeRegistry::Builder<SpriteList>& c) {
  c.base<engine::Behaviour>().script();
  c.field("spriteList", &SpriteList::spriteList, engine::Serialized);
  c.property("count", &SpriteList::count, [](SpriteList*, int) {});
  c.method("getSpriteIndex", &SpriteList::getSpriteIndex);
}

std::vector<Tween*> SpriteGotoAlpha::GO(engine::GameObject* go, double time, int alpha, double wait,
                                        engine::CallablePtr tcb) {
  std::vector<Tween*> started;
  const engine::TypeInfo* t = engine::registry().find<engine::SpriteRenderer>();
  if (!go || !t) return started;
  for (engine::Component* c : go->GetComponentsInChildren(*t, false)) {
    engine::Ref<engine::SpriteRenderer> r(static_cast<engine::SpriteRenderer*>(c));
    Tween* tw = Tween::start(c, "alpha", time, wait,
                             alphaTo(static_cast<float>(alpha), [r] { return r ? r->color.a : 0.0f; },
                                     [r](float a) {
                                       if (r) r->color.a = a;
                                     }));
    if (tw) started.push_back(tw);
  }
  if (!started.empty() && tcb) started.back()->OnComplete(std::move(tcb));
  return started;
}

Tween* SpriteGotoAlpha::GO_UGUI(engine::GameObject* go, double time, double alpha, double wait, engine::CallablePtr tcb) {
  if (!go) return nullptr;
  engine::CanvasGroup* group = go->GetComponent<engine::CanvasGroup>();
  if (!group) group = go->AddComponent<engine::CanvasGroup>();
  engine::Ref<engine::CanvasGroup> g(group);
  Tween* tw = Tween::start(group, "alpha", time, wait,
                           alphaTo(static_cast<float>(alpha), [g] { return g ? g->alpha : 0.0f; },
                                   [g](float a) {
                                     if (g) g->alpha = a;
                                   }));
  if (tw && tcb) tw->OnComplete(std::move(tcb));
  return tw;
}

Tween* SpriteGotoAlpha::GO_UGUI(engine::GameObject* go, double time, double toAlpha, double fromAlpha, double wait,
                                engine::CallablePtr tcb) {
  if (!go) return nullptr;
  engine::CanvasGroup* group = go->GetComponent<engine::CanvasGroup>();
  if (!group) group = go->AddComponent<engine::CanvasGroup>();
  group->alpha = static_cast<float>(fromAlpha);
  return GO_UGUI(go, time, toAlpha, wait, std::move(tcb));
}

void SpriteGotoAlpha::bind(engine::TypeRegistry::Builder<SpriteGotoAlpha>& c) {
  c.script();
  c.staticMethod("GO", &GO);
  c.staticMethod("GO_UGUI", static_cast<Tween* (*)(engine::GameObject*, double, double, double, engine::CallablePtr)>(&GO_UGUI));
  c.staticMethod("GO_UGUI", static_cast<Tween* (*)(engine::GameObject*, double, double, double, double, engine::CallablePtr)>(
                                &GO_UGUI));
}

}  // namespace puzzle
