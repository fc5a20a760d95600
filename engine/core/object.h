// Base of everything the engine can destroy (scene objects and components) and the table that turns
// identifiers into live pointers. A destroyed object reads as missing through every `Ref`.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/object_id.h"

namespace engine {

struct TypeInfo;

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectId id() const { return id_; }
  // The registered type of the most derived class (set by the factory or `registerObject`).
  const TypeInfo* type() const { return type_; }
  void setType(const TypeInfo* type) { type_ = type; }

  // True from the destroy request until the object is gone at the end of the frame.
  bool destroyRequested() const { return destroyRequested_; }

 protected:
  friend class World;
  friend class GameObject;
  bool destroyRequested_ = false;

 private:
  ObjectId id_;
  const TypeInfo* type_ = nullptr;
};

namespace detail {
struct ObjectSlot {
  Object* object = nullptr;
  std::uint32_t generation = 1;
};
}  // namespace detail

// Slot table from identifiers to live objects. Main thread only.
class ObjectTable {
 public:
  static ObjectId add(Object* object);
  static void remove(ObjectId id);
  static Object* find(ObjectId id) {
    if (id.index >= slots_.size()) return nullptr;
    const detail::ObjectSlot& s = slots_[id.index];
    return s.generation == id.generation ? s.object : nullptr;
  }
  static std::size_t liveCount() { return live_; }

 private:
  static inline std::vector<detail::ObjectSlot> slots_{detail::ObjectSlot{}};
  static inline std::vector<std::uint32_t> free_;
  static inline std::size_t live_ = 0;
};

// A weak handle: false once the object is destroyed, so holders never see a dangling pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : id_(object ? object->id() : ObjectId{}) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : id_(other.id()) {}
  static Ref fromId(ObjectId id) { Ref r; r.id_ = id; return r; }

  T* get() const { return static_cast<T*>(ObjectTable::find(id_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  ObjectId id() const { return id_; }
  bool operator==(const Ref& other) const { return id_ == other.id_; }
  bool operator==(const T* other) const { return get() == other; }

 private:
  ObjectId id_;
};

}  // namespace engine
