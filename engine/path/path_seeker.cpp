#include "engine/path/path_seeker.h"

#include "engine/core/world.h"

namespace engine::path {

namespace {

// Destroyed at the end of this frame: the seeker, its object or an object above it.
bool leaving(const PathSeeker& s) {
  if (s.destroyRequested()) return true;
  for (const Transform* t = s.transform(); t; t = t->parent())
    if (t->gameObject()->destroyRequested()) return true;
  return !s.transform();
}

}  // namespace

void PathSeeker::bind(TypeRegistry::Builder<PathSeeker>& c) {
  c.base<Behaviour>();
  c.field("grid", &PathSeeker::grid, Serialized);
  c.field("exactStart", &PathSeeker::exactStart, Serialized);
  c.field("exactEnd", &PathSeeker::exactEnd, Serialized);
  c.field("smooth", &PathSeeker::smooth, Serialized);
}

void PathSeeker::StartPath(glm::vec2 start, glm::vec2 end, Callback onDone) {
  CancelCurrentPathRequest();
  PathQuery q;
  q.start = start;
  q.goal = end;
  q.exactStart = exactStart;
  q.exactEnd = exactEnd;
  q.smooth = smooth;
  Callback cb = onDone ? std::move(onDone) : pathCallback;
  // The seeker may be gone, or on its way out this frame, by the time the answer comes; then nobody
  // hears it.
  auto deliver = [self = Ref<PathSeeker>(this), cb = std::move(cb)](const PathAnswer& a) {
    const PathSeeker* s = self.get();
    if (s && cb && !leaving(*s)) cb(a);
  };
  PathGrid* g = grid ? grid.get() : PathGrid::active();
  if (g) {
    pending_ = g->RequestPath(q, std::move(deliver));
    return;
  }
  // No grid: the same road as a failed search, so callers need only one.
  pending_ = std::make_shared<PathRequest>(q, std::move(deliver));
  World::current().mainThread().post([r = pending_] { r->deliver(pathError(r->query(), "there is no path grid")); });
}

void PathSeeker::CancelCurrentPathRequest() {
  if (pending_) pending_->cancel();
  pending_ = nullptr;
}

}  // namespace engine::path
