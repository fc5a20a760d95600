/*
 * Simulates particles on the CPU and turns them into quads. Play arms an emitter and joins the
 * late-update phase; each step scales the frame time and hands it to advance, which ages and moves
 * the particles already out before emit adds new ones. The renderer then reads the same particle
 * vector for bounds and drawing. A stopped system with no particles leaves the phase through
 * settle, so code that starts it or adds particles from outside the phase has to join again.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/render_context.h"

namespace engine {

namespace {
constexpr float kGravity = 9.81f;
// A looping cycle of zero length would give spans of zero, and advance would spin through its
// turns without using up the frame.
constexpr float kMinDuration = 0.05f;
// Seeds for systems that draw their own, so two made together still differ.
std::uint32_t nextSeed = 0x2545F491u;

// Scripts leave `withChildren` out for true, as in C++.
bool withChildren(std::span<const Value> args) { return args.empty() || args[0].isNil() || args[0].asBool(); }

// Scripts and content can write the float settings at any time. A single NaN reaching a velocity
// would stay in that particle's position for the rest of its life.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
// `t` is not clamped. advance passes age over lifetime after removing expired particles, which
// keeps it below 1.
Color lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Color operator*(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

// A duration of 0, a negative one, NaN and infinity all give 0.05; infinity does not mean an
// endless cycle.
float ParticleSystem::cycle() const { return std::max(kMinDuration, finiteOr(duration, kMinDuration)); }

// `f` runs on this system even when it is inactive, so callbacks that care, such as Play's, test
// for that themselves.
template <class F>
void ParticleSystem::forEach(bool withChildren, F&& f) {
  if (!withChildren || !gameObject()) {
    f(*this);
    return;
  }
  // Every system at or below this one: itself first, then depth first.
  f(*this);
  // If the type is not registered, only this system is visited. The child search can return this
  // system too, hence the test that keeps `f` from running on it twice.
  if (const TypeInfo* t = registry().find<ParticleSystem>())
    for (Component* c : gameObject()->GetComponentsInChildren(*t, true))
      if (c != this && !c->destroyRequested()) f(*static_cast<ParticleSystem*>(c));
}

// Particles left from an earlier run are kept, so a restart overlaps with them. Calling it on a
// system that is already playing does not rewind it.
void ParticleSystem::Play(bool withChildren) {
  forEach(withChildren, [](ParticleSystem& s) {
    if (!s.isActiveAndEnabled()) return;
    // Only a system paused while playing resumes where it was. One paused while stopped takes the
    // other branch and starts from the beginning.
    if (s.state_ == State::Paused && s.resumeTo_ == State::Playing) {
      s.state_ = State::Playing;
    } else if (s.state_ != State::Playing) {
      s.state_ = State::Playing;
      s.time_ = 0;
      s.delayLeft_ = std::max(0.0f, finiteOr(s.startDelay, 0));
      s.carry_ = 0;
      s.finished_ = false;
    }
    // Joined on every path, because a system that was stopped and empty had left the phase and
    // would not be stepped.
    s.joinPhase(Phase::LateUpdate);
  });
}

// Particles that are kept hold the system in the phase until the last one expires. Stopping a
// paused system also unfreezes them, since advance holds back only the Paused state.
void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
  forEach(withChildren, [behavior](ParticleSystem& s) {
    s.state_ = State::Stopped;
    s.time_ = 0;
    s.delayLeft_ = 0;
    s.finished_ = false;
    if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) s.particles_.clear();
    s.settle();
  });
}

void ParticleSystem::Pause(bool withChildren) {
  forEach(withChildren, [](ParticleSystem& s) {
    // A second Pause would store Paused in `resumeTo_`, and the next Play would then restart
    // instead of resuming.
    if (s.state_ == State::Paused) return;
    s.resumeTo_ = s.state_;
    s.state_ = State::Paused;
  });
}

// The state is untouched, so a playing system goes on emitting after this.
void ParticleSystem::Clear(bool withChildren) {
  forEach(withChildren, [](ParticleSystem& s) {
    s.particles_.clear();
    s.settle();
  });
}

bool ParticleSystem::IsAlive(bool withChildren) const {
  bool alive = false;
  // forEach is not const, but the callback only reads, so the cast changes nothing. A paused
  // system counts as alive only while it has particles.
  const_cast<ParticleSystem*>(this)->forEach(withChildren, [&alive](ParticleSystem& s) {
    alive = alive || s.state_ == State::Playing || !s.particles_.empty();
  });
  return alive;
}

// Moving back before the end of a finished single cycle lets it emit again for the time that
// remains. The skipped time emits nothing, and any start delay still has to run out.
void ParticleSystem::setTime(float t) {
  time_ = std::clamp(finiteOr(t, 0), 0.0f, cycle());
  if (time_ < cycle()) finished_ = false;
}

void ParticleSystem::Emit(int count) {
  if (!isActiveAndEnabled()) return;
  emit(count);
  // A stopped system may have left the phase; without joining, these particles would never age or
  // move.
  joinPhase(Phase::LateUpdate);
}

void ParticleSystem::emit(int count) {
  // With a cap of 1000 and 990 particles out, a request for 25 gives 10. If the cap was lowered
  // below the current count, room is negative and nothing is emitted, but no particle is removed.
  const int room = std::max(0, maxParticles) - static_cast<int>(particles_.size());
  count = std::min(count, room);
  const float life = finiteOr(startLifetime, 0);
  if (count <= 0 || !(life > 0)) return;
  // Seeded once, at the first real emission. A later Play continues the sequence, and changing
  // `randomSeed` after this point has no effect.
  if (!seeded_) {
    rng_.seed(randomSeed ? randomSeed : (nextSeed = nextSeed * 1664525u + 1013904223u));
    seeded_ = true;
  }
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const Transform* t = transform();
  const bool world = simulationSpace == ParticleSystemSimulationSpace::World && t;
  const glm::mat4 toWorld = world ? t->localToWorldMatrix() : glm::mat4(1);
  const float spread = glm::radians(std::clamp(finiteOr(shapeAngle, 0), 0.0f, 180.0f));
  const float radius = std::max(0.0f, finiteOr(shapeRadius, 0));
  for (int i = 0; i < count; ++i) {
    // The square root spreads particles evenly over the disc's area; without it they would crowd
    // the centre. With radius 2, a draw of 0.25 gives r = 1. The number and order of draws decide
    // what a given seed produces, so reordering them changes existing effects.
    const float a = unit(rng_) * 6.2831853f, r = radius * std::sqrt(unit(rng_));
    const float turn = (unit(rng_) * 2 - 1) * spread;
    glm::vec3 at(r * std::cos(a), r * std::sin(a), 0);
    glm::vec3 dir(-std::sin(turn), std::cos(turn), 0);
    if (world) {
      at = glm::vec3(toWorld * glm::vec4(at, 1));
      // The zero w keeps the emitter's position out of the direction. Normalizing keeps its scale
      // out of the speed, and the length test avoids dividing by zero when the scale collapses the
      // direction.
      const glm::vec3 d = glm::vec3(toWorld * glm::vec4(dir, 0));
      dir = glm::length(d) > 0 ? glm::normalize(d) : d;
    }
    Particle p;
    p.position = at;
    p.velocity = dir * finiteOr(startSpeed, 0);
    p.lifetime = life;
    p.size = finiteOr(startSize, 0);
    p.color = startColor;
    particles_.push_back(p);
  }
}

void ParticleSystem::advance(float seconds) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative time.
  if (state_ == State::Paused || !(seconds > 0) || !std::isfinite(seconds)) return;
  // Particles already out age and move; the ones whose time is up go.
  const float pull = -kGravity * finiteOr(gravityModifier, 0) * seconds;
  for (std::size_t i = 0; i < particles_.size();) {
    Particle& p = particles_[i];
    p.age += seconds;
    if (p.age >= p.lifetime) {
      // The last particle fills the gap and `i` stays put, so the moved one is still processed
      // this frame. This makes removal cheap but does not keep the particles in emission order.
      p = particles_.back();
      particles_.pop_back();
      continue;
    }
    // Velocity changes before position, so this frame's pull already counts in this frame's
    // movement.
    p.velocity.y += pull;
    p.position += p.velocity * seconds;
    // Computed from the current start colour, so changing it retints particles already out. With
    // end alpha 0, a particle at age 2 of 5 has 0.6 of its start alpha.
    p.color = startColor * lerp(Color{1, 1, 1, 1}, endColor, p.age / p.lifetime);
    ++i;
  }
  if (state_ == State::Playing) {
    float left = seconds;
    // The delay uses up the frame first: with 0.3 left and a frame of 0.5, emission gets the
    // remaining 0.2.
    if (delayLeft_ > 0) {
      const float d = std::min(left, delayLeft_);
      delayLeft_ -= d;
      left -= d;
    }
    const float length = cycle();
    const float rate = std::max(0.0f, finiteOr(emissionRate, 0));
    // A long frame covers at most a few cycles of emission; the particles are capped anyway.
    for (int turns = 0; left > 0 && !finished_ && turns < 1000; ++turns) {
      // Splits the frame at the cycle's end. At 4.9 of a 5 second cycle, a frame of 0.3 becomes a
      // span of 0.1 and then one of 0.2 in the next cycle.
      const float span = std::min(left, length - time_);
      if (enableEmission && rate > 0) {
        // Fractions carry over so that low rates are not rounded away: rate 10 over 0.25 seconds
        // owes 2.5, emits 2 and keeps 0.5.
        carry_ += rate * span;
        const float whole = std::floor(carry_);
        carry_ -= whole;
        // Capped before the conversion, since a float too large for an int is undefined behaviour.
        // These particles keep age 0 until the next advance, as ageing has already run.
        emit(static_cast<int>(std::min(whole, 1e6f)));
      }
      time_ += span;
      left -= span;
      if (time_ >= length) {
        if (loop) time_ = 0;
        else {
          time_ = length;
          finished_ = true;
        }
      }
    }
    // A single cycle that ran out stops once its last particle is gone.
    if (finished_ && particles_.empty()) {
      state_ = State::Stopped;
      time_ = 0;
      finished_ = false;
    }
  }
  settle();
}

void ParticleSystem::settle() {
  // Only systems with something to do are stepped.
  if (state_ == State::Stopped && particles_.empty()) leavePhase();
}

void ParticleSystem::step(World& world) {
  const Time& t = world.time();
  // A speed of zero or below makes advance return at once, which freezes the system but leaves it
  // in the phase.
  advance(static_cast<float>((useUnscaledTime ? t.unscaledDeltaTime : t.deltaTime) * finiteOr(playbackSpeed, 0)));
}

void ParticleSystem::Awake() {
  // Something must draw the particles; content may bring its own renderer with materials.
  if (!gameObject()->GetComponent<ParticleSystemRenderer>()) gameObject()->AddComponent<ParticleSystemRenderer>();
}

void ParticleSystem::OnEnable() {
  // Children are left out because each has its own OnEnable and its own `playOnAwake`.
  if (playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() {
  // An inactive emitter shows nothing; enabled again, it starts afresh.
  state_ = State::Stopped;
  time_ = 0;
  delayLeft_ = 0;
  finished_ = false;
  particles_.clear();
  leavePhase();
}

glm::vec3 ParticleSystem::worldPosition(const Particle& p) const {
  const Transform* t = transform();
  if (simulationSpace == ParticleSystemSimulationSpace::World || !t) return p.position;
  return t->TransformPoint(p.position);
}

Bounds2D ParticleSystem::bounds() const {
  const Transform* t = transform();
  const glm::vec2 at = t ? glm::vec2(t->position()) : glm::vec2(0);
  if (particles_.empty()) return {at, at};
  // Starts inside out so that the first particle sets both corners; the early return above keeps
  // this from escaping when there are none.
  Bounds2D b{glm::vec2(INFINITY), glm::vec2(-INFINITY)};
  const bool local = simulationSpace == ParticleSystemSimulationSpace::Local && t;
  const glm::mat4 toWorld = local ? t->localToWorldMatrix() : glm::mat4(1);
  for (const Particle& p : particles_) {
    const glm::vec2 c = glm::vec2(local ? glm::vec3(toWorld * glm::vec4(p.position, 1)) : p.position);
    // Size is not scaled by the transform, matching how the renderer draws it. The absolute value
    // keeps a negative size from turning the box inside out.
    const float h = std::abs(p.size) * 0.5f;
    b.min = glm::min(b.min, c - h);
    b.max = glm::max(b.max, c + h);
  }
  return b;
}

void ParticleSystem::bind(TypeRegistry::Builder<ParticleSystem>& c) {
  c.base<Behaviour>().script();
  c.field("duration", &ParticleSystem::duration);
  c.field("loop", &ParticleSystem::loop);
  c.field("startDelay", &ParticleSystem::startDelay);
  c.field("startLifetime", &ParticleSystem::startLifetime);
  c.field("startSpeed", &ParticleSystem::startSpeed);
  c.field("startSize", &ParticleSystem::startSize);
  c.field("startColor", &ParticleSystem::startColor);
  c.field("endColor", &ParticleSystem::endColor);
  c.field("emissionRate", &ParticleSystem::emissionRate);
  c.field("enableEmission", &ParticleSystem::enableEmission);
  c.field("maxParticles", &ParticleSystem::maxParticles);
  c.field("playOnAwake", &ParticleSystem::playOnAwake);
  c.field("gravityModifier", &ParticleSystem::gravityModifier);
  c.field("shapeRadius", &ParticleSystem::shapeRadius);
  c.field("shapeAngle", &ParticleSystem::shapeAngle);
  c.field("simulationSpace", &ParticleSystem::simulationSpace);
  c.field("playbackSpeed", &ParticleSystem::playbackSpeed);
  c.field("useUnscaledTime", &ParticleSystem::useUnscaledTime);
  c.field("randomSeed", &ParticleSystem::randomSeed);
  c.property("time", &ParticleSystem::time, &ParticleSystem::setTime);
  c.property("particleCount", &ParticleSystem::particleCount);
  c.property("isPlaying", &ParticleSystem::isPlaying);
  c.property("isPaused", &ParticleSystem::isPaused);
  c.property("isStopped", &ParticleSystem::isStopped);
  c.property("isEmitting", &ParticleSystem::isEmitting);
  // Bound raw, like the four after it, so that scripts can omit arguments.
  c.rawMethod("Play", [](Object* self, std::span<const Value> args) -> ValueList {
    detail::self<ParticleSystem>(self)->Play(withChildren(args));
    return {};
  }, false);
  c.rawMethod("Stop", [](Object* self, std::span<const Value> args) -> ValueList {
    // A missing or non-numeric second argument keeps the particles. The number is cast unchecked,
    // but Stop compares only with the clearing value 0, so other numbers keep them too.
    const auto behavior = args.size() > 1 && args[1].isNumber() ? static_cast<ParticleSystemStopBehavior>(args[1].asInt())
                                                                : ParticleSystemStopBehavior::StopEmitting;
    detail::self<ParticleSystem>(self)->Stop(withChildren(args), behavior);
    return {};
  }, false);
  c.rawMethod("Pause", [](Object* self, std::span<const Value> args) -> ValueList {
    detail::self<ParticleSystem>(self)->Pause(withChildren(args));
    return {};
  }, false);
  c.rawMethod("Clear", [](Object* self, std::span<const Value> args) -> ValueList {
    detail::self<ParticleSystem>(self)->Clear(withChildren(args));
    return {};
  }, false);
  c.rawMethod("IsAlive", [](Object* self, std::span<const Value> args) -> ValueList {
    return {Value(detail::self<ParticleSystem>(self)->IsAlive(withChildren(args)))};
  }, false);
  c.method("Emit", &ParticleSystem::Emit);
}

Bounds2D ParticleSystemRenderer::bounds() const {
  if (const GameObject* go = gameObject())
    if (const auto* s = go->GetComponent<ParticleSystem>()) return s->bounds();
  return Renderer::bounds();
}

namespace {

// The picture particles have without a material texture: a white disc whose alpha falls off
// towards its rim.
const Sprite* softDisc() {
  // Built on first use and shared by every renderer; the static pointer keeps it alive for the raw
  // pointer handed out.
  static const std::shared_ptr<Sprite> disc = [] {
    constexpr int kSide = 32;
    std::vector<std::uint8_t> px;
    px.reserve(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // Distance from the centre to the middle of the pixel, in radii. Corners exceed 1 and
        // clamp to fully transparent.
        const float d = std::hypot(static_cast<float>(x) + 0.5f - kSide / 2.0f, static_cast<float>(y) + 0.5f - kSide / 2.0f) /
                        (kSide / 2.0f);
        const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
        // A smooth step instead of a straight ramp, so neither centre nor rim shows an edge: a =
        // 0.5 gives alpha 128.
        px.insert(px.end(), {255, 255, 255, static_cast<std::uint8_t>(std::lround(255.0f * a * a * (3 - 2 * a)))});
      }
    return Sprite::create("Default-Particle", kSide, kSide, std::move(px));
  }();
  return disc.get();
}

}  // namespace

void ParticleSystemRenderer::draw(RenderContext& context) const {
  const GameObject* go = gameObject();
  const auto* system = go ? go->GetComponent<ParticleSystem>() : nullptr;
  if (!system || system->particles().empty()) return;
  const Sprite* picture = materialSprite();
  if (!picture) picture = softDisc();
  const Color tint = materialTint();
  const Transform* t = transform();
  const bool local = system->simulationSpace == ParticleSystemSimulationSpace::Local && t;
  const glm::mat4 toWorld = local ? t->localToWorldMatrix() : glm::mat4(1.0f);
  // Particles face the camera: squares in world units, whatever the emitter's rotation.
  context.setObject(glm::mat4(1.0f));
  for (const Particle& p : system->particles()) {
    // Only the centre goes through the matrix, so the emitter's rotation and scale move particles
    // without turning or resizing the squares.
    const glm::vec2 at(toWorld * glm::vec4(p.position, 1.0f));
    const float half = p.size / 2;
    const Color c{p.color.r * tint.r, p.color.g * tint.g, p.color.b * tint.b, p.color.a * tint.a};
    context.quad(picture->texture(), picture->rect(), Rect{at.x - half, at.y - half, p.size, p.size}, c);
  }
}

void ParticleSystemRenderer::bind(TypeRegistry::Builder<ParticleSystemRenderer>& c) { c.base<Renderer>().script(); }

}  // namespace engine
