// River colours and particle effect timing in the town.
#include <gtest/gtest.h>

#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "tests/town/town_fixture.h"
#include "town/scene_effects.h"

using namespace town_test;
using engine::GameObject;

namespace {

// Checks how river parts are painted, how long a particle effect is said to last, and how effects
// restart and remove themselves. Each test builds its own objects and adds particle systems
// through system(), which turns playOnAwake off so that a test decides when they start. The clock
// advances 0.1 s a frame, which turns frame counts into the durations the last test depends on.
struct EffectsTest : TownTest {
  EffectsTest() : TownTest(0.1) {}
  engine::ParticleSystem* system(GameObject* on, float delay, float rate, float duration, float lifetime, bool loop = false) {
    auto* p = on->AddComponent<engine::ParticleSystem>();
    p->playOnAwake = false;
    p->startDelay = delay;
    p->emissionRate = rate;
    p->duration = duration;
    p->startLifetime = lifetime;
    p->loop = loop;
    return p;
  }
};

TEST_F(EffectsTest, RiverColoursPaintTheirOwnMaterialsAndGreyHidesTheWaterfall) {
  auto water = engine::Material::create("water");
  water->setColor({1, 1, 1, 1});
  auto* river = GameObject::create("river")->AddComponent<town::River>();
  // All four renderers start out sharing one material, so a colour set on it directly would show
  // on every part; the checks on parts[2] and water catch that.
  engine::MeshRenderer* parts[4];
  for (int i = 0; i < 4; ++i) {
    parts[i] = GameObject::create("part")->AddComponent<engine::MeshRenderer>();
    parts[i]->setSharedMaterials({water});
  }
  river->river1 = parts[0];
  river->heAn1 = parts[1];
  river->river2 = parts[2];
  river->heAn2 = parts[3];
  river->pubu = GameObject::create("waterfall");
  const engine::Color blue{0.2f, 0.4f, 0.8f, 1};
  river->SetRiver2Color(blue);
  EXPECT_EQ(parts[0]->sharedMaterial()->color(), blue);
  EXPECT_EQ(parts[1]->sharedMaterial()->color(), blue);
  EXPECT_EQ(parts[2]->sharedMaterial()->color(), (engine::Color{1, 1, 1, 1}));
  EXPECT_EQ(water->color(), (engine::Color{1, 1, 1, 1})) << "the shared material is left alone";
  struct Case {
    engine::Color c;
    bool waterfall;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 1}, false},
      {{0.5f, 0.5f, 0.5f, 0.2f}, false},  // alpha does not count
      {{0.5f, 0.5f, 0.6f, 1}, true},
      {{0.3f, 0.5f, 0.5f, 1}, true},
  };
  // The order matters: the first two rows leave the waterfall hidden, so the third also proves
  // that unequal channels bring it back. Comparing only red with green would fail on the third
  // row, only green with blue on the fourth.
  for (const Case& c : cases) {
    river->SetRiver3Color(c.c);
    EXPECT_EQ(river->pubu->activeSelf(), c.waterfall) << c.c.r << "," << c.c.b << "," << c.c.a;
    EXPECT_EQ(parts[3]->sharedMaterial()->color(), c.c);
  }
}

TEST_F(EffectsTest, AnEffectLastsAsLongAsItsLongestSystemAndForEverWhenOneLoops) {
  GameObject* fx = GameObject::create("fx");
  EXPECT_FLOAT_EQ(town::EffectUtil::ParticleSystemLength(fx->transform()), 0) << "no systems";
  EXPECT_FLOAT_EQ(town::EffectUtil::ParticleSystemLength(nullptr), -1);
  system(fx, 0.5f, 0, 3, 2);                                  // no rate: delay + lifetime = 2.5
  system(GameObject::create("a", fx), 0.25f, 10, 3, 1);      // delay + the longer of 3 and 1 = 3.25
  system(GameObject::create("b", fx), 0, 10, 1, 2);          // 2
  system(GameObject::create("off", fx), 0, 10, 9, 9)->enableEmission = false;  // not emitting: not counted
  GameObject* hidden = GameObject::create("hidden", fx);
  system(hidden, 0, 10, 20, 1);
  hidden->SetActive(false);                                  // inactive: not counted
  // The candidates are 2.5, 3.25 and 2, and the largest wins. Counting the system with emission
  // off would give 9, the one on the inactive object 20.
  EXPECT_FLOAT_EQ(town::EffectUtil::ParticleSystemLength(fx->transform()), 3.25f);
  system(GameObject::create("loop", fx), 0, 10, 1, 1, true);
  EXPECT_FLOAT_EQ(town::EffectUtil::ParticleSystemLength(fx->transform()), -1);
}

TEST_F(EffectsTest, ResetPlayStartsEverySystemOverAndEffectsRemoveThemselves) {
  GameObject* fx = GameObject::create("fx");
  auto* a = system(fx, 0, 10, 5, 1);
  auto* b = system(GameObject::create("child", fx), 0, 10, 5, 1);
  // Only the parent is played; the child's time above zero shows that Play reaches systems further
  // down.
  a->Play();
  tw.frames(10);
  ASSERT_GT(a->time(), 0);
  ASSERT_GT(b->time(), 0);
  town::EffectUtil::ResetPlay(fx);
  EXPECT_FLOAT_EQ(a->time(), 0);
  EXPECT_FLOAT_EQ(b->time(), 0);

  // One with its own time, one that lasts its systems' length (1.5 s).
  GameObject* timed = GameObject::create("timed");
  timed->AddComponent<town::EffectPlayEnd>()->_time = 0.5f;
  GameObject* measured = GameObject::create("measured");
  system(measured, 0.5f, 0, 1, 1);
  measured->AddComponent<town::EffectPlayEnd>();
  // These refs turn false once their object is destroyed, which the raw pointers can't show.
  engine::Ref<GameObject> t(timed), m(measured);
  tw.frames(5);   // 0.4 s after their start
  EXPECT_TRUE(t);
  // Now 0.6 s: past the 0.5 in _time, short of the measured 1.5.
  tw.frames(2);
  EXPECT_FALSE(t);
  EXPECT_TRUE(m);
  tw.frames(10);
  EXPECT_FALSE(m);
}

}  // namespace
