/*
 * Walks an object along a found path in the plane. SearchPath sends a request through the seeker,
 * whose callback, installed in OnEnable, brings the answer to OnPathComplete; Update then moves
 * the walker frame by frame. The path is kept twice: vectorPath with wp tells the avoidance agent
 * where to steer, while the interpolator runs along at nominal speed and gives the direction and
 * the moment of arrival. A failed search also ends in OnTargetReached.
 */
#include "town/path_mover.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"

namespace town {

namespace {

float length2D(glm::vec3 v) { return glm::length(glm::vec2(v)); }

// The shortest turn from `from` to `to` in degrees, in (-180, 180].
float deltaAngle(float from, float to) {
  // fmod keeps the sign of its first argument, hence the shift by 360: from 350 to 10 gives -340,
  // then 20; from 10 to 350 gives 340, then -20.
  float d = std::fmod(to - from, 360.0f);
  if (d < 0) d += 360;
  if (d > 180) d -= 360;
  return d;
}

// Where along p1 → p2 (0..1) the segment leaves the circle of `radius` around `centre` (2D); the
// nearest point's parameter when it never enters it.
float leaveCircle(glm::vec2 centre, glm::vec2 p1, glm::vec2 p2, float radius) {
  const glm::vec2 d = p2 - p1;
  const float len = glm::length(d);
  if (len < 1e-5f) return 1;
  const glm::vec2 dir = d / len;
  const glm::vec2 toStart = p1 - centre;
  const float along = glm::dot(toStart, dir);
  // The larger root is the way out of the circle. With centre and p1 at (0, 0), p2 at (4, 0) and
  // radius 1, along is 0 and disc 1, so the result is 0.25. A negative disc means a miss and is
  // raised to 0, which leaves the nearest point.
  const float disc = std::max(along * along - (glm::dot(toStart, toStart) - radius * radius), 0.0f);
  return std::clamp((-along + std::sqrt(disc)) / len, 0.0f, 1.0f);
}

float now() { return static_cast<float>(engine::World::current().time().time); }

}  // namespace

void PathMover::bind(engine::TypeRegistry::Builder<PathMover>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("repathRate", &PathMover::repathRate, Serialized);
  c.field("target", &PathMover::target, Serialized);
  c.field("canSearch", &PathMover::canSearch, Serialized);
  c.field("canMove", &PathMover::canMove, Serialized);
  c.field("speed", &PathMover::speed, Serialized);
  c.field("enableRotation", &PathMover::enableRotation, Serialized);
  c.field("rotationSpeed", &PathMover::rotationSpeed, Serialized);
  c.field("interpolatePathSwitches", &PathMover::interpolatePathSwitches, Serialized);
  c.field("switchPathInterpolationSpeed", &PathMover::switchPathInterpolationSpeed, Serialized);
  c.field("moveNextDist", &PathMover::moveNextDist, Serialized);
  c.field("slowdownDistance", &PathMover::slowdownDistance, Serialized);
}

void PathMover::Awake() {
  tr_ = transform();
  seeker_ = gameObject()->GetComponent<engine::path::PathSeeker>();
  controller = gameObject()->GetComponent<engine::path::AvoidanceAgent>();
  // Every found path starts where the walker stands.
  if (engine::path::PathSeeker* s = seeker_.get()) s->exactStart = true;
}

void PathMover::OnEnable() {
  if (engine::path::PathSeeker* s = seeker_.get())
    s->pathCallback = [self = engine::Ref<PathMover>(this)](const engine::path::PathAnswer& a) {
      if (PathMover* m = self.get()) m->OnPathComplete(a);
    };
  idleRoutine_ = engine::World::current().routines().start(idle(), this);
}

void PathMover::OnDisable() {
  if (engine::path::PathSeeker* s = seeker_.get()) {
    s->CancelCurrentPathRequest();
    s->pathCallback = nullptr;
  }
  // The cancelled request will not come back to set this flag, so it is set by hand.
  canSearchAgain = true;
  path = nullptr;
  engine::World::current().routines().stop(idleRoutine_);
}

engine::Routine PathMover::idle() {
  // Paced by repathRate like a re-planning loop would be, but it never searches: paths are searched
  // only when asked for.
  for (;;) co_await engine::WaitSeconds{std::max(0.01f, repathRate - (now() - lastRepath))};
}

glm::vec3 PathMover::GetFeetPosition() { return tr_ ? tr_->position() : glm::vec3(0); }

void PathMover::SearchPath() {
  lastRepath = now();
  // While this is empty Update gives the agent no new target. The interpolator is kept, as the
  // start of the search is read from it below.
  vectorPath.clear();
  if (engine::Transform* t = target.get()) targetPosition = glm::vec2(t->position());
  glm::vec3 start = GetFeetPosition();
  if (interpolator.valid()) start = interpolator.points()[interpolator.segmentIndex() + 1];
  canSearchAgain = false;
  if (engine::path::PathSeeker* s = seeker_.get()) s->StartPath(glm::vec2(start), targetPosition);
}

void PathMover::OnPathComplete(const engine::path::PathAnswer& p) {
  targetReached = false;
  canSearchAgain = true;
  if (p.error) {
    wp = 0;
    vectorPath.clear();
    // The flags are set before the call, so a handler may allow movement or start a new search
    // without being overruled.
    canMove = false;
    targetReached = true;
    OnTargetReached();
    return;
  }
  const bool hadPath = interpolator.valid();
  const glm::vec3 oldTangent = interpolator.tangent();
  path = std::make_shared<const engine::path::PathAnswer>(p);
  std::vector<glm::vec3> points;
  points.reserve(p.points.size() + 1);
  for (glm::vec2 q : p.points) points.emplace_back(q, 0);
  // A segment needs two points, so a lone point is joined to where the walker stands.
  if (points.size() == 1) points.insert(points.begin(), GetFeetPosition());

  const glm::vec3 pos = tr_->position();
  // How far the walker went while the search ran, measured across only (the start taken at the
  // walker's own height).
  const glm::vec3 start(p.start.x, pos.y, 0);
  const float d = glm::length(pos - start);
  SearchPathOver = true;
  wp = 0;
  vectorPath = points;
  // Waypoints passed while the search ran.
  if (moveNextDist > 0 && !vectorPath.empty()) {
    const int last = static_cast<int>(vectorPath.size()) - 1;
    for (float t = 0; t <= d; t += moveNextDist * 0.6f) {
      // The step back undoes the increment that opens the do loop, so the waypoint where the last
      // probe stopped is tested again.
      wp = std::max(wp - 1, -1);
      const glm::vec3 probe = start + (pos - start) * t;
      do {
        ++wp;
      } while (wp < last && length2D(vectorPath[static_cast<std::size_t>(wp)] - probe) < moveNextDist);
    }
    wp = std::clamp(wp, 0, last);
  }
  interpolator.setPath(std::move(points));
  interpolator.moveToClosestPoint(GetFeetPosition());
  if (interpolatePathSwitches && switchPathInterpolationSpeed > 0.01f && hadPath && interpolator.valid()) {
    // Measures how far the new direction turns back on the old: 0 up to a right angle, 1 for a
    // full reversal between unit tangents. With speed 3 and an interpolation speed of 5, a
    // reversal sets the interpolator back by 3 * 1 / 5 = 0.6.
    const float turn = std::max(0.0f, -glm::dot(glm::normalize(oldTangent), interpolator.tangent()));
    interpolator.setDistance(interpolator.distance() - speed * turn / switchPathInterpolationSpeed);
  }
}

void PathMover::Update() {
  if (!canMove || !tr_) return;
  const float dt = static_cast<float>(engine::World::current().time().deltaTime);
  const glm::vec3 pos = tr_->position();
  engine::path::AvoidanceAgent* agent = controller.get();
  if (vectorPath.size() >= 2) {
    const int last = static_cast<int>(vectorPath.size()) - 1;
    wp = std::clamp(wp, 0, last);
    while ((wp < last && length2D(vectorPath[static_cast<std::size_t>(wp)] - pos) < moveNextDist) || wp == 0) ++wp;
    // wp is at least 1 here, since the loop above does not stop at 0; otherwise wp - 1 would fall
    // before the array.
    const glm::vec3 p1 = vectorPath[static_cast<std::size_t>(wp - 1)], p2 = vectorPath[static_cast<std::size_t>(wp)];
    const float f = leaveCircle(glm::vec2(pos), glm::vec2(p1), glm::vec2(p2), moveNextDist);
    const glm::vec3 aim = p1 + (p2 - p1) * f;
    float remaining = length2D(aim - pos) + length2D(aim - p2);
    for (int i = wp; i < last; ++i)
      remaining += length2D(vectorPath[static_cast<std::size_t>(i + 1)] - vectorPath[static_cast<std::size_t>(i)]);
    const glm::vec2 toAim = glm::vec2(aim - pos);
    const glm::vec2 dir = glm::dot(toAim, toAim) > 0 ? glm::normalize(toAim) : glm::vec2(0);
    // The target lies the whole remaining length away in the direction of aim, not at aim itself:
    // with 1 to aim, 2 on to p2 and 5 after that, it is 8 off.
    if (agent) agent->SetTarget(pos + glm::vec3(dir * remaining, 0), speed, speed);
  }
  const glm::vec3 next = pos + (agent ? agent->CalculateMovementDelta(pos, dt) : glm::vec3(0));

  interpolator.advance(speed * dt);
  if (interpolator.remainingDistance() < 0.01f && !targetReached) {
    const glm::vec3 end = interpolator.endPoint();
    // The interpolator knows nothing of detours round others and may finish first, so the walker
    // itself must be within 0.2 on both axes. isReset or an invalid interpolator waives that.
    const bool there = std::abs(pos.x - end.x) <= 0.2f && std::abs(pos.y - end.y) <= 0.2f;
    if (isReset || !interpolator.valid() || there) {
      canMove = false;
      targetReached = true;
      OnTargetReached();
    }
  }
  const glm::vec3 direction = interpolator.valid() ? interpolator.tangent() : glm::vec3(0);

  if (isReset) {
    tr_->setPosition({targetPosition.x, targetPosition.y, 0});
    return;
  }
  if (enableRotation && direction != glm::vec3(0)) {
    if (engine::Transform* skin = facingTransform()) {
      float a = glm::degrees(std::atan2(next.y - pos.y, next.x - pos.x));
      if (a < 0) a += 360;
      // Turns the angle from the x axis into a yaw: moving along +y gives 450 - 90 = 360, the same
      // as 0, and along +x 450, the same as 90. deltaAngle takes off the full turns.
      const float facing = 450 - a;
      const glm::vec3 e = skin->localEulerAngles();
      const float y = e.y + deltaAngle(e.y, facing) * std::clamp(dt * rotationSpeed, 0.0f, 1.0f);
      skin->setLocalEulerAngles({0, y, e.z});
    }
    tr_->setPosition({next.x, next.y, 0});
    return;
  }
  if (SearchPathOver) {
    targetPosition += glm::vec2(0.01f, 0.01f);
    // Cleared before the call, so one good answer leads to at most one search from here.
    SearchPathOver = false;
    SearchPath();
  }
}

}  // namespace town
