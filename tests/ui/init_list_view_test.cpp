// The birth-year picker on a looping list view.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/init_list_view.h"
#include "ui/loop_list_view.h"

using engine::GameObject;

namespace {

struct InitListViewTest : ui_test::UiTest {
  ui::LoopListView* list = nullptr;
  ui::InitListView* picker = nullptr;

  // A 500 px viewport and 100 px items, so five items show with the selected one in the middle.
  InitListViewTest() {
    GameObject* view = GameObject::create("Years", canvas);
    view->AddComponent<engine::RectTransform>()->sizeDelta = {300, 500};
    GameObject* item = GameObject::create("Item", view);
    item->AddComponent<engine::RectTransform>()->sizeDelta = {300, 100};
    GameObject* label = GameObject::create("Label", item);
    label->AddComponent<engine::RectTransform>();
    label->AddComponent<engine::Text>();
    item->SetActive(false);
    list = view->AddComponent<ui::LoopListView>();
    list->mItemPrefabList = {item};
    picker = GameObject::create("Picker")->AddComponent<ui::InitListView>();
    picker->mLoopListViewPage = list;
  }
  std::string shownText(int index) const {
    ui::LoopListViewItem* item = list->GetShownItemByItemIndex(index);
    if (!item) return "<not shown>";
    return item->gameObject()->GetComponentInChildren<engine::Text>()->text;
  }
};

TEST_F(InitListViewTest, ItStartsOnItem46AndLoopsThroughTheYears) {
  EXPECT_EQ(picker->CurSelectedPage(), 2);
  tw.frames(2);
  EXPECT_EQ(picker->CurSelectedPage(), 56);
  EXPECT_EQ(shownText(46), "1974");
  EXPECT_EQ(list->shownItems().size(), 5u);

  struct Case {
    int index;
    const char* text;
    int value;
  };
  const Case cases[] = {
      {1, "2019", 101}, {49, "1971", 53}, {50, "- - - -", 52}, {51, "1970", 51}, {101, "1920", 1},
      {102, "2019", 101}, {0, "1920", 1},  {-1, "1921", 2},    {-50, "1970", 51}, {1000, "1930", 11},
  };
  for (const Case& c : cases) {
    picker->MovePanelToItemIndex(c.index, 0, 0.5f);
    tw.frames(1);
    EXPECT_EQ(shownText(c.index), c.text) << c.index;
    EXPECT_EQ(picker->CurSelectedPage(), c.value) << c.index;
    // The neighbours show the years next to it, across the turn.
    EXPECT_EQ(shownText(c.index + 1), ui::InitListView::itemText(c.index + 1)) << c.index;
  }
}

TEST_F(InitListViewTest, AScrolledListSnapsToTheNearestItem) {
  tw.frames(2);
  list->ScrollBy(240);  // 2.4 items towards later ones
  tw.frames(5);
  EXPECT_EQ(picker->CurSelectedPage(), 56);  // held by the finger: no snap yet
  list->EndScroll();
  ASSERT_TRUE(tw.framesUntil([&] { return !list->isSnapping(); }));
  EXPECT_EQ(picker->CurSelectedPage(), ui::InitListView::itemValue(48));
  EXPECT_EQ(shownText(48), "1972");
  // Items that left the view were recycled, not multiplied.
  EXPECT_LE(list->gameObject()->transform()->childCount(), 1u + 7u);
}

TEST_F(InitListViewTest, AFingerDragsTheListAndItSnapsWhenLifted) {
  tw.frames(2);
  // The list's viewport is 500 px high around the screen's middle; drag up by 2.3 items.
  engine::TouchInput::down(0, {540, 900});
  for (float y : {920.0f, 1000.0f, 1080.0f, 1130.0f}) engine::TouchInput::move(0, {540, y});
  tw.frames(5);
  EXPECT_EQ(picker->CurSelectedPage(), 56);
  EXPECT_TRUE(list->GetShownItemByItemIndex(50) != nullptr);
  engine::TouchInput::up(0, {540, 1130});
  tw.frames(1);
  ASSERT_TRUE(tw.framesUntil([&] { return !list->isSnapping(); }));
  EXPECT_EQ(picker->CurSelectedPage(), ui::InitListView::itemValue(48));
}

TEST_F(InitListViewTest, ScriptsReadTheSelectionAndMoveTheList) {
  tw.frames(2);
  run(R"(
    local picker = GameObject.Find("Picker"):GetComponent("InitListView")
    before = picker.CurSelectedPage
    picker:MovePanelToItemIndex(101, 0, 0)
  )");
  tw.frames(1);
  EXPECT_EQ(eval("before").asInt(), 56);
  EXPECT_EQ(eval("GameObject.Find('Picker'):GetComponent('InitListView').CurSelectedPage").asInt(), 1);
}

}  // namespace
