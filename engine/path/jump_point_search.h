// Shortest paths on a grid graph: 8-connected, a straight step costs 1 and a diagonal one √2, and a
// diagonal step needs both orthogonal neighbours walkable (no corner cutting). Jump point search over
// the grid's bit rows and columns: straight runs are scanned 64 nodes a word and only the nodes where
// a path may turn enter the open list, so the answer is optimal while far fewer nodes are touched.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/path/grid_graph.h"

namespace engine::path {

// The octile distance: the cost of the shortest path between two nodes on an empty grid.
double octile(GridNode a, GridNode b);

// One searcher keeps its scratch memory between searches (sized by the largest grid it searched);
// one per thread.
class JumpPointSearch {
 public:
  // A shortest path from `start` to `goal`: `out` receives its turning points, start first and goal
  // last (one point when they are equal); between two points the path runs straight or diagonal.
  // Returns the length in node units, or -1 (and an empty `out`) when a node is outside the grid or
  // blocked, or the goal cannot be reached.
  double find(const GridGraph& grid, GridNode start, GridNode goal, std::vector<GridNode>& out);
  // Nodes taken from the open list by the last search.
  std::size_t expanded() const { return expanded_; }

 private:
  struct Open {
    double f, g;
    std::uint32_t node;
  };
  // Jumps from `from` in (dx, dy); the node where the search must look again, or -1.
  std::int64_t jump(GridNode from, int dx, int dy) const;
  std::int64_t jumpStraight(GridNode from, int dx, int dy) const;
  void relax(std::uint32_t from, std::int64_t to, double gFrom);
  void push(Open o);
  Open pop();

  const GridGraph* grid_ = nullptr;
  GridNode goal_;
  int width_ = 0;
  std::vector<double> g_;
  std::vector<std::uint32_t> parent_;
  // 2 × search id: seen in this search; + 1: closed.
  std::vector<std::uint32_t> stamp_;
  std::uint32_t search_ = 0;
  std::vector<Open> heap_;
  std::size_t expanded_ = 0;
};

}  // namespace engine::path
