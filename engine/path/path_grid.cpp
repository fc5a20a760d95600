/*
 * Builds a walkability grid from the scene's 2D colliders, keeps it up to date and answers path
 * queries on it. Scan and the stepped GridScan build a graph and an obstacle index from nothing
 * and hand both to install. Refresh and UpdateRegion compare the shapes stored in the index with
 * the colliders and rescan only the rectangles that changed. A change has to reach both solver_,
 * which answers at once, and finder_, whose worker has its own copy; install and publish see to
 * that.
 */
#include "engine/path/path_grid.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/physics/collider2d.h"

namespace engine::path {

bool obstacleShapeOf(const Collider2D& collider, ObstacleShape& s) {
  const WorldShape2D w = collider.worldShape();
  // Shapes are later compared field by field, so the fields a kind does not use need fixed values
  // or an unchanged collider would look moved.
  s = ObstacleShape{};
  s.centre = w.centre;
  switch (w.kind) {
    case WorldShape2D::Kind::Box:
      s.kind = ObstacleShape::Kind::Box;
      s.halfX = w.halfX;
      s.halfY = w.halfY;
      return true;
    case WorldShape2D::Kind::Circle:
      s.kind = ObstacleShape::Kind::Circle;
      s.halfX = s.halfY = glm::vec2(0);
      s.radius = w.radius;
      return true;
    case WorldShape2D::Kind::None: break;
  }
  return false;
}

// ---- GridScan ----

bool GridScan::step() {
  if (done_) return true;
  PathGrid* g = grid_.get();
  // The serial rises with each new scan, so an older one gives up here and cannot overwrite newer
  // results.
  if (!g || g->serial_ != serial_) {
    done_ = true;
    return true;
  }
  const GridPlacement p = g->placement();
  const float cl = g->clearance();
  // With 250 colliders and 100 a step, the calls end at 100, 200 and 250, and the third one
  // installs the grid. With no colliders the first call installs it.
  const std::size_t end = std::min(colliders_.size(), next_ + perStep_);
  for (; next_ < end; ++next_) {
    Collider2D* c = colliders_[next_].get();
    ObstacleShape s;
    // Steps may be spread over time, so a collider listed at the start can have been destroyed or
    // disabled since.
    if (!c || !c->isActiveAndEnabled() || !g->obstacle(*c) || !obstacleShapeOf(*c, s)) continue;
    const NodeRect n = s.nodesNear(p, cl, building_.width(), building_.height());
    index_.add(c->id(), s, n);
    blockNodes(building_, p, s, cl, n);
  }
  if (next_ < colliders_.size()) return false;
  building_.syncColumns(building_.bounds());
  // Passes on the generation and settings from the start of the scan, so a difference that arose
  // during it is noticed by a later UpdateRegion or Refresh.
  g->install(std::move(building_), std::move(index_), generation_, settings_);
  done_ = true;
  return true;
}

float GridScan::progress() const {
  if (done_) return 1;
  // An empty list reports 0 until the step that finishes, which also avoids dividing by zero.
  return colliders_.empty() ? 0.0f : static_cast<float>(next_) / static_cast<float>(colliders_.size());
}

// ---- PathGrid ----

PathGrid::~PathGrid() { std::erase(live_, this); }

void PathGrid::bind(TypeRegistry::Builder<PathGrid>& c) {
  // A changed setting takes effect at the next scan; a refresh or region rescan then scans in full.
  c.base<Behaviour>().script();
  c.field("origin", &PathGrid::origin);
  c.field("nodeSize", &PathGrid::nodeSize);
  c.field("width", &PathGrid::width);
  c.field("depth", &PathGrid::depth);
  c.field("obstacleLayers", &PathGrid::obstacleLayers);
  c.field("obstacleTriggers", &PathGrid::obstacleTriggers);
  c.field("collisionDiameter", &PathGrid::collisionDiameter);
  c.field("scanOnStart", &PathGrid::scanOnStart, Serialized);
  c.method("Scan", &PathGrid::Scan);
  c.method("Refresh", &PathGrid::Refresh);
  c.method("UpdateRegion", &PathGrid::UpdateRegion);
}

void PathGrid::Start() {
  // A path request made earlier may already have scanned the grid.
  if (scanOnStart && !scanned_) Scan();
}

void PathGrid::OnEnable() {
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void PathGrid::OnDisable() { std::erase(live_, this); }

// The grid that was enabled first wins, as OnEnable adds to the end of the list.
PathGrid* PathGrid::active() {
  for (PathGrid* g : live_)
    if (!g->destroyRequested() && g->isActiveAndEnabled()) return g;
  return nullptr;
}

bool PathGrid::obstacle(const Collider2D& c) const {
  const GameObject* go = c.gameObject();
  if (!go || c.destroyRequested()) return false;
  // Bit n of the mask stands for layer n: layer 3 tests the value 8. The & 31 keeps the shift
  // within the 32 bits.
  if (!((1u << (go->layer() & 31)) & static_cast<unsigned>(obstacleLayers))) return false;
  return obstacleTriggers || !c.isTrigger;
}

GridGraph PathGrid::freshGraph() const {
  try {
    // Negative sizes count as zero. If the size is refused the graph is empty, and obstacles then
    // clip to nothing.
    return GridGraph(std::max(width, 0), std::max(depth, 0), true);
  } catch (const GridSizeError& e) {
    log::error("path grid '{}': {}; it stays empty", gameObject() ? gameObject()->name() : std::string(), e.what());
    return GridGraph();
  }
}

void PathGrid::Scan() {
  // Makes a GridScan still in progress drop its work.
  ++serial_;
  GridGraph g = freshGraph();
  ObstacleIndex index;
  index.reset(g.width(), g.height());
  const GridPlacement p = placement();
  const float cl = clearance();
  // Entries are added in the order of this list, which Refresh relies on to match them in one
  // pass.
  for (Collider2D* c : Collider2D::all()) {
    ObstacleShape s;
    if (!obstacle(*c) || !obstacleShapeOf(*c, s)) continue;
    const NodeRect n = s.nodesNear(p, cl, g.width(), g.height());
    index.add(c->id(), s, n);
    blockNodes(g, p, s, cl, n);
  }
  g.syncColumns(g.bounds());
  install(std::move(g), std::move(index), Collider2D::generation(), settings());
}

std::shared_ptr<GridScan> PathGrid::ScanAsync(int collidersPerStep) {
  auto scan = std::make_shared<GridScan>();
  scan->grid_ = this;
  scan->serial_ = ++serial_;
  scan->generation_ = Collider2D::generation();
  scan->settings_ = settings();
  scan->colliders_.assign(Collider2D::all().begin(), Collider2D::all().end());
  // At least one, or step() would make no progress and the scan would not end.
  scan->perStep_ = static_cast<std::size_t>(std::max(collidersPerStep, 1));
  scan->building_ = freshGraph();
  scan->index_.reset(scan->building_.width(), scan->building_.height());
  return scan;
}

void PathGrid::install(GridGraph graph, ObstacleIndex index, std::uint64_t generation, const GridSettings& with) {
  // These are the settings the graph was built with, not the present ones, so a change made during
  // a stepped scan leads to a full scan next time.
  scannedWith_ = with;
  graph_ = std::move(graph);
  index_ = std::move(index);
  generation_ = generation;
  scanned_ = true;
  ++fullScans_;
  solver_.gridChanged();
  if (finder_) finder_->setGrid(graph_, placement());
}

void PathGrid::Refresh() {
  if (!scanned_ || !(scannedWith_ == settings())) {
    Scan();
    return;
  }
  // The collider list keeps its order, and newly enabled colliders join its end, so one pass over it
  // beside the index (in the order of the last scan) matches every survivor.
  std::vector<NodeRect> dirty;
  const std::vector<ObstacleIndex::Entry>& entries = index_.entries();
  std::size_t j = 0;
  const auto stillObstacle = [&](ObjectId id) {
    const Collider2D* c = Ref<Collider2D>::fromId(id).get();
    return c && c->isActiveAndEnabled() && obstacle(*c);
  };
  for (Collider2D* c : Collider2D::all()) {
    ObstacleShape s;
    if (!obstacle(*c) || !obstacleShapeOf(*c, s)) continue;
    // Moves on to this collider's entry. Live entries passed on the way should be gone from the
    // scene, and their nodes are freed. With entries A, B, C and colliders A, C, D, B is removed,
    // C matches and D is added. If a passed entry is still an obstacle, the orders differ and only
    // a full scan is reliable.
    while (j < entries.size() && (!entries[j].live || entries[j].owner != c->id())) {
      if (entries[j].live) {
        if (stillObstacle(entries[j].owner)) {
          Scan();
          return;
        }
        dirty.push_back(entries[j].nodes);
        index_.remove(static_cast<std::uint32_t>(j));
      }
      ++j;
    }
    if (j < entries.size()) {
      if (!(entries[j].shape == s)) {
        const NodeRect n = nodesOf(s);
        // Both places are dirty: the old nodes may open and the new ones may close. The old
        // rectangle has to be taken before update overwrites it.
        dirty.push_back(entries[j].nodes);
        dirty.push_back(n);
        index_.update(static_cast<std::uint32_t>(j), s, n);
      }
      ++j;
    } else {
      const NodeRect n = nodesOf(s);
      index_.add(c->id(), s, n);
      dirty.push_back(n);
      // Steps past the entry just added, so the next collider is also added and the loop below
      // does not meet it.
      j = entries.size();
    }
  }
  // What is left had no collider in the list.
  for (; j < entries.size(); ++j) {
    if (!entries[j].live) continue;
    if (stillObstacle(entries[j].owner)) {
      Scan();
      return;
    }
    dirty.push_back(entries[j].nodes);
    index_.remove(static_cast<std::uint32_t>(j));
  }
  generation_ = Collider2D::generation();
  std::int64_t area = 0;
  // Overlaps count twice, so this is an upper estimate. On a grid of 100 by 100 nodes, more than
  // 5000 leads to the single pass.
  for (const NodeRect& r : dirty) area += r.area();
  // Many changes: one pass over the whole grid from the index costs less than many small ones.
  if (area > graph_.nodeCount() / 2) {
    rescan(graph_.bounds());
    return;
  }
  // Runs after the index is fully updated, because a rescan blocks nodes from the stored shapes
  // and an old one would block its former place again.
  for (const NodeRect& r : dirty) rescan(r);
}

void PathGrid::UpdateRegion(glm::vec2 min, glm::vec2 max) {
  if (!scanned_ || !(scannedWith_ == settings())) {
    Scan();
    return;
  }
  // A collider enabled since the last pass has no entry, and the comparison below goes through
  // entries only.
  if (generation_ != Collider2D::generation()) Refresh();
  const GridPlacement p = placement();
  // The corners may come in any order. Points at 2.2 and 4.7 in node space cover nodes 2 to 4, so
  // the exclusive end is 5.
  const glm::vec2 lo = glm::floor(p.toNodeSpace(glm::min(min, max))), hi = glm::floor(p.toNodeSpace(glm::max(min, max)));
  const auto toInt = [](float v) { return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)); };
  const NodeRect region =
      NodeRect{toInt(lo.x), toInt(lo.y), toInt(hi.x) + 1, toInt(hi.y) + 1}.clipped(graph_.width(), graph_.height());
  if (region.empty()) return;
  // The ids are collected first because update and remove change the buckets that forEachIn is
  // walking.
  std::vector<std::uint32_t> seen;
  index_.forEachIn(region, [&](std::uint32_t id) { seen.push_back(id); });
  std::vector<NodeRect> moved;
  for (std::uint32_t id : seen) {
    const ObstacleIndex::Entry& e = index_.entry(id);
    const Collider2D* c = Ref<Collider2D>::fromId(e.owner).get();
    ObstacleShape s;
    if (!c || !c->isActiveAndEnabled() || !obstacle(*c) || !obstacleShapeOf(*c, s)) {
      moved.push_back(e.nodes);
      index_.remove(id);
    } else if (!(s == e.shape)) {
      const NodeRect n = nodesOf(s);
      moved.push_back(e.nodes);
      moved.push_back(n);
      index_.update(id, s, n);
    }
  }
  // The region is rescanned even if no shape changed. Afterwards only rectangles that reach
  // outside it need a scan of their own.
  rescan(region);
  for (const NodeRect& r : moved)
    if (!(r.x0 >= region.x0 && r.y0 >= region.y0 && r.x1 <= region.x1 && r.y1 <= region.y1)) rescan(r);
}

