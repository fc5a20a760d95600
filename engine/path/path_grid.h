// The scene's path grid: a grid graph laid over the world plane whose blocked nodes come from the 2D
// colliders on chosen layers. It scans them in full (at once, or spread over frames), again in one
// region, or again only where colliders changed; and it answers path requests on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/path/grid_graph.h"
#include "engine/path/obstacles.h"
#include "engine/path/path_finder.h"

namespace engine {
class Collider2D;
}

namespace engine::path {

class PathGrid;

// What a scan is made with; a refresh or region rescan after any of it changed scans in full.
struct GridSettings {
  glm::vec2 origin{0};
  float nodeSize = 0, collisionDiameter = 0;
  int width = 0, depth = 0, obstacleLayers = 0;
  bool obstacleTriggers = false;
  bool operator==(const GridSettings&) const = default;
};

// A full scan spread over frames: each step reads a slice of the colliders; the last one puts the new
// grid in use, so searches never see half a scan. A later full scan makes it finish without effect.
class GridScan {
 public:
  // One slice; true once finished.
  bool step();
  bool done() const { return done_; }
  // 0 to 1.
  float progress() const;

 private:
  friend class PathGrid;
  Ref<PathGrid> grid_;
  std::uint64_t serial_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<Ref<Collider2D>> colliders_;
  GridSettings settings_;
  std::size_t next_ = 0, perStep_ = 1;
  GridGraph building_;
  ObstacleIndex index_;
  bool done_ = false;
};

class PathGrid : public Behaviour {
 public:
  PathGrid() : Behaviour(NoFrameHooks) {}
  ~PathGrid() override;

  // Authored. The lower left corner of node (0, 0), the side of a node, and the nodes along x (width)
  // and y (depth).
  glm::vec2 origin{0};
  float nodeSize = 1;
  int width = 0;
  int depth = 0;
  // Colliders on these layers (one bit each) block nodes; triggers only when asked.
  int obstacleLayers = -1;
  bool obstacleTriggers = false;
  // A node is blocked when an obstacle comes nearer its centre than half this many node sizes.
  float collisionDiameter = 1;
  // Scans in its Start (after the scene's colliders are enabled) unless scanned before.
  bool scanOnStart = true;

  // Every collider read again and the whole grid rebuilt.
  void Scan();
  // The same spread over frames, `collidersPerStep` a step.
  std::shared_ptr<GridScan> ScanAsync(int collidersPerStep = 256);
  // Rescans only where colliders appeared, went or changed since the last scan; the grid ends as a full
  // scan would leave it. Falls back to a full scan when the collider list cannot be matched.
  void Refresh();
  // Rescans the nodes under the world rectangle [min, max]: O(region). Obstacles seen there are read
  // again (moved ones update their old place too); colliders enabled or disabled since the last scan
  // are taken in first.
  void UpdateRegion(glm::vec2 min, glm::vec2 max);

  const GridGraph& graph() const { return graph_; }
  GridPlacement placement() const { return {origin, nodeSize}; }
  // Full scans done (tests and tools).
  std::uint64_t fullScans() const { return fullScans_; }

  // A search on the worker; `onDone` runs on the main thread.
  std::shared_ptr<PathRequest> RequestPath(const PathQuery& query, std::function<void(const PathAnswer&)> onDone);
  // A search now, on the calling (main) thread.
  PathAnswer FindPathNow(const PathQuery& query);
  // Searches queued on the worker.
  std::size_t queuedRequests() const { return finder_ ? finder_->queued() : 0; }

  // The first enabled grid on an active object, or null.
  static PathGrid* active();

  static void bind(TypeRegistry::Builder<PathGrid>& c);
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class GridScan;
  bool obstacle(const Collider2D& c) const;
  float clearance() const { return 0.5f * collisionDiameter * nodeSize; }
  // A fresh grid of the authored size, or an empty one (logged) when the size is refused.
  GridGraph freshGraph() const;
  void install(GridGraph graph, ObstacleIndex index, std::uint64_t generation, const GridSettings& with);
  void rescan(NodeRect region);
  void publish(NodeRect region);
  NodeRect nodesOf(const ObstacleShape& s) const { return s.nodesNear(placement(), clearance(), graph_.width(), graph_.height()); }

  GridSettings settings() const { return {origin, nodeSize, collisionDiameter, width, depth, obstacleLayers, obstacleTriggers}; }

  GridGraph graph_;
  ObstacleIndex index_;
  GridSettings scannedWith_;
  bool scanned_ = false;
  std::uint64_t generation_ = 0;  // of the collider list when the index was last brought up to date
  std::uint64_t serial_ = 0;      // full scans begun
  std::uint64_t fullScans_ = 0;
  std::unique_ptr<PathFinder> finder_;
  PathSolver solver_;
  static inline std::vector<PathGrid*> live_;
};

// The obstacle a collider makes: its footprint in the world (none for one without area).
bool obstacleShapeOf(const Collider2D& collider, ObstacleShape& shape);

}  // namespace engine::path
