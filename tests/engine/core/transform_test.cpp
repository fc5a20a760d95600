/*
 * Checks how transforms compose through a parent chain, convert between Euler angles and
 * quaternions, and behave when they are moved in the hierarchy. Each test builds small object
 * trees in its own test world and reads back world or local values, which are compared with a
 * tolerance because they pass through float rotations. Hierarchy tests also look at sibling order,
 * the scene's root list and the inherited active state.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/core/game_object.h"
#include "tests/support/test_world.h"

using namespace engine;

namespace {

::testing::AssertionResult near(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
  // Every component has to lie within eps; on failure the message shows both vectors.
  if (glm::all(glm::epsilonEqual(a, b, eps))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") != (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

struct TransformTest : ::testing::Test {
  testing_support::TestWorld tw;
};

}  // namespace

TEST_F(TransformTest, WorldPlacementComposesParentTranslationRotationAndScale) {
  GameObject* parent = GameObject::create("p");
  GameObject* child = GameObject::create("c", parent);
  parent->transform()->setLocalPosition({10, 0, 0});
  parent->transform()->setLocalEulerAngles({0, 0, 90});
  parent->transform()->setLocalScale({2, 2, 2});
  child->transform()->setLocalPosition({1, 0, 0});
  // Scale, then rotation, then translation: (1,0,0) doubles to (2,0,0), turns to (0,2,0) and moves
  // to (10,2,0).
  EXPECT_TRUE(near(child->transform()->position(), {10, 2, 0}));
  EXPECT_TRUE(near(child->transform()->lossyScale(), {2, 2, 2}));
  child->transform()->setPosition({10, 4, 0});
  // The inverse path: (10,4,0) less the parent's position is (0,4,0), turned back it is (4,0,0),
  // and halved it is (2,0,0).
  EXPECT_TRUE(near(child->transform()->localPosition(), {2, 0, 0}));
  EXPECT_TRUE(near(child->transform()->InverseTransformPoint({10, 4, 0}), {0, 0, 0}));
}

TEST_F(TransformTest, EulerAnglesRoundTripInZXYOrder) {
  const glm::vec3 cases[] = {{0, 0, 0}, {30, 0, 0}, {0, 45, 0}, {0, 0, 270}, {10, 20, 30}, {80, 190, 5}};
  for (glm::vec3 e : cases) {
    glm::quat q = Transform::eulerToQuat(e);
    glm::quat back = Transform::eulerToQuat(Transform::quatToEuler(q));
    // The same rotation, whichever equivalent angles come back.
    EXPECT_NEAR(std::abs(glm::dot(q, back)), 1.0f, 1e-4f) << e.x << "," << e.y << "," << e.z;
  }
  // Z turns first, then X, then Y: a point on +X rolled 90 about Z lands on +Y, then yaw 90 leaves it.
  glm::quat q = Transform::eulerToQuat({0, 90, 90});
  EXPECT_TRUE(near(q * glm::vec3(1, 0, 0), {0, 1, 0}));
  // Angles come back in positive form: -90 is returned as 270.
  EXPECT_TRUE(near(Transform::quatToEuler(Transform::eulerToQuat({0, 0, -90})), {0, 0, 270}));
}

TEST_F(TransformTest, ReparentingKeepsOrDropsWorldPlacement) {
  GameObject* a = GameObject::create("a");
  GameObject* b = GameObject::create("b");
  GameObject* c = GameObject::create("c");
  a->transform()->setLocalPosition({5, 0, 0});
  a->transform()->setLocalScale({2, 1, 1});
  c->transform()->setLocalPosition({7, 1, 0});

  c->transform()->SetParent(a->transform(), true);
  EXPECT_TRUE(near(c->transform()->position(), {7, 1, 0}));
  // World x of 7 under a parent at 5 with x scale 2 gives (7 - 5) / 2 = 1.
  EXPECT_TRUE(near(c->transform()->localPosition(), {1, 1, 0}));
  EXPECT_TRUE(near(c->transform()->lossyScale(), {1, 1, 1}));

  c->transform()->SetParent(b->transform(), false);
  // Without keeping the world placement, the local position is carried over unchanged to the new
  // parent.
  EXPECT_TRUE(near(c->transform()->localPosition(), {1, 1, 0}));
  EXPECT_EQ(c->transform()->parent(), b->transform());
  EXPECT_EQ(a->transform()->childCount(), 0u);

  // A cycle is refused and changes nothing.
  b->transform()->SetParent(c->transform());
  EXPECT_EQ(b->transform()->parent(), nullptr);

  c->transform()->SetParent(nullptr);
  // An object detached from its parent joins the scene's roots at the end.
  EXPECT_EQ(tw->activeScene().rootObjects().back(), c);
}

TEST_F(TransformTest, SiblingOrderCanBeReadAndChanged) {
  GameObject* p = GameObject::create("p");
  GameObject* k[3];
  for (int i = 0; i < 3; ++i) k[i] = GameObject::create("k" + std::to_string(i), p);
  k[2]->transform()->SetAsFirstSibling();
  EXPECT_EQ(p->transform()->GetChild(0), k[2]->transform());
  // The order is now k2, k0, k1.
  EXPECT_EQ(k[0]->transform()->GetSiblingIndex(), 1);
  k[2]->transform()->SetAsLastSibling();
  k[0]->transform()->SetSiblingIndex(1);
  // Moving k2 last restores k0, k1, k2; putting k0 at index 1 then gives k1, k0, k2.
  EXPECT_EQ(p->transform()->GetChild(0), k[1]->transform());
  EXPECT_EQ(p->transform()->GetChild(1), k[0]->transform());
  EXPECT_EQ(p->transform()->GetChild(2), k[2]->transform());
  // An index past the last child gives null.
  EXPECT_EQ(p->transform()->GetChild(3), nullptr);
  // Root objects keep an order too.
  GameObject* q = GameObject::create("q");
  q->transform()->SetSiblingIndex(0);
  EXPECT_EQ(tw->activeScene().rootObjects().front(), q);
}

TEST_F(TransformTest, ReparentingUnderAnInactiveParentDeactivates) {
  GameObject* off = GameObject::create("off");
  off->SetActive(false);
  GameObject* c = GameObject::create("c");
  EXPECT_TRUE(c->activeInHierarchy());
  c->transform()->SetParent(off->transform());
  // The object's own active flag was not touched; its state follows the inactive parent, and so
  // returns once it is detached.
  EXPECT_FALSE(c->activeInHierarchy());
  c->transform()->SetParent(nullptr);
  EXPECT_TRUE(c->activeInHierarchy());
}
