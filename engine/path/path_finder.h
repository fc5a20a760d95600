// Path searches on a worker thread. Requests and grid changes reach the worker through one queue in
// the order they were made, so a search sees every change made before it was asked for. Answers come
// back on the main thread through the main-thread queue, with at most `deliveryBudget` seconds of
// callbacks a frame (the rest wait for the next frame), so a burst of answers never stalls a frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/main_thread_queue.h"
#include "engine/path/grid_graph.h"
#include "engine/path/grid_queries.h"
#include "engine/path/jump_point_search.h"

namespace engine::path {

struct PathQuery {
  glm::vec2 start{0}, goal{0};  // world
  // The path begins exactly at `start` (else at its node's centre) and ends exactly at `goal` when the
  // goal's own node is used (else at the centre of the node taken in its place).
  bool exactStart = true, exactEnd = true;
  // Straightens the path where a straight walkable line allows it.
  bool smooth = true;
};

struct PathAnswer {
  bool error = false;
  std::string errorText;
  // World points, start first; empty on error.
  std::vector<glm::vec2> points;
  glm::vec2 start{0}, goal{0};  // as requested
  // Length of `points` in world units.
  float length = 0;
};

// One search asked for. Cancelling (from the main thread) drops it wherever it is: not searched if
// it has not started, not answered if it has.
class PathRequest {
 public:
  PathRequest(const PathQuery& query, std::function<void(const PathAnswer&)> onDone)
      : query_(query), onDone_(std::move(onDone)) {}
  const PathQuery& query() const { return query_; }
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Main thread: runs the callback once, unless cancelled, and lets it go.
  void deliver(const PathAnswer& answer);
  // The callback ran (main thread).
  bool answered() const { return answered_; }

 private:
  const PathQuery query_;
  std::function<void(const PathAnswer&)> onDone_;
  std::atomic<bool> cancelled_{false};
  bool answered_ = false;
};

// An error answer for `query`.
PathAnswer pathError(const PathQuery& query, std::string why);

// Answers queries at once on the calling thread, as the worker does: a start inside an obstacle moves
// to the nearest walkable node, a blocked goal to the nearest one that the start can reach; a point
// outside the grid, or a goal the start cannot reach, is an error. Keeps the search memory and the
// grid's areas between calls; call gridChanged() after the grid changes.
class PathSolver {
 public:
  PathAnswer solve(const GridGraph& grid, const GridPlacement& placement, const PathQuery& query);
  void gridChanged() { areasValid_ = false; }

 private:
  JumpPointSearch search_;
  GridAreas areas_;
  bool areasValid_ = false;
  std::vector<GridNode> nodes_;
};

class PathFinder {
 public:
  // Answers are posted to `answers` (the world's main-thread queue), which must outlive this.
  explicit PathFinder(MainThreadQueue& answers);
  // Stops the worker; requests not yet answered are dropped.
  ~PathFinder();
  PathFinder(const PathFinder&) = delete;
  PathFinder& operator=(const PathFinder&) = delete;

  // Main thread. The grid searched from now on (copied).
  void setGrid(const GridGraph& grid, const GridPlacement& placement);
  // Main thread. The nodes of `region` copied from `grid` (of the size last set): O(region).
  void updateRegion(const GridGraph& grid, NodeRect region);
  // Main thread. Queues a search; `onDone` runs on the main thread unless the request is cancelled.
  std::shared_ptr<PathRequest> find(const PathQuery& query, std::function<void(const PathAnswer&)> onDone);
  // Searches queued and not yet taken by the worker.
  std::size_t queued() const;

  // Callback time a frame before the remaining answers wait for the next one (at least one answer is
  // delivered each frame).
  static inline double deliveryBudget = 0.0003;

 private:
  struct GridPatch {
    NodeRect region;
    GridGraph nodes;  // region-sized
  };
  struct GridReplace {
    GridGraph grid;
    GridPlacement placement;
  };
  using Command = std::variant<std::shared_ptr<PathRequest>, GridPatch, GridReplace>;
  struct Outbox;

  void push(Command c);
  void work();

  MainThreadQueue& answers_;
  std::shared_ptr<Outbox> outbox_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Command> commands_;
  std::size_t queuedSearches_ = 0;
  bool stop_ = false;
  int width_ = 0, height_ = 0;
  GridPlacement placement_;
  std::thread worker_;
};

}  // namespace engine::path
