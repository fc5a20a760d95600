#include "engine/physics/collider2d.h"

#include <algorithm>
#include <cmath>

namespace engine {

Collider2D::~Collider2D() { generation_ += std::erase(live_, this); }

void Collider2D::OnEnable() {
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) {
    live_.push_back(this);
    ++generation_;
  }
}

void Collider2D::OnDisable() { generation_ += std::erase(live_, this); }

void Collider2D::bind(TypeRegistry::Builder<Collider2D>& c) {
  c.base<Behaviour>().script();
  c.field("offset", &Collider2D::offset);
  c.field("isTrigger", &Collider2D::isTrigger);
  c.method("OverlapPoint", &Collider2D::OverlapPoint);
}

bool BoxCollider2D::OverlapPoint(glm::vec2 worldPoint) const {
  const Transform* t = transform();
  if (!t) return false;
  const glm::vec3 local = t->InverseTransformPoint(glm::vec3(worldPoint, t->position().z));
  const glm::vec2 d = glm::abs(glm::vec2(local) - offset);
  return d.x <= size.x * 0.5f && d.y <= size.y * 0.5f;
}

void BoxCollider2D::bind(TypeRegistry::Builder<BoxCollider2D>& c) {
  c.base<Collider2D>().script();
  c.field("size", &BoxCollider2D::size);
}

bool CircleCollider2D::OverlapPoint(glm::vec2 worldPoint) const {
  const Transform* t = transform();
  if (!t) return false;
  const glm::vec3 scale = t->lossyScale();
  const float r = radius * std::max(std::abs(scale.x), std::abs(scale.y));
  const glm::vec2 centre = glm::vec2(t->TransformPoint(glm::vec3(offset, 0)));
  const glm::vec2 d = worldPoint - centre;
  return glm::dot(d, d) <= r * r;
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
    if (!go || c->destroyRequested() || !((1u << (go->layer() & 31)) & static_cast<unsigned>(layerMask))) continue;
    if (!c->OverlapPoint(worldPoint)) continue;
    const float z = go->transform()->position().z;
    if (!best || z <= bestZ) {
      best = c;
      bestZ = z;
    }
  }
  return best;
}

}  // namespace physics2d

}  // namespace engine
