/*
 * Runs path searches on one worker thread and brings the answers back to the main thread. Searches
 * and grid changes pass through commands_ to work(), which applies them to its own grid and
 * solver, so a search holds no lock. Answers go into the Outbox, whose posted task hands them to
 * PathRequest::deliver. One mutex guards the command queue and another the outbox.
 */
#include "engine/path/path_finder.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace engine::path {

namespace {

// The upper bounds are exclusive so that truncating an accepted point gives a valid node. A NaN
// coordinate fails the comparisons and is rejected.
bool inside(const GridGraph& g, glm::vec2 p) {
  return p.x >= 0 && p.y >= 0 && p.x < static_cast<float>(g.width()) && p.y < static_cast<float>(g.height());
}

}  // namespace

PathAnswer pathError(const PathQuery& q, std::string why) {
  PathAnswer a;
  a.error = true;
  a.errorText = std::move(why);
  a.start = q.start;
  a.goal = q.goal;
  return a;
}

void PathRequest::deliver(const PathAnswer& answer) {
  if (cancelled() || answered_) {
    onDone_ = nullptr;
    return;
  }
  // Set before the call, so a callback that leads back here does not run twice. Moving the
  // callback to a local also destroys it when this returns, along with what it captured.
  answered_ = true;
  auto onDone = std::move(onDone_);
  onDone_ = nullptr;
  if (onDone) onDone(answer);
}

PathAnswer PathSolver::solve(const GridGraph& grid, const GridPlacement& placement, const PathQuery& query) {
  if (grid.nodeCount() == 0) return pathError(query, "the grid has no nodes");
  const glm::vec2 s = placement.toNodeSpace(query.start), t = placement.toNodeSpace(query.goal);
  if (!inside(grid, s)) return pathError(query, "the start lies outside the grid");
  if (!inside(grid, t)) return pathError(query, "the goal lies outside the grid");
  // The areas are computed at the next search, not at the grid change, so a run of changes costs
  // one computation.
  if (!areasValid_) {
    areas_.compute(grid);
    areasValid_ = true;
  }
  const GridNode startOwn{static_cast<int>(s.x), static_cast<int>(s.y)};
  const GridNode goalOwn{static_cast<int>(t.x), static_cast<int>(t.y)};
  const float anywhere = std::numeric_limits<float>::infinity();
  GridNode from = startOwn;
  if (!grid.walkable(from)) {
    const auto n = nearestWalkable(grid, s, anywhere);
    if (!n) return pathError(query, "the grid has no walkable node");
    from = *n;
  }
  // The start is settled first because its area limits which nodes may replace a blocked goal.
  // Comparing areas also turns down an unreachable goal without running a search.
  const std::uint32_t area = areas_.area(from);
  GridNode to = goalOwn;
  if (!grid.walkable(to)) {
    const auto n = nearestWalkable(grid, t, anywhere, [&](GridNode c) { return areas_.area(c) == area; });
    if (!n) return pathError(query, "the goal cannot be reached");
    to = *n;
  } else if (areas_.area(to) != area) {
    return pathError(query, "the goal cannot be reached");
  }
  if (search_.find(grid, from, to, nodes_) < 0) return pathError(query, "the goal cannot be reached");

  PathAnswer a;
  a.start = query.start;
  a.goal = query.goal;
  std::vector<glm::vec2>& pts = a.points;
  pts.reserve(nodes_.size() + 2);
  for (GridNode n : nodes_) pts.push_back(glm::vec2(n.x, n.y) + 0.5f);
  if (query.exactStart) {
    // In the start's own node the exact point replaces the centre, so the path does not go back to
    // it. If another node was taken, the start is put in front and the path leads from it to that
    // node.
    if (from == startOwn) pts.front() = s;
    else pts.insert(pts.begin(), s);
  }
  if (query.exactEnd && to == goalOwn) {
    // When start and goal share a node there is one point, already set to the start; overwriting
    // it would lose the start, so the goal is added as a second point.
    if (pts.size() == 1 && query.exactStart) pts.push_back(t);
    else pts.back() = t;
  }
  // Done before the conversion to world space, since the grid is tested in node units.
  if (query.smooth) smoothPath(grid, pts);
  for (glm::vec2& p : pts) p = placement.toWorld(p);
  // The exact ends as given, not as they come back from node space.
  if (query.exactStart) pts.front() = query.start;
  if (query.exactEnd && to == goalOwn) pts.back() = query.goal;
  for (std::size_t i = 1; i < pts.size(); ++i) a.length += glm::length(pts[i] - pts[i - 1]);
  return a;
}

// Answers wait here for the main thread; every request comes back through it, cancelled or not, so
// that its callback (which may hold script state) is destroyed on the main thread.
struct PathFinder::Outbox : std::enable_shared_from_this<Outbox> {
  explicit Outbox(MainThreadQueue& q) : queue(&q) {}
  std::mutex mutex;
  std::deque<std::pair<std::shared_ptr<PathRequest>, PathAnswer>> ready;
  bool posted = false;
  bool closed = false;
  MainThreadQueue* queue;

