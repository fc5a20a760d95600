/*
 * Finds, once per triggers phase, which colliders touch and tells the listeners on both objects.
 * Each step reads the shapes, sorts them by left edge, sweeps for overlapping pairs, compares
 * these with the previous step's pairs and delivers the differences. Colliders are known by slot
 * number; disabling or removing one marks its slot and leaves the cleanup to the next step,
 * because listeners can do either in the middle of one. The pair lists stay sorted by key, which
 * both the comparison and the touching query need.
 */
#include "engine/physics/contact_world.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "engine/core/log.h"

namespace engine::physics2d {

// The layers a layer may contact, as a mask that sweep tests against layerBit.
std::uint32_t layerMeets(int layer);  // trigger_contacts.cpp

namespace {

// Never freed: a world's contacts go when its last collider does, and none may outlive the object
// table at exit.
std::vector<std::unique_ptr<ContactWorld>>& worlds() {
  static auto* all = new std::vector<std::unique_ptr<ContactWorld>>;
  return *all;
}

// Being destroyed: the component, its object or one above it was asked to go.
bool doomed(const Component* c) {
  if (c->destroyRequested()) return true;
  for (const Transform* t = c->transform(); t; t = t->parent())
    if (t->gameObject()->destroyRequested()) return true;
  return false;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

ContactWorld* ContactWorld::of(World* world) {
  for (const auto& w : worlds())
    if (w->world_ == world) return w.get();
  return nullptr;
}

ContactWorld::ContactWorld(World& world) : world_(&world) {
  // The callback holds this, so the object must keep its address; worlds() owns it through a
  // unique_ptr, and growing that vector does not move it.
  hook_ = world.onPhase(Phase::Triggers, [this] { step(); });
}

void ContactWorld::enable(Collider2D* c) {
  ContactWorld* cw = c->contacts_;
  // A slot is given at the first enable and kept through later disables until remove. Without a
  // current world none is given, and the next enable tries again.
  if (!cw) {
    World* w = World::currentOrNull();
    if (!w) return;
    cw = of(w);
    if (!cw) cw = worlds().emplace_back(std::make_unique<ContactWorld>(*w)).get();
    c->contacts_ = cw;
    c->slot_ = cw->allocate(c);
  }
  Proxy& p = cw->proxies_[c->slot_];
  p.active = true;
  // A collider disabled and enabled again between two steps is still in order_; the flag keeps its
  // slot from being listed twice.
  if (!p.inOrder) {
    p.inOrder = true;
    cw->order_.push_back(c->slot_);
    ++cw->appended_;
  }
}

void ContactWorld::disable(Collider2D* c) {
  ContactWorld* cw = c->contacts_;
  if (!cw) return;
  // Its pairs stay in touching_, so the next step finds them missing and reports Exit. Until then
  // touching still answers true for them.
  cw->proxies_[c->slot_].active = false;
  cw->orderDirty_ = true;
}

void ContactWorld::remove(Collider2D* c) {
  ContactWorld* cw = std::exchange(c->contacts_, nullptr);
  if (!cw) return;
  Proxy& p = cw->proxies_[c->slot_];
  p.collider = nullptr;
  p.active = false;
  // The slot is not free yet: keys in touching_ may still name it, and reusing it before
  // purgeRetired would hand those contacts to another collider.
  p.retired = true;
  cw->retired_.push_back(c->slot_);
  cw->orderDirty_ = true;
  --cw->inUse_;
  cw->dropIfEmpty();
}

bool ContactWorld::touching(const Collider2D* a, const Collider2D* b) {
  if (!a || !b || a == b || !a->contacts_ || a->contacts_ != b->contacts_) return false;
  const auto& t = a->contacts_->touching_;
  return std::binary_search(t.begin(), t.end(), pairKey(a->slot_, b->slot_));
}

std::uint32_t ContactWorld::allocate(Collider2D* c) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(proxies_.size());
    proxies_.emplace_back();
  }
  Proxy& p = proxies_[slot];
  p.collider = c;
  // A reused slot still has its last owner's listener range; zero marks it for a new lookup.
  p.listenerEpoch = 0;
  ++inUse_;
  // Room made with the colliders rather than in the frames that first need it.
  const std::size_t n = proxies_.size();
  // Reserving well past the tested bound keeps growth rare: at 100 slots, a capacity below 464 is
  // raised to at least 864.
  if (listeners_.capacity() < 4 * n + 64) listeners_.reserve(8 * n + 64);
  if (found_.capacity() < n) {
    found_.reserve(2 * n);
    touching_.reserve(2 * n);
    events_.reserve(2 * n);
  }
  return slot;
}

void ContactWorld::dropIfEmpty() {
  // A listener may destroy the last collider during a step; deletion then waits for the end of
  // step, which still uses this object.
  if (inUse_ > 0 || stepping_) return;
  // Deletes this.
  std::erase_if(worlds(), [this](const auto& w) { return w.get() == this; });
}

void ContactWorld::step() {
  stepping_ = true;
  purgeRetired();
  // Must come before refresh, which follows p.collider: a removed slot holds null there and leaves
  // order_ here.
  if (orderDirty_) rebuildOrder();
  refresh();
  sortOrder();
  sweep();
  diff();
  dispatch();
  stepping_ = false;
  // Last, since it may delete this.
  dropIfEmpty();
}

void ContactWorld::purgeRetired() {
  // Stale listener lists pile up as listeners come and go; past a bound, every list is looked up
  // afresh.
  if (listeners_.size() > 4 * proxies_.size() + 32) {
    listeners_.clear();
    for (Proxy& p : proxies_) p.listenerEpoch = 0;
  }
  if (retired_.empty()) return;
  // A collider that went ends its contacts without calls; its slot is free from here on.
  std::erase_if(touching_, [this](std::uint64_t k) {
    return proxies_[static_cast<std::uint32_t>(k >> 32)].retired || proxies_[static_cast<std::uint32_t>(k)].retired;
  });
  for (std::uint32_t s : retired_) {
    proxies_[s].retired = false;
    free_.push_back(s);
  }
  retired_.clear();
}

void ContactWorld::rebuildOrder() {
  // The slots that stay keep their sequence, so the order remains nearly sorted for sortOrder.
  std::erase_if(order_, [this](std::uint32_t s) {
    Proxy& p = proxies_[s];
    if (p.active) return false;
    p.inOrder = false;
    return true;
  });
  orderDirty_ = false;
}

void ContactWorld::refresh() {
  keys_.resize(order_.size());
  std::size_t shaped = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::uint32_t s = order_[i];
    Proxy& p = proxies_[s];
    // Read once per step, so sorting and sweeping work from the same shape even if computing it is
    // costly.
    p.shape = p.collider->worldShape();
    p.object = p.collider->gameObject();
    // A collider without a footprint sorts after every other and meets none.
    float minX = kInf;
    if (p.shape.kind != WorldShape2D::Kind::None) {
      p.box = p.shape.bounds();
      minX = p.box.min.x;
      ++shaped;
    }
    keys_[i] = Key{minX, s};
  }
  lastColliders_ = shaped;
}

