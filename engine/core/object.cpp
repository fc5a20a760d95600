/*
 * Gives each object a table slot for its lifetime: the constructor claims one, reusing freed slots
 * first, and the destructor frees it.
 */
#include "engine/core/object.h"

namespace engine {

Object::Object() : id_(ObjectTable::add(this)) {}

Object::~Object() { ObjectTable::remove(id_); }

ObjectId ObjectTable::add(Object* object) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(detail::ObjectSlot{});
  }
  slots_[index].object = object;
  ++live_;
  return ObjectId{index, slots_[index].generation};
}

void ObjectTable::remove(ObjectId id) {
  // Slot 0 exists from the start and is never handed out, so it must not reach free_ either.
  if (id.index == 0 || id.index >= slots_.size()) return;
  detail::ObjectSlot& s = slots_[id.index];
  if (s.generation != id.generation) return;
  s.object = nullptr;
  // A new generation makes every outstanding identifier of this slot name nothing.
  if (++s.generation == 0) s.generation = 1;
  free_.push_back(id.index);
  --live_;
}

}  // namespace engine
