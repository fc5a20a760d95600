// Placeholders that become real views and back, and a rotation that stays put.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/auto_refresh_view.h"
#include "ui/fixed_rotation.h"

using engine::GameObject;

namespace {

// A view whose real object is a "Body" with one child.
class ShopView : public ui::AutoRefreshView {
 public:
  // Counts the builds asked of this one object, so a test can tell that a single show() builds
  // once.
  int built = 0;
  static void bind(engine::TypeRegistry::Builder<ShopView>& c) { c.base<ui::AutoRefreshView>(); }

 protected:
  // The returned body carries no view component; the one found on the real object is added by the
  // base class, which also carries over name, parent and placement.
  GameObject* createView() override {
    ++built;
    GameObject* body = GameObject::create("Body");
    GameObject::create("Counter", body);
    return body;
  }
};

struct AutoRefreshViewTest : ui_test::UiTest {
  AutoRefreshViewTest() { engine::registry().add<ShopView>("test.ShopView"); }
};

TEST_F(AutoRefreshViewTest, ShowAndHideSwapTheObjectAndKeepItsPlace) {
  GameObject* slot = GameObject::create("Shop", canvas);
  // Position, scale and rotation all differ from their defaults, so a value that isn't carried
  // over shows up.
  slot->transform()->setLocalPosition({3, 4, 0});
  slot->transform()->setLocalScale({2, 2, 2});
  slot->transform()->setLocalEulerAngles({0, 0, 30});
  auto* placeholder = slot->AddComponent<ShopView>();
  placeholder->_path = "Prefabs/Shop";

  ui::AutoRefreshView* real = placeholder->show();
  ASSERT_NE(real, nullptr);
  // The replaced placeholder can still be read here, because it goes away only with the next
  // frame.
  EXPECT_EQ(placeholder->built, 1);
  GameObject* body = real->gameObject();
  EXPECT_EQ(body->name(), "Shop");
  EXPECT_EQ(body->transform()->parent(), canvas->transform());
  EXPECT_EQ(body->transform()->Find("Counter") != nullptr, true);
  EXPECT_NEAR(glm::distance(body->transform()->position(), glm::vec3(3, 4, 0)), 0, 1e-5);
  EXPECT_NEAR(body->transform()->localEulerAngles().z, 30, 1e-3);
  EXPECT_EQ(body->transform()->localScale(), glm::vec3(2));
  EXPECT_EQ(real->type()->name, "test.ShopView");
  EXPECT_EQ(real->_path, "Prefabs/Shop");
  EXPECT_TRUE(real->_isInstance);
  EXPECT_EQ(real->show(), real);  // a real view is shown already
  tw.frames(1);
  EXPECT_EQ(GameObject::Find("Canvas/Shop"), body);  // the placeholder is gone

  // hide() has to carry the inactive state over too, which is checked below on the new
  // placeholder.
  body->SetActive(false);
  ui::AutoRefreshView* back = real->hide();
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->_isInstance);
  EXPECT_EQ(back->hide(), back);
  EXPECT_EQ(back->gameObject()->transform()->childCount(), 0u);
  EXPECT_FALSE(back->gameObject()->activeSelf());
  EXPECT_EQ(back->_path, "Prefabs/Shop");
  tw.frames(1);
  // The one child left is the new placeholder; body and real are gone and mustn't be used after
  // this frame.
  EXPECT_EQ(canvas->transform()->childCount(), 1u);
}

TEST_F(AutoRefreshViewTest, NothingToCopyBetweenMissingObjects) {
  auto* view = GameObject::create("V")->AddComponent<ui::AutoRefreshView>();
  EXPECT_EQ(ui::AutoRefreshView::copyParamTo(nullptr, GameObject::create("X")), nullptr);
  EXPECT_EQ(ui::AutoRefreshView::copyParamTo(view, nullptr), nullptr);
  // The base view builds nothing, so it stays a placeholder.
  engine::log::Capture log;
  EXPECT_EQ(view->show(), nullptr);
  // A show() that yields nothing must leave the object as it was, still active.
  EXPECT_TRUE(view->gameObject()->activeInHierarchy());
}

TEST_F(AutoRefreshViewTest, AFixedRotationUndoesItsParentsTurn) {
  GameObject* parent = GameObject::create("Wheel");
  GameObject* label = GameObject::create("Label", parent);
  // Set while the parent is unturned and before FixedRotation is added, so 10 is both the world
  // and the local angle at that point.
  label->transform()->setEulerAngles({0, 0, 10});
  label->AddComponent<ui::FixedRotation>();
  for (float turn : {45.0f, 90.0f, 200.0f}) {
    parent->transform()->setEulerAngles({0, 0, turn});
    tw.frames(1);
    // Without the correction the label would turn with its parent: 10 + 45 = 55 in the first pass,
    // then 100 and 210.
    EXPECT_NEAR(label->transform()->eulerAngles().z, 10, 1e-3) << turn;
  }
}

}  // namespace