void ContactWorld::sortOrder() {
  const std::size_t n = keys_.size();
  // Last frame's order is nearly right for things that moved a little: insertion sort is linear
  // then. Many new colliders at the end would make it quadratic.
  if (appended_ > n / 8 + 8) {
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.minX < b.minX; });
  } else {
    for (std::size_t i = 1; i < n; ++i) {
      const Key k = keys_[i];
      std::size_t j = i;
      for (; j > 0 && keys_[j - 1].minX > k.minX; --j) keys_[j] = keys_[j - 1];
      keys_[j] = k;
    }
  }
  appended_ = 0;
  extents_.resize(n);
  filters_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t s = keys_[i].slot;
    // Written back so the next step starts from this order. extents_ and filters_ share its
    // indices, which lets sweep reject most pairs without looking at a proxy.
    order_[i] = s;
    const Proxy& p = proxies_[s];
    Extent& e = extents_[i];
    Filter& f = filters_[i];
    f.slot = s;
    if (p.shape.kind == WorldShape2D::Kind::None) {
      e = {kInf, -kInf, kInf, -kInf};
      f.layerBit = f.meets = 0;
      f.trigger = false;
      continue;
    }
    e = {p.box.min.x, p.box.max.x, p.box.min.y, p.box.max.y};
    const int layer = p.object->layer();
    f.layerBit = layerBit(layer);
    f.meets = layerMeets(layer);
    f.trigger = p.collider->isTrigger;
  }
}

void ContactWorld::sweep() {
  found_.clear();
  const std::size_t n = extents_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Extent a = extents_[i];
    if (a.minX == kInf) break;  // only footprint-less colliders follow
    for (std::size_t j = i + 1; j < n; ++j) {
      const Extent& b = extents_[j];
      // Left edges ascend, so no later collider can reach a either. If a spans 0 to 2, one
      // starting at 2 is still tested and one at 2.5 ends the loop.
      if (b.minX > a.maxX) break;
      if (b.minY > a.maxY || a.minY > b.maxY) continue;
      const Filter& fa = filters_[i];
      const Filter& fb = filters_[j];
      if (!(fa.trigger || fb.trigger) || !(fa.meets & fb.layerBit)) continue;
      const Proxy& pa = proxies_[fa.slot];
      const Proxy& pb = proxies_[fb.slot];
      // Colliders on the same object never contact each other.
      if (pa.object == pb.object) continue;
      // For two axis-aligned boxes the bounds test above was already exact; other pairs need the
      // full overlap test.
      if (!(pa.shape.axisAligned && pb.shape.kind == WorldShape2D::Kind::Box && pb.shape.axisAligned &&
            pa.shape.kind == WorldShape2D::Kind::Box) &&
          !pa.shape.overlaps(pb.shape))
        continue;
      found_.push_back(pairKey(fa.slot, fb.slot));
    }
  }
  // The sweep finds pairs by position, while diff and touching need them by key.
  std::sort(found_.begin(), found_.end());
}

