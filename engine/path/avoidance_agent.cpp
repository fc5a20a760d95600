/*
 * Bridges enabled components and the shared 2D solver. OnEnable and OnDisable keep the static list
 * of live agents, and SetTarget only stores a goal. The first step call of a frame copies each
 * live agent into the solver, runs it once and stores the resulting velocities.
 * CalculateMovementDelta then turns the stored velocity into a displacement, which the caller has
 * to apply itself.
 */
#include "engine/path/avoidance_agent.h"

#include <algorithm>

#include "engine/core/world.h"

namespace engine::path {

AvoidanceAgent::~AvoidanceAgent() { std::erase(live_, this); }

void AvoidanceAgent::bind(TypeRegistry::Builder<AvoidanceAgent>& c) {
  c.base<Behaviour>();
  c.field("radius", &AvoidanceAgent::radius, Serialized);
  c.field("neighbourDistance", &AvoidanceAgent::neighbourDistance, Serialized);
  c.field("maxNeighbours", &AvoidanceAgent::maxNeighbours, Serialized);
  c.field("timeHorizon", &AvoidanceAgent::timeHorizon, Serialized);
  c.field("locked", &AvoidanceAgent::locked, Serialized);
}

void AvoidanceAgent::OnEnable() {
  // A duplicate entry would be simulated as a second agent on the same spot, and the two would
  // push each other away.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
  joinPhase(Phase::LateUpdate);
}

void AvoidanceAgent::OnDisable() {
  std::erase(live_, this);
  leavePhase();
  velocity_ = glm::vec2(0);
}

void AvoidanceAgent::SetTarget(glm::vec3 position, float desiredSpeed, float maxSpeed) {
  target_ = To2D(position);
  desiredSpeed_ = std::max(desiredSpeed, 0.0f);
  // The limit is never below the wish: desired 3 with maximum 2 gives 3 for both.
  maxSpeed_ = std::max(maxSpeed, desiredSpeed_);
  hasTarget_ = true;
}

glm::vec3 AvoidanceAgent::CalculateMovementDelta(glm::vec3 position, float deltaTime) const {
  glm::vec2 delta = velocity_ * deltaTime;
  if (hasTarget_) {
    const glm::vec2 left = target_ - To2D(position);
    const float l2 = glm::dot(left, left);
    // Shortens the step but keeps its direction, which avoidance may have turned off the target: a
    // 0.2 step with 0.05 left becomes 0.05 long.
    if (glm::dot(delta, delta) > l2) delta = glm::dot(delta, delta) > 0 ? glm::normalize(delta) * std::sqrt(l2) : delta;
  }
  return To3D(delta, 0);
}

glm::vec3 AvoidanceAgent::CalculateMovementDelta(float deltaTime) const {
  const Transform* t = transform();
  return CalculateMovementDelta(t ? t->position() : glm::vec3(0), deltaTime);
}

void AvoidanceAgent::step(World& world) {
  // The first agent stepped in a frame runs the simulation for all of them.
  if (steppedWorld_ == &world && steppedFrame_ == world.time().frameCount) return;
  steppedWorld_ = &world;
  steppedFrame_ = world.time().frameCount;
  simulateAll(world.time().deltaTime);
}

void AvoidanceAgent::simulateAll(float dt) {
  // Velocities stay as they were, and the division by dt below is never reached with zero.
  if (dt <= 0) return;
  std::vector<AvoidanceAgent2D>& agents = simulation_.agents;
  // Slot i belongs to live_[i] until the write-back, so live_ must not change in between.
  agents.resize(live_.size());
  for (std::size_t i = 0; i < live_.size(); ++i) {
    const AvoidanceAgent& a = *live_[i];
    AvoidanceAgent2D& s = agents[i];
    const Transform* t = a.transform();
    s.position = t ? To2D(t->position()) : glm::vec2(0);
    s.velocity = a.velocity_;
    s.radius = a.radius;
    s.neighbourDistance = a.neighbourDistance;
    s.maxNeighbours = a.maxNeighbours;
    s.timeHorizon = a.timeHorizon;
    // One without a target stands; the others take the whole of the avoiding.
    s.locked = a.locked || !a.hasTarget_ || a.destroyRequested();
    s.maxSpeed = a.hasTarget_ ? a.maxSpeed_ : 0;
    s.preferredVelocity = glm::vec2(0);
    if (a.hasTarget_) {
      // Straight for the target, slowing so as to stop on it rather than pass it.
      const glm::vec2 to = a.target_ - s.position;
      const float d = glm::length(to);
      // At desired speed 2 and dt 0.1, a target 0.05 away gives speed 0.5, which lands on it.
      if (d > 1e-6f) s.preferredVelocity = to / d * std::min(a.desiredSpeed_, d / dt);
    }
  }
  simulation_.computeVelocities(dt);
  for (std::size_t i = 0; i < live_.size(); ++i) live_[i]->velocity_ = agents[i].velocity;
}

}  // namespace engine::path
