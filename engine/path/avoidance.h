// Local avoidance between walkers by reciprocal velocity obstacles: each step every agent takes the
// velocity nearest the one it wants among those that, with its neighbours doing their half of the
// work, keep them apart for `timeHorizon` seconds. In a dense crowd those conditions cannot all hold;
// then a contact pass over the same neighbours pushes apart, along the line between them, any two
// agents the step would make overlap. Neighbours come from a grid hash rebuilt each step, so a step
// costs about the same per agent however many there are.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace engine::path {

struct AvoidanceAgent2D {
  glm::vec2 position{0};
  glm::vec2 velocity{0};           // this step's result
  glm::vec2 preferredVelocity{0};  // what it would do alone
  float radius = 0.5f;
  float maxSpeed = 2;
  float neighbourDistance = 10;
  int maxNeighbours = 10;
  float timeHorizon = 4;
  // A locked agent does not move and gets no share of the work (the others go round it).
  bool locked = false;
};

// The velocities left of a directed line through `point`.
struct HalfPlane {
  glm::vec2 point, direction;
};

class AvoidanceSimulation {
 public:
  std::vector<AvoidanceAgent2D> agents;

  // New velocities for every agent from their positions, velocities and preferred velocities, for a
  // step of `dt` seconds. Positions do not change.
  void computeVelocities(float dt);
  // computeVelocities, then every agent moves by its velocity × dt.
  void step(float dt);

 private:
  void buildIndex();
  void neighboursOf(std::size_t i);
  glm::vec2 solve(std::size_t i, float dt);
  void separate(float dt);

  // Agents sorted by hash cell: cellStart_[c] .. cellStart_[c + 1] index into order_.
  float cellSize_ = 1;
  std::uint32_t cellMask_ = 0;
  std::vector<std::uint32_t> cellStart_, order_, cellOf_;
  std::vector<std::pair<float, std::uint32_t>> near_;  // (distance², agent), nearest first
  std::vector<HalfPlane> lines_, projected_;
  std::vector<glm::vec2> next_;
  // Each agent's neighbours from this step: neighbours_[first_[i] .. first_[i + 1]).
  std::vector<std::uint32_t> neighbours_, first_, cursor_;
};

}  // namespace engine::path
