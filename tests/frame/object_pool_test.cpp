/*
 * Checks the object pool, the disposable base class and the hash set in the pool's detail
 * namespace. The pool tests count how often items are made, handed out and released, which shows
 * whether an item was reused or newly built. The disposal test records the steps in a journal that
 * outlives the object. The set is tested by running the same random operations on it and on
 * std::set and comparing the two after each step.
 */
#include "frame/object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/disposable.h"

using frame::ClassPool;
using frame::ObjectPool;

namespace {

struct Item {
  int gets = 0;
  int releases = 0;
};

// A pool that counts what it makes and marks what it hands out.
struct CountingPool {
  // Declared before pool, whose factory writes to it. That factory captures this, so a
  // CountingPool must not be copied or moved.
  int made = 0;
  ObjectPool<Item> pool{[this] {
                          ++made;
                          return std::make_unique<Item>();
                        },
                        [](Item& i) { ++i.gets; }, [](Item& i) { ++i.releases; }};
};

}  // namespace

TEST(ObjectPool, GetReusesReleasedItemsAndRunsTheHooks) {
  CountingPool p;
  Item* a = p.pool.Get();
  Item* b = p.pool.Get();
  ASSERT_NE(a, b);
  EXPECT_EQ(p.made, 2);
  p.pool.Release(a);
  EXPECT_EQ(a->releases, 1);
  EXPECT_EQ(p.pool.countInactive(), 1u);
  // The free item is preferred to a new one, so made stays at 2 while the get hook runs on it a
  // second time.
  EXPECT_EQ(p.pool.Get(), a);
  EXPECT_EQ(a->gets, 2);
  EXPECT_EQ(p.made, 2);
}

TEST(ObjectPool, ASecondReleaseOrAForeignItemChangesNothing) {
  CountingPool p;
  Item* a = p.pool.Get();
  p.pool.Release(a);
  p.pool.Release(a);
  EXPECT_EQ(a->releases, 1);
  // Lives on the stack, so a pool that accepted it would later hand out or delete memory it does
  // not own.
  Item foreign;
  p.pool.Release(&foreign);
  p.pool.Release(nullptr);
  EXPECT_EQ(foreign.releases, 0);
  EXPECT_EQ(p.pool.countInactive(), 1u);
  // Had `a` been stacked twice, two owners would now share it.
  Item* first = p.pool.Get();
  Item* second = p.pool.Get();
  EXPECT_EQ(first, a);
  EXPECT_NE(second, a);
  EXPECT_NE(second, &foreign);
  // One item for a and one for second: the refused releases left nothing extra to hand out.
  EXPECT_EQ(p.made, 2);
}

TEST(ObjectPool, DisposingDropsTheFreeItemsAndKeepsTheOnesHandedOut) {
  CountingPool p;
  Item* held = p.pool.Get();
  Item* freed = p.pool.Get();
  p.pool.Release(freed);
  // countAll covers items handed out as well as free ones: held and freed make 2. Dispose drops
  // the free one, which leaves 1.
  EXPECT_EQ(p.pool.countAll(), 2u);
  p.pool.Dispose();
  EXPECT_TRUE(p.pool.IsDisposed());
  EXPECT_EQ(p.pool.countInactive(), 0u);
  EXPECT_EQ(p.pool.countAll(), 1u);
  held->gets = 10;  // still valid
  // The pool still works: it makes new items and takes the held one back.
  p.pool.Get();
  // Two items were made before Dispose. The free one is gone and the other is still held, so this
  // Get has to build a third.
  EXPECT_EQ(p.made, 3);
  p.pool.Release(held);
  EXPECT_EQ(held->releases, 1);
  EXPECT_EQ(p.pool.countInactive(), 1u);
}

TEST(ObjectPool, ClassPoolMakesItemsWithTheirDefaultConstructor) {
  struct Named {
    std::string name = "fresh";
  };
  // The get hook may be null; only the release hook is given here.
  ClassPool<Named> pool(nullptr, [](Named& n) { n.name = "released"; });
  Named* n = pool.Get();
  EXPECT_EQ(n->name, "fresh");
  pool.Release(n);
  // The reused item still carries the name set on release, as the constructor runs only when an
  // item is first made.
  EXPECT_EQ(pool.Get()->name, "released");
}