  void add(std::shared_ptr<PathRequest> request, PathAnswer answer) {
    std::lock_guard lock(mutex);
    if (closed) return;
    ready.emplace_back(std::move(request), std::move(answer));
    if (!posted) {
      // One task serves all waiting answers, so a burst posts once. The task holds a shared
      // pointer, which keeps the outbox alive if the PathFinder goes first.
      posted = true;
      queue->post([self = shared_from_this()] { self->deliver(); });
    }
  }

  void deliver() {
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
      std::pair<std::shared_ptr<PathRequest>, PathAnswer> item;
      {
        // The lock covers only taking one item. The callback runs without it, so the worker can
        // add answers meanwhile.
        std::lock_guard lock(mutex);
        if (closed || ready.empty()) {
          // Cleared under the same lock as the empty test; otherwise an answer added in between
          // would see a task still posted and be left waiting.
          posted = false;
          return;
        }
        item = std::move(ready.front());
        ready.pop_front();
      }
      item.first->deliver(item.second);
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begun;
      // Checked after a delivery, so a run that finds answers delivers at least one. With a budget
      // of 0.3 ms and callbacks of 0.2 ms, two run and the rest wait. posted stays true when the
      // task posts itself again.
      if (spent.count() >= PathFinder::deliveryBudget) {
        std::lock_guard lock(mutex);
        if (closed || ready.empty()) {
          posted = false;
        } else {
          queue->post([self = shared_from_this()] { self->deliver(); });
        }
        return;
      }
    }
  }
};

PathFinder::PathFinder(MainThreadQueue& answers) : answers_(answers), outbox_(std::make_shared<Outbox>(answers)) {}

PathFinder::~PathFinder() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the worker cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  // Whoever still waits hears that the search will not happen, on the next frame, so nothing waits
  // for ever on a grid that is gone.
  std::vector<std::shared_ptr<PathRequest>> waiting;
  {
    std::lock_guard lock(outbox_->mutex);
    // A delivery task may still be in the main-thread queue; it sees this and returns without
    // touching the answers.
    outbox_->closed = true;
    for (auto& [request, answer] : outbox_->ready) waiting.push_back(std::move(request));
    outbox_->ready.clear();
  }
  // The worker has been joined, so the commands can be read without the lock.
  for (Command& c : commands_)
    if (auto* r = std::get_if<std::shared_ptr<PathRequest>>(&c)) waiting.push_back(std::move(*r));
  commands_.clear();
  if (waiting.empty()) return;
  // Runs after this object is gone, so it captures the requests and not this.
  answers_.post([waiting = std::move(waiting)] {
    for (const auto& r : waiting) r->deliver(pathError(r->query(), "the path grid is gone"));
  });
}

void PathFinder::push(Command c) {
  {
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<std::shared_ptr<PathRequest>>(c)) ++queuedSearches_;
    commands_.push_back(std::move(c));
  }
  // The thread starts with the first command, which is already queued by then, so the worker does
  // not sleep on it.
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  wake_.notify_one();
}

void PathFinder::setGrid(const GridGraph& grid, const GridPlacement& placement) {
  // The size and placement are kept here as well, because the worker's copies cannot be read from
  // this thread.
  width_ = grid.width();
  height_ = grid.height();
  placement_ = placement;
  push(GridReplace{grid, placement});
}

void PathFinder::updateRegion(const GridGraph& grid, NodeRect region) {
  // A patch fits only a grid of the same size, so another size sends the whole grid with the last
  // placement.
  if (grid.width() != width_ || grid.height() != height_) {
    setGrid(grid, placement_);
    return;
  }
  region = region.clipped(width_, height_);
  if (region.empty()) return;
  // The nodes are copied out now, so the caller may change its grid before the worker gets to the
  // patch.
  push(GridPatch{region, grid.extract(region)});
}

std::shared_ptr<PathRequest> PathFinder::find(const PathQuery& query, std::function<void(const PathAnswer&)> onDone) {
  auto r = std::make_shared<PathRequest>(query, std::move(onDone));
  push(r);
  return r;
}

std::size_t PathFinder::queued() const {
  std::lock_guard lock(mutex_);
  return queuedSearches_;
}

void PathFinder::work() {
  GridGraph grid;
  GridPlacement placement;
  PathSolver solver;
  for (;;) {
    Command c;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !commands_.empty(); });
      // Stopping comes before the remaining commands, which the destructor then collects.
      if (stop_) return;
      c = std::move(commands_.front());
      commands_.pop_front();
      if (std::holds_alternative<std::shared_ptr<PathRequest>>(c)) --queuedSearches_;
    }
    if (auto* request = std::get_if<std::shared_ptr<PathRequest>>(&c)) {
      PathAnswer answer;
      // A cancelled request skips the search but still goes to the outbox, with an empty answer
      // that deliver ignores.
      if (!(*request)->cancelled()) answer = solver.solve(grid, placement, (*request)->query());
      outbox_->add(std::move(*request), std::move(answer));
    } else if (auto* patch = std::get_if<GridPatch>(&c)) {
      grid.paste(patch->nodes, {patch->region.x0, patch->region.y0});
      solver.gridChanged();
    } else if (auto* replace = std::get_if<GridReplace>(&c)) {
      grid = std::move(replace->grid);
      placement = replace->placement;
      solver.gridChanged();
    }
  }
}

}  // namespace engine::path
