// The local-avoidance agent of a walker: it is given a target and speeds each frame, and answers
// with this frame's movement, steered around the other agents. All agents of the world are simulated
// together once a frame, in the late update phase, from where they stand then; the movement a walker
// reads in its update is the one computed the frame before.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/phase_member.h"
#include "engine/path/avoidance.h"

namespace engine::path {

class AvoidanceAgent : public Behaviour, public PhaseMember {
 public:
  AvoidanceAgent() : Behaviour(NoFrameHooks) {}
  ~AvoidanceAgent() override;

  // Authored.
  float radius = 0.5f;
  float neighbourDistance = 5;
  int maxNeighbours = 10;
  float timeHorizon = 2;
  // Stands still; the others go round it.
  bool locked = false;

  // Where to go, how fast it would like to, and how fast it may to get out of the way.
  void SetTarget(glm::vec3 position, float desiredSpeed, float maxSpeed);
  void ClearTarget() { hasTarget_ = false; }
  // This frame's movement from `position` over `deltaTime`, never past the target.
  glm::vec3 CalculateMovementDelta(glm::vec3 position, float deltaTime) const;
  glm::vec3 CalculateMovementDelta(float deltaTime) const;
  glm::vec2 velocity() const { return velocity_; }
  // The plane the agents move in.
  static glm::vec2 To2D(glm::vec3 p) { return {p.x, p.y}; }
  static glm::vec3 To3D(glm::vec2 p, float z) { return {p.x, p.y, z}; }

  // Simulates every live agent for a step of `dt` seconds (the frame does this; tests may too).
  static void simulateAll(float dt);
  static const std::vector<AvoidanceAgent*>& all() { return live_; }

  static void bind(TypeRegistry::Builder<AvoidanceAgent>& c);
  void OnEnable() override;
  void OnDisable() override;
  void step(World& world) override;

 private:
  glm::vec2 target_{0};
  float desiredSpeed_ = 0, maxSpeed_ = 0;
  bool hasTarget_ = false;
  glm::vec2 velocity_{0};

  static inline std::vector<AvoidanceAgent*> live_;
  static inline AvoidanceSimulation simulation_;
  static inline const World* steppedWorld_ = nullptr;
  static inline std::int64_t steppedFrame_ = -1;
};

}  // namespace engine::path
