// The movement base of a walker: it asks its path request component for a path to a point, follows
// the answer along its waypoints with the local-avoidance agent steering round other walkers, turns
// the visible model toward where it goes, and reports arrival. A path is searched only when asked
// for (there is no re-planning of its own).
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/path/avoidance_agent.h"
#include "engine/path/path_finder.h"
#include "engine/path/path_interpolator.h"
#include "engine/path/path_seeker.h"

namespace town {

class PathMover : public engine::Behaviour {
 public:
  PathMover() : Behaviour(UpdateHook) {}

  float repathRate = 0.5f;  // paces only an idle routine
  engine::Ref<engine::Transform> target;
  bool canSearch = true;
  bool canMove = true;
  float speed = 3;
  bool enableRotation = true;
  bool rotationIn2D = false;
  glm::vec2 targetPosition{0};
  float rotationSpeed = 10;
  bool interpolatePathSwitches = true;
  float switchPathInterpolationSpeed = 5;
  float lastRepath = -9999;
  std::shared_ptr<const engine::path::PathAnswer> path;
  // Nothing to report before the first path.
  bool targetReached = true;
  bool canSearchAgain = true;
  engine::path::PathInterpolator interpolator;
  bool isReset = false;
  int wp = 0;
  std::vector<glm::vec3> vectorPath;
  float moveNextDist = 1;
  engine::Ref<engine::path::AvoidanceAgent> controller;
  float slowdownDistance = 0.6f;  // has no effect
  bool SearchPathOver = false;

  // Asks for a path from the feet (or the end of the segment being walked) to targetPosition.
  void SearchPath();
  void OnPathComplete(const engine::path::PathAnswer& p);
  virtual void OnTargetReached() {}
  // Where the walker stands: the start of every search.
  virtual glm::vec3 GetFeetPosition();

  static void bind(engine::TypeRegistry::Builder<PathMover>& c);
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 protected:
  // The transform the walker turns toward where it goes (the skin); none: it does not turn.
  virtual engine::Transform* facingTransform() { return nullptr; }
  engine::Transform* tr_ = nullptr;
  engine::Ref<engine::path::PathSeeker> seeker_;

 private:
  engine::Routine idle();
  engine::RoutineId idleRoutine_ = 0;
};

}  // namespace town
