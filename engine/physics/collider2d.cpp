/*
 * Turns a collider's offset and size into a world footprint through its object's transform, and
 * answers point and overlap tests on such footprints. A footprint is computed afresh on each call,
 * so a moved object needs no notice. Enabling, disabling and destroying a collider keep three
 * things in step: the shared list of live colliders, the counter of that list's changes, and the
 * contact world. The layer queries at the end walk that list.
 */
#include "engine/physics/collider2d.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/contact_world.h"

namespace engine {

namespace {
// The signed area of the parallelogram a and b span; zero when they are parallel.
float cross(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }
bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The box's own coordinates of `p`, in half-axis units: inside when both lie in [-1, 1].
glm::vec2 boxLocal(const WorldShape2D& box, glm::vec2 p) {
  // Solves d = x * halfX + y * halfY by Cramer's rule. With half-axes (2, 0) and (0, 1) and d =
  // (1, 1), det is 2 and the result (0.5, 1), a point on the edge. A flat box would divide by
  // zero; worldShape gives those no Box kind.
  const glm::vec2 d = p - box.centre;
  const float det = cross(box.halfX, box.halfY);
  return {cross(d, box.halfY) / det, cross(box.halfX, d) / det};
}

// Projected on the axis, each box reaches ra or rb to either side of its centre, so there is a gap
// only when the centres lie farther apart than both together. The axis needs no unit length, as
// both sides of the comparison scale with it.
bool separatedAlong(glm::vec2 axis, const WorldShape2D& a, const WorldShape2D& b) {
  const float ra = std::abs(glm::dot(a.halfX, axis)) + std::abs(glm::dot(a.halfY, axis));
  const float rb = std::abs(glm::dot(b.halfX, axis)) + std::abs(glm::dot(b.halfY, axis));
  return std::abs(glm::dot(b.centre - a.centre, axis)) > ra + rb;
}

glm::vec2 perp(glm::vec2 v) { return {-v.y, v.x}; }

bool boxCircle(const WorldShape2D& box, const WorldShape2D& circle) {
  // The nearest point of the box in its own coordinates (exact for rectangles).
  const glm::vec2 l = glm::clamp(boxLocal(box, circle.centre), glm::vec2(-1), glm::vec2(1));
  // A circle centre inside the box is its own nearest point, so d is about zero and the two
  // overlap.
  const glm::vec2 nearest = box.centre + box.halfX * l.x + box.halfY * l.y;
  const glm::vec2 d = circle.centre - nearest;
  return glm::dot(d, d) <= circle.radius * circle.radius;
}
}  // namespace

// ---- WorldShape2D ----

Bounds2D WorldShape2D::bounds() const {
  switch (kind) {
    case Kind::Box: {
      // The corners are centre ± halfX ± halfY, so the reach along x or y is the sum of the
      // absolute parts: half-axes (1, 1) and (-1, 1) reach 2 each way.
      const glm::vec2 e = glm::abs(halfX) + glm::abs(halfY);
      return {centre - e, centre + e};
    }
    case Kind::Circle: return {centre - glm::vec2(radius), centre + glm::vec2(radius)};
    case Kind::None: break;
  }
  return {centre, centre};
}

bool WorldShape2D::contains(glm::vec2 p) const {
  switch (kind) {
    case Kind::Box: {
      const glm::vec2 l = boxLocal(*this, p);
      return std::abs(l.x) <= 1.0f && std::abs(l.y) <= 1.0f;
    }
    case Kind::Circle: {
      const glm::vec2 d = p - centre;
      return glm::dot(d, d) <= radius * radius;
    }
    case Kind::None: break;
  }
  return false;
}

bool WorldShape2D::overlaps(const WorldShape2D& o) const {
  if (kind == Kind::None || o.kind == Kind::None) return false;
  if (kind == Kind::Box && o.kind == Kind::Box) {
    if (axisAligned && o.axisAligned) return bounds().intersects(o.bounds());
    // Convex shapes that are apart have an edge normal that separates them; parallel edges share
    // one, so two per box are enough.
    return !separatedAlong(perp(halfX), *this, o) && !separatedAlong(perp(halfY), *this, o) &&
           !separatedAlong(perp(o.halfX), *this, o) && !separatedAlong(perp(o.halfY), *this, o);
  }
  if (kind == Kind::Circle && o.kind == Kind::Circle) {
    const glm::vec2 d = o.centre - centre;
    const float r = radius + o.radius;
    return glm::dot(d, d) <= r * r;
  }
  return kind == Kind::Box ? boxCircle(*this, o) : boxCircle(o, *this);
}

// ---- Collider2D ----

Collider2D::~Collider2D() {
  // erase returns how many entries it removed, so the counter moves only if the collider was still
  // listed.
  generation_ += std::erase(live_, this);
  physics2d::ContactWorld::remove(this);
}

void Collider2D::OnEnable() {
  // A repeated enable must neither list the collider twice nor count as a change.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) {
    live_.push_back(this);
    ++generation_;
  }
  physics2d::ContactWorld::enable(this);
}

