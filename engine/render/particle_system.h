// Particle systems: an emitter that, while it plays, emits particles at a rate for a duration (once or
// looping, after a start delay) and moves, ages and tints them each frame in the late-update phase;
// ParticleSystemRenderer draws them with its materials and sorting.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/bounds2d.h"
#include "engine/core/game_object.h"
#include "engine/core/phase_member.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/render/renderer.h"

namespace engine {

// Where particles live once emitted: with the emitter (Local) or left behind in the world (World).
enum class ParticleSystemSimulationSpace : int { Local = 0, World = 1 };
// What Stop does to the particles already out.
enum class ParticleSystemStopBehavior : int { StopEmittingAndClear = 0, StopEmitting = 1 };

struct Particle {
  // In the simulation space: the emitter's local space (Local) or the world (World).
  glm::vec3 position{0};
  glm::vec3 velocity{0};
  float age = 0;       // seconds since it was emitted
  float lifetime = 1;  // it goes when its age reaches this
  float size = 1;
  Color color{1, 1, 1, 1};
};

class ParticleSystem : public Behaviour, public PhaseMember {
 public:
  ParticleSystem() : Behaviour(NoFrameHooks) {}

  // One cycle of emission, seconds (at least 0.05).
  float duration = 5;
  bool loop = true;
  // Seconds between Play and the first emission (once, not per cycle).
  float startDelay = 0;
  float startLifetime = 5;
  float startSpeed = 5;
  float startSize = 1;
  Color startColor{1, 1, 1, 1};
  // The tint a particle reaches at the end of its life, multiplied with its start colour (white keeps
  // it; a zero alpha fades it out).
  Color endColor{1, 1, 1, 1};
  // Particles per second while emitting.
  float emissionRate = 10;
  bool enableEmission = true;
  int maxParticles = 1000;
  bool playOnAwake = true;
  // Times the world's gravity (9.81 units/s² down -y) that pulls on the particles.
  float gravityModifier = 0;
  // Particles leave from a disc of this radius around the emitter, moving along its local +y turned
  // by up to `shapeAngle` degrees either way (180: every direction).
  float shapeRadius = 0;
  float shapeAngle = 25;
  ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
  float playbackSpeed = 1;
  bool useUnscaledTime = false;
  // The same seed gives the same particles; 0 draws one.
  std::uint32_t randomSeed = 0;

  // Playing: emitting or waiting out the start delay. Stopped: not playing (particles already out
  // live on). Paused: frozen, particles and time.
  bool isPlaying() const { return state_ == State::Playing; }
  bool isPaused() const { return state_ == State::Paused; }
  bool isStopped() const { return state_ == State::Stopped; }
  bool isEmitting() const { return state_ == State::Playing && delayLeft_ <= 0 && enableEmission && !finished_; }
  // Seconds into the current cycle, from 0 to `duration` (0 during the start delay).
  float time() const { return time_; }
  void setTime(float t);
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }

  // Each applies to the systems below this one too unless `withChildren` is false.
  // Play starts from the beginning when stopped and resumes when paused; nothing on an inactive object.
  void Play(bool withChildren = true);
  void Stop(bool withChildren = true, ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
  void Pause(bool withChildren = true);
  void Clear(bool withChildren = true);
  // Playing or with particles out.
  bool IsAlive(bool withChildren = true) const;
  // Emits `count` particles now (within maxParticles), playing or not.
  void Emit(int count);

  // Moves time on by `seconds` (what the late-update phase does each frame with the frame's time).
  void advance(float seconds);
  // A particle's place in the world.
  glm::vec3 worldPosition(const Particle& p) const;
  // Around every particle (its size across); the emitter's place when there are none.
  Bounds2D bounds() const;

  void step(World& world) override;
  // Adds a ParticleSystemRenderer when the object has none.
  void Awake() override;
  // With playOnAwake, plays each time it becomes enabled on an active object; stops and clears when
  // it stops being so.
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<ParticleSystem>& c);

 private:
  enum class State : std::uint8_t { Stopped, Playing, Paused };
  template <class F>
  void forEach(bool withChildren, F&& f);
  void emit(int count);
  float cycle() const;
  void settle();

  State state_ = State::Stopped;
  State resumeTo_ = State::Stopped;
  float time_ = 0;
  float delayLeft_ = 0;
  float carry_ = 0;        // part of a particle owed by the emission rate
  bool finished_ = false;  // a single cycle ran out
  std::vector<Particle> particles_;
  std::minstd_rand rng_;
  bool seeded_ = false;
};

// Draws the particle system on its object with its materials, sorting layer and order: each particle
// a square of its size facing the camera, in the material's main texture (a soft disc without one),
// tinted by the particle's colour and the material's tint. Its bounds are the particles'.
class ParticleSystemRenderer : public Renderer {
 public:
  Bounds2D bounds() const override;
  void draw(RenderContext& context) const override;
  static void bind(TypeRegistry::Builder<ParticleSystemRenderer>& c);
};

}  // namespace engine