void PathGrid::rescan(NodeRect r) {
  r = r.clipped(graph_.width(), graph_.height());
  if (r.empty()) return;
  // blockNodes can only close nodes, so the region is opened first and then closed again by the
  // obstacles that meet it.
  graph_.fill(r, true);
  const GridPlacement p = placement();
  const float cl = clearance();
  index_.forEachIn(r, [&](std::uint32_t id) {
    const ObstacleIndex::Entry& e = index_.entry(id);
    // Keeps the work to the overlap: columns 10 to 20 of the region and 15 to 30 of the obstacle
    // leave 15 to 20.
    const NodeRect both{std::max(r.x0, e.nodes.x0), std::max(r.y0, e.nodes.y0), std::min(r.x1, e.nodes.x1),
                        std::min(r.y1, e.nodes.y1)};
    blockNodes(graph_, p, e.shape, cl, both);
  });
  // Columns come before publish, which copies the region for the worker.
  graph_.syncColumns(r);
  publish(r);
}

void PathGrid::publish(NodeRect region) {
  solver_.gridChanged();
  if (finder_) finder_->updateRegion(graph_, region);
}

std::shared_ptr<PathRequest> PathGrid::RequestPath(const PathQuery& query, std::function<void(const PathAnswer&)> onDone) {
  if (!scanned_) Scan();
  // Made at the first request, so a grid used only through FindPathNow starts no thread. It needs
  // the whole grid before its first search; later changes reach it through install and publish.
  if (!finder_) {
    finder_ = std::make_unique<PathFinder>(World::current().mainThread());
    finder_->setGrid(graph_, placement());
  }
  return finder_->find(query, std::move(onDone));
}

PathAnswer PathGrid::FindPathNow(const PathQuery& query) {
  if (!scanned_) Scan();
  return solver_.solve(graph_, placement(), query);
}

}  // namespace engine::path