void Collider2D::OnDisable() {
  generation_ += std::erase(live_, this);
  physics2d::ContactWorld::disable(this);
}

bool Collider2D::IsTouching(const Collider2D* other) const { return physics2d::ContactWorld::touching(this, other); }

Collider2D::Placement Collider2D::placement() const {
  Placement p;
  const Transform* t = transform();
  if (!t) return p;
  glm::vec3 x, y;
  if (!t->parent()) {
    // A root object: the rotation's first two columns, without building the whole matrix.
    const glm::quat q = t->localRotation();
    const glm::vec3 s = t->localScale();
    // Without a parent, local and world placement are the same. The formula expects a unit
    // quaternion.
    x = glm::vec3(1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.w * q.z), 2 * (q.x * q.z - q.w * q.y)) * s.x;
    y = glm::vec3(2 * (q.x * q.y - q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x)) * s.y;
    p.origin = glm::vec2(t->localPosition());
  } else {
    const glm::mat4 m = t->localToWorldMatrix();
    x = glm::vec3(m[0]);
    y = glm::vec3(m[1]);
    p.origin = glm::vec2(m[3]);
  }
  p.axisX = glm::vec2(x);
  p.axisY = glm::vec2(y);
  // Measured before z is dropped: turned 60 degrees about y, an object has axisX half as long but
  // scale.x unchanged, so its box narrows while its circle keeps its radius.
  p.scale = {glm::length(x), glm::length(y)};
  return p;
}

void Collider2D::bind(TypeRegistry::Builder<Collider2D>& c) {
  c.base<Behaviour>().script();
  c.field("offset", &Collider2D::offset);
  c.field("isTrigger", &Collider2D::isTrigger);
  c.property("bounds", [](const Collider2D* self) {
    const Bounds2D b = self->bounds();
    return Rect{b.min.x, b.min.y, b.max.x - b.min.x, b.max.y - b.min.y};
  });
  c.method("OverlapPoint", &Collider2D::OverlapPoint);
  c.method("IsTouching", &Collider2D::IsTouching);
}

WorldShape2D BoxCollider2D::worldShape() const {
  WorldShape2D s;
  const Placement p = placement();
  const glm::vec2 centre = p.origin + p.axisX * offset.x + p.axisY * offset.y;
  const glm::vec2 hx = p.axisX * (size.x * 0.5f), hy = p.axisY * (size.y * 0.5f);
  // No area (a zero or negative size, an object seen edge-on) or no finite place: no footprint.
  if (!(size.x > 0 && size.y > 0) || !finite(centre) || !finite(hx) || !finite(hy) || !(std::abs(cross(hx, hy)) > 0))
    return s;
  s.kind = WorldShape2D::Kind::Box;
  s.centre = centre;
  s.halfX = hx;
  s.halfY = hy;
  // The second case is a quarter turn, which swaps the axes. The zeros are compared exactly, so a
  // box off by a rounding error takes the general overlap test instead.
  s.axisAligned = (hx.y == 0 && hy.x == 0) || (hx.x == 0 && hy.y == 0);
  return s;
}

void BoxCollider2D::bind(TypeRegistry::Builder<BoxCollider2D>& c) {
  c.base<Collider2D>().script();
  c.field("size", &BoxCollider2D::size);
}

WorldShape2D CircleCollider2D::worldShape() const {
  WorldShape2D s;
  const Placement p = placement();
  const glm::vec2 centre = p.origin + p.axisX * offset.x + p.axisY * offset.y;
  const float r = radius * std::max(p.scale.x, p.scale.y);
  // Negated so that a NaN radius fails too, which r <= 0 would let through.
  if (!(r > 0) || !std::isfinite(r) || !finite(centre)) return s;
  s.kind = WorldShape2D::Kind::Circle;
  s.centre = centre;
  s.radius = r;
  return s;
}

void CircleCollider2D::bind(TypeRegistry::Builder<CircleCollider2D>& c) {
  c.base<Collider2D>().script();
  c.field("radius", &CircleCollider2D::radius);
}

namespace physics2d {

Collider2D* OverlapPoint(glm::vec2 worldPoint, int layerMask) {
  Collider2D* best = nullptr;
  float bestZ = 0;
  for (Collider2D* c : Collider2D::all()) {
    GameObject* go = c->gameObject();
    // A collider asked to be destroyed can still be listed, so it is skipped here. A mask of -1
    // has every layer bit set.
    if (!go || c->destroyRequested() || !(layerBit(go->layer()) & static_cast<unsigned>(layerMask))) continue;
    if (!c->OverlapPoint(worldPoint)) continue;
    const float z = go->transform()->position().z;
    if (!best || z <= bestZ) {
      best = c;
      bestZ = z;
    }
  }
  return best;
}

std::vector<Collider2D*> CollidersInLayers(int layerMask) {
  std::vector<Collider2D*> out;
  for (Collider2D* c : Collider2D::all()) {
    GameObject* go = c->gameObject();
    if (go && !c->destroyRequested() && (layerBit(go->layer()) & static_cast<unsigned>(layerMask))) out.push_back(c);
  }
  return out;
}

}  // namespace physics2d

}  // namespace engine