void ContactWorld::diff() {
  events_.clear();
  auto add = [this](std::uint64_t k, Kind kind) {
    const auto a = static_cast<std::uint32_t>(k >> 32), b = static_cast<std::uint32_t>(k);
    events_.push_back(Event{proxies_[a].collider->id(), proxies_[b].collider->id(), a, b, kind});
  };
  std::size_t i = 0, j = 0;
  // Merges two sorted lists: with old keys 3, 5 and new keys 5, 8, the result is Exit for 3, Stay
  // for 5 and Enter for 8.
  while (i < touching_.size() || j < found_.size()) {
    if (j == found_.size() || (i < touching_.size() && touching_[i] < found_[j])) {
      add(touching_[i++], Kind::Exit);
    } else if (i == touching_.size() || found_[j] < touching_[i]) {
      add(found_[j++], Kind::Enter);
    } else {
      add(found_[j++], Kind::Stay);
      ++i;
    }
  }
  // Queries from inside the calls see this phase's contacts.
  touching_.swap(found_);
}

void ContactWorld::dispatch() {
  // Ends first, so a listener that tracks "inside" sees leaving one area before entering the next.
  for (Kind kind : {Kind::Exit, Kind::Enter, Kind::Stay})
    for (std::size_t i = 0; i < events_.size(); ++i) {
      // Copied and reached by index, because a listener that adds colliders can make allocate
      // reserve more room in events_, which would leave a reference dangling.
      const Event e = events_[i];
      if (e.kind != kind) continue;
      auto* a = static_cast<Collider2D*>(ObjectTable::find(e.a));
      auto* b = static_cast<Collider2D*>(ObjectTable::find(e.b));
      if (!a || !b || doomed(a) || doomed(b)) continue;
      deliver(e.slotA, a, b, kind);
      // A listener of the first may have destroyed either.
      a = static_cast<Collider2D*>(ObjectTable::find(e.a));
      b = static_cast<Collider2D*>(ObjectTable::find(e.b));
      if (!a || !b || doomed(a) || doomed(b)) continue;
      deliver(e.slotB, b, a, kind);
    }
}

void ContactWorld::deliver(std::uint32_t slot, Collider2D* self, Collider2D* other, Kind kind) {
  {
    // Used only inside this block: the listeners called below may add colliders, and so grow
    // proxies_.
    Proxy& p = proxies_[slot];
    // The cached range serves until the epoch changes. A new lookup appends to listeners_ and
    // leaves the old range behind for purgeRetired to clear.
    if (p.listenerEpoch != ITriggerListener2D::epoch()) {
      p.first = static_cast<std::uint32_t>(listeners_.size());
      if (GameObject* go = self->gameObject())
        for (const auto& comp : go->components())
          if (auto* l = dynamic_cast<ITriggerListener2D*>(comp.get())) listeners_.push_back(Listener{comp->id(), l});
      p.count = static_cast<std::uint32_t>(listeners_.size()) - p.first;
      p.listenerEpoch = ITriggerListener2D::epoch();
    }
    // A listener may add colliders or listeners; the list is read from a copy.
    scratch_.assign(listeners_.begin() + p.first, listeners_.begin() + p.first + p.count);
  }
  // Taken before the calls, as a listener may destroy either collider; the ids can still be looked
  // up afterwards.
  const ObjectId selfId = self->id(), otherId = other->id();
  for (const Listener& l : scratch_) {
    auto* comp = static_cast<Component*>(ObjectTable::find(l.id));
    if (!comp || doomed(comp)) continue;
    // A listener that is gone is skipped, but once the other collider is gone there is nothing
    // left to report, so the rest are not called.
    if (ObjectTable::find(otherId) != other || doomed(other)) return;
    // A standard exception is logged and the next listener still gets its call.
    try {
      switch (kind) {
        case Kind::Enter: l.listener->OnTriggerEnter2D(other); break;
        case Kind::Stay: l.listener->OnTriggerStay2D(other); break;
        case Kind::Exit: l.listener->OnTriggerExit2D(other); break;
      }
    } catch (const std::exception& ex) {
      const auto* still = static_cast<Collider2D*>(ObjectTable::find(selfId));
      log::error("trigger contact of {}: {}", still && still->gameObject() ? still->gameObject()->name() : std::string("a collider"),
                 ex.what());
    }
  }
}

}  // namespace engine::physics2d
