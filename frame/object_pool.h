// Pools of reusable host objects: items go back to the pool instead of being freed, so steady use
// allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "frame/disposable.h"

namespace frame {

namespace detail {

// splitmix64's finaliser: spreads ids and aligned pointers over the low bits a table mask keeps.
inline std::size_t mixHash(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<std::size_t>(x);
}

struct PointerHash {
  std::size_t operator()(const void* p) const { return mixHash(reinterpret_cast<std::uintptr_t>(p)); }
};

// An open-addressing hash set of values whose default (0, null) never occurs as an element. Linear
// probing with backward-shift erase: no tombstones, and erase and clear keep the capacity, so a set
// that has reached its working size never allocates again. `Hash` hashes a stored value; lookups by
// another key pass that key's hash and a predicate.
template <class T, class Hash>
class FlatSet {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The element for which `matches` holds, searched from `hash`; T{} when there is none.
  template <class Pred>
  T find(std::size_t hash, Pred&& matches) const {
    if (size_ == 0) return T{};
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const T& v = slots_[i];
      if (v == T{}) return T{};
      if (matches(v)) return v;
    }
  }
  bool contains(const T& v) const {
    return find(Hash{}(v), [&v](const T& s) { return s == v; }) != T{};
  }

  // False when the element is already present.
  bool insert(T v) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    std::size_t i = Hash{}(v) & mask_;
    for (; slots_[i] != T{}; i = (i + 1) & mask_)
      if (slots_[i] == v) return false;
    slots_[i] = std::move(v);
    ++size_;
    return true;
  }

  // False when the element is not present. `v` must still hash as it did when inserted.
  bool erase(const T& v) {
    if (size_ == 0) return false;
    std::size_t hole = Hash{}(v) & mask_;
    for (; slots_[hole] != v; hole = (hole + 1) & mask_)
      if (slots_[hole] == T{}) return false;
    // Pull later members of the probe run back so that every element stays reachable from its home.
    for (std::size_t j = (hole + 1) & mask_; slots_[j] != T{}; j = (j + 1) & mask_) {
      const std::size_t home = Hash{}(slots_[j]) & mask_;
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = std::move(slots_[j]);
        hole = j;
      }
    }
    slots_[hole] = T{};
    --size_;
    return true;
  }

  void clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), T{});
    size_ = 0;
  }

  template <class F>
  void forEach(F&& f) const {
    for (const T& v : slots_)
      if (v != T{}) f(v);
  }

 private:
  void rehash(std::size_t capacity) {
    std::vector<T> old = std::exchange(slots_, std::vector<T>(capacity, T{}));
    mask_ = capacity - 1;
    size_ = 0;
    for (T& v : old)
      if (v != T{}) insert(std::move(v));
  }

  std::vector<T> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace detail

// A pool of T. Get() hands out a free item (or makes one) and runs the on-get hook; Release() runs the
// on-release hook and keeps the item for the next Get(). The pool owns every item it made: items stay
// valid for the pool's lifetime, and releasing an item twice, or one the pool did not make, does
// nothing. Disposing the pool frees the items it holds free.
template <class T>
class ObjectPool : public Disposable {
 public:
  using Create = std::function<std::unique_ptr<T>()>;
  using Hook = std::function<void(T&)>;

  explicit ObjectPool(Create create, Hook onGet = {}, Hook onRelease = {})
      : create_(std::move(create)), onGet_(std::move(onGet)), onRelease_(std::move(onRelease)) {}

  // Null only when the create function makes nothing.
  T* Get() {
    T* item = nullptr;
    if (!stack_.empty()) {
      item = stack_.back();
      stack_.pop_back();
      inStack_.erase(item);
    } else {
      std::unique_ptr<T> made = create_ ? create_() : nullptr;
      if (!made) return nullptr;
      item = made.get();
      owned_.push_back(std::move(made));
      made_.insert(item);
    }
    if (onGet_) onGet_(*item);
    return item;
  }

  void Release(T* item) {
    if (!item || inStack_.contains(item) || !made_.contains(item)) return;
    if (onRelease_) onRelease_(*item);
    stack_.push_back(item);
    inStack_.insert(item);
  }

  // Free items waiting in the pool.
  std::size_t countInactive() const { return stack_.size(); }
  // Items the pool made and still owns, handed out or free.
  std::size_t countAll() const { return owned_.size(); }

 protected:
  void DisposeManagedObjects() override {
    std::erase_if(owned_, [this](const std::unique_ptr<T>& p) {
      if (!inStack_.contains(p.get())) return false;
      made_.erase(p.get());
      return true;
    });
    stack_.clear();
    inStack_.clear();
  }

 private:
  Create create_;
  Hook onGet_;
  Hook onRelease_;
  std::vector<T*> stack_;
  detail::FlatSet<T*, detail::PointerHash> inStack_;  // guards against a second release
  detail::FlatSet<T*, detail::PointerHash> made_;
  std::vector<std::unique_ptr<T>> owned_;
};

// A pool whose items are made with T's default constructor.
template <class T>
class ClassPool : public ObjectPool<T> {
 public:
  using Hook = typename ObjectPool<T>::Hook;
  explicit ClassPool(Hook onGet = {}, Hook onRelease = {})
      : ObjectPool<T>([] { return std::make_unique<T>(); }, std::move(onGet), std::move(onRelease)) {}
};

}  // namespace frame
