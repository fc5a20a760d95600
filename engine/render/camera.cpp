/*
 * Works out what each camera sees, converts points between screen and world, and marks the
 * renderers in view. Enabling appends a camera to the static list live_, and disabling or
 * destroying removes it, so list order is enabling order. Conversions between screen and world
 * pass through viewport space, which runs from 0 to 1 across the view, and read the camera's
 * current values with nothing cached. The visibility pass clears the old marks, gathers what is in
 * view, tells the listeners and then marks the renderers that still exist.
 */
#include "engine/render/camera.h"

#include <algorithm>

#include "engine/render/frame_drawer.h"
#include "engine/ui/ui.h"

namespace engine {

// Covers a camera destroyed while still listed; erasing one that is already gone does nothing.
Camera::~Camera() { std::erase(live_, this); }

glm::vec2 Camera::screenSize() { return ui::screenSize(); }

Rect Camera::pixelRect() const {
  const glm::vec2 s = screenSize();
  return {rect.x * s.x, rect.y * s.y, rect.width * s.x, rect.height * s.y};
}

// On an 800x600 screen a rect of width 0.5 and height 1 gives 400x600 pixels, so about 0.67. A
// zero height yields 1 instead of a division by zero.
float Camera::aspect() const {
  const Rect r = pixelRect();
  return r.height > 0 ? r.width / r.height : 1.0f;
}

// Size 5 and aspect 2 at position (10, 0) give (0, -5) to (20, 5).
Bounds2D Camera::viewBounds() const {
  const glm::vec2 centre = transform() ? glm::vec2(transform()->position()) : glm::vec2(0);
  const glm::vec2 half(orthographicSize * aspect(), orthographicSize);
  return {centre - half, centre + half};
}

// Not clamped: points outside the pixel rectangle give values below 0 or above 1.
glm::vec3 Camera::ScreenToViewportPoint(glm::vec3 screen) const {
  const Rect r = pixelRect();
  return {r.width != 0 ? (screen.x - r.x) / r.width : 0.0f, r.height != 0 ? (screen.y - r.y) / r.height : 0.0f, screen.z};
}

glm::vec3 Camera::ViewportToScreenPoint(glm::vec3 viewport) const {
  const Rect r = pixelRect();
  return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

// z is a distance from the camera: with the camera at z -10, a viewport z of 10 lands on world z
// 0.
glm::vec3 Camera::ViewportToWorldPoint(glm::vec3 viewport) const {
  const Bounds2D v = viewBounds();
  const float camZ = transform() ? transform()->position().z : 0.0f;
  return {v.min.x + viewport.x * (v.max.x - v.min.x), v.min.y + viewport.y * (v.max.y - v.min.y), camZ + viewport.z};
}

glm::vec3 Camera::WorldToViewportPoint(glm::vec3 world) const {
  const Bounds2D v = viewBounds();
  const float camZ = transform() ? transform()->position().z : 0.0f;
  const glm::vec2 extent = v.max - v.min;
  return {extent.x != 0 ? (world.x - v.min.x) / extent.x : 0.0f, extent.y != 0 ? (world.y - v.min.y) / extent.y : 0.0f,
          world.z - camZ};
}

glm::vec3 Camera::ScreenToWorldPoint(glm::vec3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }
glm::vec3 Camera::WorldToScreenPoint(glm::vec3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Camera* Camera::main() {
  // With several matches the one enabled longest wins; disabling and enabling a camera again moves
  // it to the end.
  for (Camera* c : live_) {
    GameObject* go = c->gameObject();
    if (go && !c->destroyRequested() && go->tag() == "MainCamera") return c;
  }
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (Camera* c : live_)
    if (!c->destroyRequested()) out.push_back(c);
  // Stable, so cameras of equal depth keep their enabling order.
  std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  return out;
}

void Camera::renderAll(World& world) {
  const double now = world.time().time;
  // Copied: a listener may enable or disable renderers.
  static std::vector<Renderer*> renderers;
  renderers.assign(Renderer::all().begin(), Renderer::all().end());
  static std::vector<Camera*> cameras;
  cameras.clear();
  for (Camera* c : live_)
    if (!c->destroyRequested()) cameras.push_back(c);
  static std::vector<Ref<Renderer>> drawn;
  drawn.clear();
  for (Renderer* r : renderers) {
    // Reset before any test, so a renderer skipped below does not keep last frame's mark.
    r->visible_ = false;
    if (r->destroyRequested() || !r->gameObject()) continue;
    const Bounds2D b = r->bounds();
    // Masking with 31 keeps the shift inside the 32-bit mask.
    const unsigned layerBit = 1u << (r->gameObject()->layer() & 31);
    for (Camera* c : cameras)
      if ((static_cast<unsigned>(c->cullingMask) & layerBit) && c->viewBounds().intersects(b)) {
        drawn.emplace_back(r);
        // One camera is enough: listeners hear once per pass, however many cameras see the object.
        break;
      }
  }
  for (const Ref<Renderer>& ref : drawn) {
    Renderer* r = ref.get();
    if (!r) continue;
    for (const auto& component : r->gameObject()->components())
      if (auto* listener = dynamic_cast<IRenderListener*>(component.get()); listener && !component->destroyRequested())
        listener->OnWillRenderObject();
    // Looked up again because a listener may have destroyed the renderer.
    if ((r = ref.get())) {
      r->visible_ = true;
      r->drawnAt_ = now;
    }
  }
}

void Camera::OnEnable() {
  // A second entry would make the camera draw twice.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
  if (World* w = World::currentOrNull()) RenderPass::ensure(*w);
}

void Camera::OnDisable() {
  std::erase(live_, this);
  // The last camera takes the pass with it (unless a frame output keeps it), so a later world
  // starts its own.
  if (live_.empty()) RenderPass::release();
}

void Camera::bind(TypeRegistry::Builder<Camera>& c) {
  c.base<Behaviour>().script();
  c.field("orthographicSize", &Camera::orthographicSize);
  c.field("rect", &Camera::rect);
  c.field("depth", &Camera::depth);
  c.field("cullingMask", &Camera::cullingMask);
  c.field("clearFlags", &Camera::clearFlags);
  c.field("backgroundColor", &Camera::backgroundColor);
  c.property("aspect", &Camera::aspect);
  c.property("orthographic", [](const Camera*) { return true; });
  c.property("pixelRect", &Camera::pixelRect);
  c.method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);
  c.method("WorldToScreenPoint", &Camera::WorldToScreenPoint);
  c.method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint);
  c.method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint);
  c.method("WorldToViewportPoint", &Camera::WorldToViewportPoint);
  c.staticProperty("main", [] { return main(); });
}

}  // namespace engine
