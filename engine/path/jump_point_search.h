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
    int x, y;
    // The direction it was reached in (each -1, 0 or 1; both 0 for the start).
    std::int8_t dx, dy;
    // Reached diagonally with its straight successors already on the open list: only the diagonal
    // goes on from it.
    bool diagonalOnly;
  };
  // Jumps straight from `from`: true with the node where the search must look again in `to`.
  bool jumpStraight(GridNode from, int dx, int dy, GridNode& to) const;
  // Walks the diagonal from `from` to the first node where a straight jump finds something; that
  // node goes on the open list with those successors put there at once, so its straight runs are not
  // scanned twice.
  void jumpDiagonal(const Open& from, int dx, int dy);
  // Puts `to` on the open list through `from` unless it is reached as cheaply already; true if it was.
  bool relax(std::uint32_t fromIndex, GridNode from, double gFrom, GridNode to, bool diagonalOnly = false);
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
