// Following a found path: the interpolator's distances, positions and directions along a polyline,
// and local avoidance between walkers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/media_types.h"
#include "engine/path/avoidance.h"
#include "engine/path/avoidance_agent.h"
#include "engine/path/path_interpolator.h"
#include "tests/support/test_world.h"

namespace {

using engine::path::PathInterpolator;

// Checks movement along a polyline by distance, then avoidance between walkers, first in the bare
// simulation and then through components on game objects. The interpolator is tested against
// positions worked out by hand. The avoidance tests run in a loop: each walker is given its wish
// for the step, the world or simulation advances, and the distances between walkers are measured,
// so an overlap on the way counts even if everyone arrives.
void expectNear(glm::vec3 a, glm::vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(PathInterpolator, WalksAPolylineByDistance) {
  PathInterpolator p;
  EXPECT_FALSE(p.valid());
  p.setPath({{0, 0, 0}});
  EXPECT_FALSE(p.valid()) << "one point is no path";
  expectNear(p.tangent(), {0, 0, 0});
  // 3 along x, a repeated point, 4 along y: 7 in all.
  p.setPath({{0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 4, 0}});
  ASSERT_TRUE(p.valid());
  EXPECT_FLOAT_EQ(p.totalDistance(), 7);
  struct Case {
    float distance;
    glm::vec3 position, tangent;
    std::size_t segment;
  };
  // Distance 3 falls on the corner, where the first segment ends and the last begins. The later
  // one is expected, so the tangent already points along y.
  const Case cases[] = {
      {0, {0, 0, 0}, {1, 0, 0}, 0},
      {1.5f, {1.5f, 0, 0}, {1, 0, 0}, 0},
      {3, {3, 0, 0}, {0, 1, 0}, 2},  // the zero-length segment is passed over
      {5, {3, 2, 0}, {0, 1, 0}, 2},
      {9, {3, 4, 0}, {0, 1, 0}, 2},  // clamped to the end
      {-1, {0, 0, 0}, {1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    p.setDistance(c.distance);
    expectNear(p.position(), c.position);
    expectNear(p.tangent(), c.tangent);
    EXPECT_EQ(p.segmentIndex(), c.segment) << c.distance;
    // The interpolator's own distance is used because the requested one may have been clamped: 9
    // becomes 7, which leaves 0.
    EXPECT_FLOAT_EQ(p.remainingDistance(), 7 - p.distance());
  }
  p.moveToClosestPoint({5, 1, 0});
  // The nearest point on the path is (3,1,0), which is 3 along x plus 1 along y.
  EXPECT_FLOAT_EQ(p.distance(), 4);
  p.moveToClosestPoint({-2, -2, 0});
  EXPECT_FLOAT_EQ(p.distance(), 0);
  p.moveToSegment(0, 1);
  // Placed by segment, the same corner keeps index 0, whereas setDistance(3) gave 2. Advancing by
  // 1 from here must still get past the zero-length segment.
  EXPECT_EQ(p.segmentIndex(), 0u);
  expectNear(p.position(), {3, 0, 0});
  p.advance(1);
  expectNear(p.position(), {3, 1, 0});
}

TEST(AvoidanceSimulation, WalkersCrossingEachOtherNeverOverlap) {
  // Six walkers on a circle walk through its middle to the opposite side.
  engine::path::AvoidanceSimulation sim;
  std::vector<glm::vec2> goals;
  const int n = 6;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / n;
    engine::path::AvoidanceAgent2D agent;
    agent.position = 12.0f * glm::vec2(std::cos(a), std::sin(a));
    agent.radius = 1;
    agent.maxSpeed = 2;
    sim.agents.push_back(agent);
    // Each goal is the start mirrored through the centre, so all six straight routes cross where
    // the locked agent stands.
    goals.push_back(-agent.position);
  }
  // And one that stands in the middle and is gone round.
  engine::path::AvoidanceAgent2D post;
  post.radius = 1;
  post.locked = true;
  sim.agents.push_back(post);
  float worst = 0;
  int step = 0;
  for (; step < 400; ++step) {
    bool arrived = true;
    for (int i = 0; i < n; ++i) {
      auto& a = sim.agents[static_cast<std::size_t>(i)];
      const glm::vec2 to = goals[static_cast<std::size_t>(i)] - a.position;
      const float d = glm::length(to);
      arrived = arrived && d < 0.1f;
      // Speed is capped at 2 and falls near the goal so that one step of 0.25 does not overshoot:
      // at 0.2 away it is 0.8, which covers exactly 0.2. The test on d avoids dividing by zero at
      // the goal.
      a.preferredVelocity = d > 1e-6f ? to / d * std::min(2.0f, d / 0.25f) : glm::vec2(0);
    }
    if (arrived) break;
    sim.step(0.25f);
    for (std::size_t i = 0; i < sim.agents.size(); ++i)
      for (std::size_t j = i + 1; j < sim.agents.size(); ++j)
        worst = std::max(worst, 2 - glm::length(sim.agents[i].position - sim.agents[j].position));
  }
  EXPECT_LT(step, 400) << "every walker arrives";
  EXPECT_LE(worst, 0.01f);
  EXPECT_EQ(sim.agents.back().position, glm::vec2(0)) << "the locked one stays";
}

TEST(AvoidanceAgent, TwoWalkersSwappingPlacesPassEachOther) {
  testing_support::TestWorld tw(0.05);
  engine::registerMediaTypes();
  engine::path::AvoidanceAgent* agents[2];
  const glm::vec3 from[2] = {{-5, 0, 0}, {5, 0.1f, 0}};
  for (int i = 0; i < 2; ++i) {
    auto* go = engine::GameObject::create("walker");
    go->transform()->setPosition(from[i]);
    agents[i] = go->AddComponent<engine::path::AvoidanceAgent>();
    agents[i]->radius = 0.5f;
  }
  float closest = 100;
  for (int f = 0; f < 400; ++f) {
    for (int i = 0; i < 2; ++i) {
      engine::Transform* t = agents[i]->transform();
      agents[i]->SetTarget(from[1 - i], 2, 2);
      // The agent's displacement is added to the transform here, by the test, before the frame
      // runs.
      t->setPosition(t->position() + agents[i]->CalculateMovementDelta(0.05f));
    }
    tw.frames(1);
    closest = std::min(closest, glm::length(agents[0]->transform()->position() - agents[1]->transform()->position()));
  }
  // Two radii of 0.5 touch at a distance of 1, so this allows an overlap of 0.01.
  EXPECT_GE(closest, 0.99f);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(glm::length(agents[i]->transform()->position() - from[1 - i]), 0, 0.05f);
}

}  // namespace
