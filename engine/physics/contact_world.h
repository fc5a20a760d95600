// The trigger contacts of one world (private to physics/): a slot per collider, a sort-and-sweep over
// the colliders' x-extents each triggers phase, the touching pairs of the last phase, and the calls
// to the listeners. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/object_id.h"
#include "engine/core/world.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/trigger_contacts.h"

namespace engine::physics2d {

class ContactWorld {
 public:
  // A collider that becomes enabled on an active object takes part from the next triggers phase.
  static void enable(Collider2D* c);
  // One that stops being so ends its contacts at the next phase (with exit calls).
  static void disable(Collider2D* c);
  // One that goes ends its contacts silently, at once.
  static void remove(Collider2D* c);
  static bool touching(const Collider2D* a, const Collider2D* b);
  static ContactWorld* of(World* world);

  explicit ContactWorld(World& world);
  void step();
  ContactStats stats() const { return {lastColliders_, touching_.size()}; }

 private:
  struct Listener {
    ObjectId id;
    ITriggerListener2D* listener;
  };
  struct Proxy {
    Collider2D* collider = nullptr;  // null: free or retired
    bool active = false;             // enabled on an active object
    bool inOrder = false;            // listed in order_
    bool retired = false;            // gone; reusable after the next purge
    WorldShape2D shape;
    Bounds2D box;
    GameObject* object = nullptr;
    // Its object's listeners: listeners_[first, first + count) while listenerEpoch is current.
    std::uint32_t first = 0, count = 0;
    std::uint64_t listenerEpoch = 0;
  };
  // What the sweep reads, in x order: the extents it walks, and what it checks of a pair whose
  // extents meet.
  struct Extent {
    float minX, maxX, minY, maxY;
  };
  struct Filter {
    std::uint32_t slot;
    std::uint32_t layerBit;
    std::uint32_t meets;  // layers it may contact
    bool trigger;
  };
  struct Key {
    float minX;
    std::uint32_t slot;
  };
  enum class Kind : std::uint8_t { Exit, Enter, Stay };
  struct Event {
    ObjectId a, b;
    std::uint32_t slotA, slotB;
    Kind kind;
  };

  static std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t{a} << 32) | b;
  }
  std::uint32_t allocate(Collider2D* c);
  void purgeRetired();
  void rebuildOrder();
  void refresh();
  void sortOrder();
  void sweep();
  void diff();
  void dispatch();
  void deliver(std::uint32_t slot, Collider2D* self, Collider2D* other, Kind kind);
  void dropIfEmpty();

  World* world_;
  World::PhaseHook hook_;
  std::vector<Proxy> proxies_;
  std::vector<std::uint32_t> free_, retired_;
  std::size_t inUse_ = 0;
  std::vector<std::uint32_t> order_;  // active slots, sorted by the left edge of their bounds
  std::vector<Key> keys_;
  std::vector<Extent> extents_;
  std::vector<Filter> filters_;
  std::size_t appended_ = 0;  // slots added to order_ since the last sort
  bool orderDirty_ = false;
  bool stepping_ = false;
  std::vector<std::uint64_t> touching_, found_;  // sorted pair keys: last phase, this phase
  std::vector<Event> events_;
  // The listener lists of all colliders, appended as they are looked up and emptied when too much of
  // it is stale, so a warm frame allocates nothing.
  std::vector<Listener> listeners_;
  std::vector<Listener> scratch_;
  std::size_t lastColliders_ = 0;
};

}  // namespace engine::physics2d
