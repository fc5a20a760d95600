/*
 * Steps particle systems frame by frame and compares counts, times and states with values worked
 * out by hand. The fixture builds each system on an inactive object, so a test can change its
 * settings before activation starts it. Emission, pausing, stopping, looping, movement and the
 * passing of calls to child systems are then checked after a known number of frames. The number of
 * members registered for the late update shows whether idle systems have left the frame loop.
 * Extreme settings and settings read from scene text are covered at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/phase_member.h"
#include "engine/media_types.h"
#include "engine/render/particle_system.h"
#include "tests/support/test_world.h"

using engine::ParticleSystem;
using engine::ParticleSystemStopBehavior;

namespace {

// Frames of an eighth of a second: 8 particles a second is one a frame, and times stay exact.
struct ParticlesTest : ::testing::Test {
  // 0.125 is a power of two, so sums of it have no rounding error in binary and a particle's age
  // reaches 0.5 exactly on its fourth frame.
  testing_support::TestWorld tw{0.125};
  ParticlesTest() {
    engine::registerMediaTypes();
    tw.frames(1);  // the first frame has no duration
  }
  // The object is left inactive so that play on awake does not fire before the settings are in
  // place. Tests adjust fields first and then activate. With these values a particle lives four
  // frames, moves half a unit per frame, and a cycle emits for eight frames.
  ParticleSystem* system(const char* name, engine::GameObject* parent = nullptr) {
    engine::GameObject* go = engine::GameObject::create(name, parent);
    go->SetActive(false);
    auto* s = go->AddComponent<ParticleSystem>();
    s->duration = 1;
    s->loop = false;
    s->startLifetime = 0.5f;
    s->emissionRate = 8;
    s->startSpeed = 4;
    s->shapeAngle = 0;
    s->randomSeed = 7;
    return s;
  }
  static void activate(ParticleSystem* s) { s->gameObject()->SetActive(true); }
  // Counts whatever is registered for this phase, not one given system, so an expected 0 needs
  // every system in the test to be idle.
  static std::size_t stepping() { return engine::PhaseMember::count(engine::Phase::LateUpdate); }
};

TEST_F(ParticlesTest, ASingleCycleEmitsAtItsRateThenStopsWhenItsLastParticleDies) {
  ParticleSystem* s = system("Burst");
  activate(s);  // plays on awake
  EXPECT_TRUE(s->isPlaying());
  // A particle born in frame k has age 0 at its end and is gone in frame k + 4. The count
  // therefore levels off at 4, the eighth and last particle appears in frame 8, and frames 9 to 12
  // lose one each: 3, 2, 1, 0. Time waits at 1 while particles remain, then returns to 0 with the
  // stop.
  struct Frame {
    int count;
    float time;
    bool playing;
  } expected[] = {{1, 0.125f, true}, {2, 0.25f, true}, {3, 0.375f, true}, {4, 0.5f, true}, {4, 0.625f, true},
                  {4, 0.75f, true},  {4, 0.875f, true}, {4, 1, true},     {3, 1, true},      {2, 1, true},
                  {1, 1, true},      {0, 0, false},     {0, 0, false}};
  int frame = 0;
  for (const Frame& f : expected) {
    // The increment happens here, so frame counts from 1 in the checks below.
    SCOPED_TRACE(++frame);
    tw.frames(1);
    EXPECT_EQ(s->particleCount(), f.count);
    EXPECT_FLOAT_EQ(s->time(), f.time);
    EXPECT_EQ(s->isPlaying(), f.playing);
    // Frame 8 still puts out a particle but brings the time to the full duration, so emission
    // already reads as over when that frame ends.
    EXPECT_EQ(s->isEmitting(), frame <= 7);
  }
  EXPECT_TRUE(s->isStopped());
  EXPECT_FALSE(s->IsAlive());
  // A stopped system with nothing out is not stepped.
  EXPECT_EQ(stepping(), 0u);
}

TEST_F(ParticlesTest, TheStartDelayComesOnceAndALoopWrapsItsTime) {
  ParticleSystem* s = system("Fountain");
  // The delay lasts two frames. The system counts as playing during it, but it does not emit and
  // its time stays at 0.
  s->startDelay = 0.25f;
  s->loop = true;
  s->duration = 0.5f;
  activate(s);
  tw.frames(1);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_FALSE(s->isEmitting());
  EXPECT_EQ(s->particleCount(), 0);
  EXPECT_EQ(s->time(), 0);
  tw.frames(1);
  EXPECT_EQ(s->particleCount(), 0);
  // Five frames after the delay make 0.625 seconds, which wraps at 0.5 to 0.125. Five particles
  // were born and the first has died, leaving 4.
  tw.frames(5);
  EXPECT_FLOAT_EQ(s->time(), 0.125f);
  EXPECT_EQ(s->particleCount(), 4);
  // Forty frames are ten more whole laps, so the count has to come out the same as before.
  tw.frames(40);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->particleCount(), 4);
}

TEST_F(ParticlesTest, PauseFreezesStopLetsParticlesLiveOutAndClearEmpties) {
  ParticleSystem* s = system("Sparks");
  activate(s);
  tw.frames(2);
  // A copy of the position, since the particle itself is looked up again after the pause.
  const glm::vec3 at = s->particles()[0].position;
  s->Pause();
  tw.frames(3);
  EXPECT_TRUE(s->isPaused());
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->particleCount(), 2);
  EXPECT_EQ(s->particles()[0].position, at);
  EXPECT_FLOAT_EQ(s->time(), 0.25f);
  s->Play();  // resumes where it was
  tw.frames(1);
  EXPECT_FLOAT_EQ(s->time(), 0.375f);
  EXPECT_EQ(s->particleCount(), 3);
  // The three particles are 0.25, 0.125 and 0 seconds old here, because the paused frames did not
  // age them. The oldest needs two more frames to reach 0.5, and the youngest needs four.
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0);
  EXPECT_TRUE(s->IsAlive());
  tw.frames(1);
  EXPECT_EQ(s->particleCount(), 3);  // no new ones
  tw.frames(1);
  EXPECT_EQ(s->particleCount(), 2);  // the oldest is gone
  tw.frames(2);
  EXPECT_EQ(s->particleCount(), 0);
  EXPECT_EQ(stepping(), 0u);
  // Play after a stop starts over; Stop with clearing and Clear take the particles away at once.
  s->Play();
  tw.frames(3);
  EXPECT_FLOAT_EQ(s->time(), 0.375f);
  s->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
  EXPECT_EQ(s->particleCount(), 0);
  // Emit works on a stopped system and takes effect at once, without a frame in between.
  s->Emit(5);
  EXPECT_EQ(s->particleCount(), 5);
  s->Clear();
  EXPECT_EQ(s->particleCount(), 0);
  EXPECT_FALSE(s->IsAlive());
}

TEST_F(ParticlesTest, ParticlesMoveAgeAndFadeInTheirSimulationSpace) {
  ParticleSystem* local = system("Local");
  ParticleSystem* world = system("World");
  world->simulationSpace = engine::ParticleSystemSimulationSpace::World;
  for (ParticleSystem* s : {local, world}) {
    // The end colour acts as a factor that moves from white over the particle's life, not as the
    // colour to blend towards. At half life green stays 0.5 * 1 = 0.5, where a plain blend from
    // 0.5 to 1 would give 0.75, and alpha becomes 1 * 0.5.
    s->endColor = {1, 1, 1, 0};
    s->startColor = {1, 0.5f, 0, 1};
    activate(s);
  }
  tw.frames(3);
  // The first particle has moved for two frames at 4 units a second along +y, and is half its life old.
  for (ParticleSystem* s : {local, world}) {
    const engine::Particle& p = s->particles()[0];
    EXPECT_FLOAT_EQ(p.position.y, 1);
    EXPECT_FLOAT_EQ(p.age, 0.25f);
    EXPECT_FLOAT_EQ(p.color.a, 0.5f);
    EXPECT_FLOAT_EQ(p.color.g, 0.5f);
  }
  // Moving the emitter carries local particles along and leaves world ones where they are.
  for (ParticleSystem* s : {local, world}) s->transform()->setPosition({10, 0, 0});
  EXPECT_FLOAT_EQ(local->worldPosition(local->particles()[0]).x, 10);
  EXPECT_FLOAT_EQ(world->worldPosition(world->particles()[0]).x, 0);
  // The system was added alone, so its renderer must have come with it. The bounds reach half a
  // particle beyond the centres: 10 - 0.5 = 9.5 in x, and 1 + 0.5 = 1.5 in y for the highest
  // particle.
  const engine::Bounds2D b = local->gameObject()->GetComponent<engine::ParticleSystemRenderer>()->bounds();
  EXPECT_FLOAT_EQ(b.min.x, 9.5f);
  EXPECT_FLOAT_EQ(b.max.y, 1.5f);
}

TEST_F(ParticlesTest, CallsReachTheSystemsBelowAndDeactivationStopsAndClears) {
  ParticleSystem* parent = system("Effect");
  ParticleSystem* child = system("Glow", parent->gameObject());
  // The child is switched on but stays inactive through its parent, so both wake together when the
  // parent is activated. Play on awake has to be turned off before that.
  child->gameObject()->SetActive(true);
  for (ParticleSystem* s : {parent, child}) s->playOnAwake = false;
  activate(parent);
  EXPECT_FALSE(parent->isPlaying());
  parent->Play();
  EXPECT_TRUE(child->isPlaying());
  // Passing false keeps the call to this one system, so the child goes on playing. The default
  // reaches the systems below as well.
  parent->Stop(false);
  EXPECT_TRUE(child->isPlaying());
  parent->Play(false);
  tw.frames(2);
  parent->gameObject()->SetActive(false);
  for (ParticleSystem* s : {parent, child}) {
    EXPECT_TRUE(s->isStopped());
    EXPECT_EQ(s->particleCount(), 0);
  }
  // On an inactive object Play does nothing.
  parent->Play();
  EXPECT_FALSE(parent->isPlaying());
  EXPECT_EQ(stepping(), 0u);
}

TEST_F(ParticlesTest, UnreasonableSettingsStayBounded) {
  // The setters capture nothing, which lets them be stored as plain function pointers. They run
  // before activation, so the system wakes with the odd values already set.
  struct Case {
    const char* what;
    void (*set)(ParticleSystem&);
    int atMost;
  } cases[] = {
      {"no duration", [](ParticleSystem& s) { s.duration = 0; s.loop = true; }, 1000},
      {"NaN duration", [](ParticleSystem& s) { s.duration = std::numeric_limits<float>::quiet_NaN(); }, 1000},
      {"an endless rate", [](ParticleSystem& s) { s.emissionRate = std::numeric_limits<float>::infinity(); }, 1000},
      {"a capped count", [](ParticleSystem& s) { s.emissionRate = 1e6f; s.maxParticles = 3; }, 3},
      {"no room", [](ParticleSystem& s) { s.maxParticles = -5; }, 0},
      {"no lifetime", [](ParticleSystem& s) { s.startLifetime = -1; }, 0},
      {"NaN speed and size", [](ParticleSystem& s) { s.startSpeed = s.startSize = std::numeric_limits<float>::quiet_NaN(); }, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticleSystem* s = system(c.what);
    c.set(*s);
    activate(s);
    tw.frames(3);
    // An upper bound, not an exact count: what matters is that a zero duration or an infinite rate
    // ends in a finite number of particles. A negative cap or lifetime must give none.
    EXPECT_LE(s->particleCount(), c.atMost);
    for (const engine::Particle& p : s->particles()) EXPECT_TRUE(std::isfinite(p.position.y));
    // Destroyed at once, so the system is not stepped along with the next case's.
    engine::DestroyImmediate(s->gameObject());
  }
}

TEST_F(ParticlesTest, ContentSetsTheSystemAndItsRenderer) {
  engine::SceneLoader loader(".");
  engine::GameObject* go = loader.instantiateFromText(R"({"name": "Splash", "components": [
      {"type": "ParticleSystem", "fields": {"duration": 2, "loop": false, "startDelay": 0.5, "startLifetime": 1.5,
        "emissionRate": 0, "startColor": [0, 0.5, 1], "simulationSpace": 1, "playOnAwake": false}},
      {"type": "ParticleSystemRenderer", "fields": {"sortingOrder": 4,
        "sharedMaterials": [{"shader": "Particles/Additive", "mainTexture": "fx/drop"}]}}]})",
                                                      "Splash.json");
  auto* s = go->GetComponent<ParticleSystem>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->duration, 2);
  EXPECT_FLOAT_EQ(s->startDelay, 0.5f);
  EXPECT_EQ(s->simulationSpace, engine::ParticleSystemSimulationSpace::World);
  // False here means playOnAwake was already applied when the system woke up; set any later, the
  // system would have started.
  EXPECT_FALSE(s->isPlaying());
  // The content's renderer is the one; none is added beside it.
  EXPECT_EQ(go->GetComponents(*engine::registry().find<engine::ParticleSystemRenderer>()).size(), 1u);
  EXPECT_EQ(go->GetComponent<engine::ParticleSystemRenderer>()->sharedMaterial()->mainTexture(), "fx/drop");
}

}  // namespace
