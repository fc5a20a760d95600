// 2D trigger contacts: once a frame, in the triggers phase, every pair of enabled colliders on active
// objects that touch, at least one of them a trigger, on layers that may meet, reports enter (the
// first frame), stay (each later frame) and exit (the first frame they no longer touch) to the
// listener components on both objects. docs/physics.md has the rules.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/physics/collider2d.h"

namespace engine {

// Implemented by components that want their object's contacts; `other` is the collider on the other
// object. Listeners get the calls whether enabled or not (so a contact can enable one), never while
// they or their object are being destroyed.
class ITriggerListener2D {
 public:
  ITriggerListener2D();
  virtual ~ITriggerListener2D();
  ITriggerListener2D(const ITriggerListener2D&) = delete;
  ITriggerListener2D& operator=(const ITriggerListener2D&) = delete;
  virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
  virtual void OnTriggerStay2D(Collider2D* /*other*/) {}
  virtual void OnTriggerExit2D(Collider2D* /*other*/) {}
  // Bumped whenever a listener is made or goes, so cached listener lists know to look again.
  static std::uint64_t epoch() { return epoch_; }

 private:
  static inline std::uint64_t epoch_ = 1;
};

// The contacts of its object for scripts: each callback field, when set, is called with the other
// collider (a later assignment replaces the earlier function).
class TriggerCallbacks2D : public Component, public ITriggerListener2D {
 public:
  CallablePtr onTriggerEnter2D, onTriggerStay2D, onTriggerExit2D;
  void OnTriggerEnter2D(Collider2D* other) override { call(onTriggerEnter2D, other); }
  void OnTriggerStay2D(Collider2D* other) override { call(onTriggerStay2D, other); }
  void OnTriggerExit2D(Collider2D* other) override { call(onTriggerExit2D, other); }
  // The object's component, added when it has none; null for a missing object.
  static TriggerCallbacks2D* Get(GameObject* go);
  static void bind(TypeRegistry::Builder<TriggerCallbacks2D>& c);

 private:
  static void call(const CallablePtr& f, Collider2D* other);
};

namespace physics2d {

// Which layers may contact which: all pairs may until told otherwise. Symmetric; layers are 0..31.
void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
bool GetIgnoreLayerCollision(int layerA, int layerB);
// Every layer may contact every layer again.
void ResetLayerCollisions();

// Figures of the current world's contacts, for tests and tools.
struct ContactStats {
  std::size_t colliders = 0;  // colliders that took part in the last triggers phase
  std::size_t touching = 0;   // pairs that touched in it
};
ContactStats Stats();

}  // namespace physics2d

// Scripts' entry to the 2D queries and the layer matrix.
struct Physics2D {
  static void bind(TypeRegistry::Builder<Physics2D>& c);
};

}  // namespace engine
