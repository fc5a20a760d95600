/*
 * Holds the layer matrix that decides which layers may contact which, and hands contact calls on
 * to functions set by scripts. The matrix is one array of 32 masks created on first use; the
 * functions that change it keep both directions equal, so a reader needs only one row. The bind
 * functions expose the same calls to scripts and fill in arguments they leave out.
 */
#include "engine/physics/trigger_contacts.h"

#include <array>

#include "engine/core/world.h"
#include "engine/physics/contact_world.h"

namespace engine {

ITriggerListener2D::ITriggerListener2D() { ++epoch_; }
ITriggerListener2D::~ITriggerListener2D() { ++epoch_; }

void TriggerCallbacks2D::call(const CallablePtr& f, Collider2D* other) {
  if (!f || !f->alive()) return;
  // The script function receives the collider's id, not a pointer to it.
  const Value args[] = {Value(other->id())};
  f->call(args);
}

TriggerCallbacks2D* TriggerCallbacks2D::Get(GameObject* go) {
  if (!go) return nullptr;
  if (auto* t = go->GetComponent<TriggerCallbacks2D>()) return t;
  return go->AddComponent<TriggerCallbacks2D>();
}

void TriggerCallbacks2D::bind(TypeRegistry::Builder<TriggerCallbacks2D>& c) {
  c.base<Component>().script();
  c.field("onTriggerEnter2D", &TriggerCallbacks2D::onTriggerEnter2D, Script);
  c.field("onTriggerStay2D", &TriggerCallbacks2D::onTriggerStay2D, Script);
  c.field("onTriggerExit2D", &TriggerCallbacks2D::onTriggerExit2D, Script);
  c.staticMethod("Get", &TriggerCallbacks2D::Get);
}

namespace physics2d {

namespace {
// Bit b of entry a is set while layers a and b may meet.
std::array<std::uint32_t, 32>& matrix() {
  static std::array<std::uint32_t, 32> m = [] {
    std::array<std::uint32_t, 32> all{};
    all.fill(~0u);
    return all;
  }();
  return m;
}
}  // namespace

// Masking with 31 keeps the index inside the array: 32 wraps to layer 0 and -1 to layer 31.
std::uint32_t layerMeets(int layer) { return matrix()[static_cast<unsigned>(layer) & 31u]; }

void IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
  const unsigned a = static_cast<unsigned>(layerA) & 31u, b = static_cast<unsigned>(layerB) & 31u;
  auto& m = matrix();
  if (ignore) {
    // For layers 3 and 5 this clears bit 5 of m[3], and the next line clears bit 3 of m[5].
    m[a] &= ~(1u << b);
    m[b] &= ~(1u << a);
  } else {
    m[a] |= 1u << b;
    m[b] |= 1u << a;
  }
}

bool GetIgnoreLayerCollision(int layerA, int layerB) { return !(layerMeets(layerA) & layerBit(layerB)); }

void ResetLayerCollisions() { matrix().fill(~0u); }

ContactStats Stats() {
  const ContactWorld* cw = ContactWorld::of(World::currentOrNull());
  return cw ? cw->stats() : ContactStats{};
}

}  // namespace physics2d

void Physics2D::bind(TypeRegistry::Builder<Physics2D>& c) {
  c.script();
  c.staticMethod("OverlapPoint", +[](glm::vec2 point, std::optional<int> layerMask) {
    // A mask left out becomes -1, which has every bit set.
    return physics2d::OverlapPoint(point, layerMask.value_or(-1));
  });
  c.staticMethod("IgnoreLayerCollision", +[](int a, int b, std::optional<bool> ignore) {
    physics2d::IgnoreLayerCollision(a, b, ignore.value_or(true));
  });
  c.staticMethod("GetIgnoreLayerCollision", &physics2d::GetIgnoreLayerCollision);
}

}  // namespace engine