namespace {

// Records which disposal steps ran.
class Resource : public frame::Disposable {
 public:
  explicit Resource(std::vector<std::string>& journal) : journal_(journal) {}
  // Finalize is called here and not left to the base destructor, because by then the overrides
  // below are out of reach for virtual calls.
  ~Resource() override { Finalize(); }

 protected:
  void DisposeManagedObjects() override { journal_.push_back("managed"); }
  void DisposeUnmanagedObjects() override { journal_.push_back("unmanaged"); }

 private:
  std::vector<std::string>& journal_;
};

}  // namespace

TEST(Disposable, DisposeRunsOnceAndTheFinalizerOnlyForgetsUnmanagedResources) {
  struct Case {
    const char* what;
    int disposeCalls;
    std::vector<std::string> journal;
  };
  // Without Dispose, the destructor frees the unmanaged part only. After Dispose, neither a second
  // call nor the destructor adds another entry.
  const Case cases[] = {
      {"dropped without Dispose", 0, {"unmanaged"}},
      {"disposed", 1, {"managed", "unmanaged"}},
      {"disposed twice", 2, {"managed", "unmanaged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> journal;
    {
      Resource r(journal);
      for (int i = 0; i < c.disposeCalls; ++i) r.Dispose();
      // Has to be read inside the scope, while the journal is compared after it, once the
      // destructor has had its turn.
      EXPECT_EQ(r.IsDisposed(), c.disposeCalls > 0);
    }
    EXPECT_EQ(journal, c.journal);
  }
}

namespace {

// Seven hashes for the 300 values used below put about 43 values on each, which is where an erase
// can break the probe run of other values.
struct Colliding {
  // Few distinct hashes: long probe runs that wrap around the table end.
  std::size_t operator()(std::uint32_t v) const { return (v % 7) * 0x9e3779b9u; }
};
struct Mixed {
  std::size_t operator()(std::uint32_t v) const { return frame::detail::mixHash(v); }
};

// Compares the return value and size of both sets after each operation, so a failure names the
// exact step at which they part.
template <class Hash>
void agreesWithStdSet(unsigned seed) {
  frame::detail::FlatSet<std::uint32_t, Hash> set;
  std::set<std::uint32_t> model;
  std::mt19937 rng(seed);
  // The range is small against 20000 steps, so repeated inserts and erases of present values both
  // come up often.
  std::uniform_int_distribution<std::uint32_t> value(1, 300);
  for (int step = 0; step < 20000; ++step) {
    const std::uint32_t v = value(rng);
    // One step in three erases on average, so the set stays well filled while entries keep coming
    // and going.
    if (rng() % 3 == 0) {
      ASSERT_EQ(set.erase(v), model.erase(v) == 1) << "erase " << v << " at step " << step;
    } else {
      ASSERT_EQ(set.insert(v), model.insert(v).second) << "insert " << v << " at step " << step;
    }
    ASSERT_EQ(set.size(), model.size());
    // A full lookup of the range is costly, so it runs on every 500th step, 40 times in all. It
    // finds values that an earlier erase made unreachable.
    if (step % 500 == 0) {
      for (std::uint32_t probe = 1; probe <= 300; ++probe)
        ASSERT_EQ(set.contains(probe), model.count(probe) == 1) << "contains " << probe << " at step " << step;
    }
  }
  std::set<std::uint32_t> seen;
  set.forEach([&seen](std::uint32_t v) { seen.insert(v); });
  EXPECT_EQ(seen, model);
  set.clear();
  EXPECT_TRUE(set.empty());
  // The model is not cleared, so its first value is one the set did hold a moment ago.
  EXPECT_FALSE(set.contains(*model.begin()));
}

}  // namespace

TEST(ObjectPoolSet, InsertEraseAndLookupAgreeWithAnOrderedSet) {
  // The seeds are fixed, so a failing step fails again on the next run.
  agreesWithStdSet<Mixed>(1);
  agreesWithStdSet<Colliding>(2);
}
