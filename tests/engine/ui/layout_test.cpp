// Layout groups, size fitters and layout elements: where children go, how sizes are shared, content
// and the frame's layout phase.
#include "engine/ui/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "tests/support/test_world.h"

using namespace engine;
using testing_support::TempDir;
using testing_support::TestWorld;

namespace {

// Checks automatic UI layout by building small object trees under a canvas, running a layout pass
// and comparing the resulting screen rectangles. The tests give boxes fixed sizes, let a group or
// fitter drive them, then trigger layout with a world frame or a forced rebuild before reading
// positions. Rectangles are written as lower-left corner plus size with y pointing up, so items
// further down a column have a smaller y. The screen size lives outside the test world, so the
// fixture sets it before creating the canvas and puts another back afterwards.
struct LayoutTest : ::testing::Test {
  TestWorld tw;
  GameObject* canvas = nullptr;

  LayoutTest() {
    ui::setScreenSize({1000.0f, 2000.0f});
    canvas = GameObject::create("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
  }
  ~LayoutTest() override { ui::setScreenSize({1080.0f, 1920.0f}); }

  // A rectangle of `size` in the middle of its parent.
  static GameObject* box(const std::string& name, GameObject* parent, glm::vec2 size) {
    auto* go = GameObject::create(name, parent);
    go->AddComponent<RectTransform>()->sizeDelta = size;
    return go;
  }
  static Rect at(GameObject* go) { return go->GetComponent<RectTransform>()->screenRect(); }
  // Compares field by field within 0.001 pixels, since centring and sharing go through float
  // arithmetic; `what` names the case in a failure.
  static void expectRect(const Rect& got, const Rect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
  }
  // Each vector holds the minimum, preferred and flexible size, in that order. -1 leaves a value
  // unset, so {-1, 30, -1} gives a preferred height of 30 and nothing else.
  static LayoutElement* element(GameObject* go, glm::vec3 width, glm::vec3 height) {
    auto* e = go->AddComponent<LayoutElement>();
    e->minWidth = width.x, e->preferredWidth = width.y, e->flexibleWidth = width.z;
    e->minHeight = height.x, e->preferredHeight = height.y, e->flexibleHeight = height.z;
    return e;
  }
};

TEST_F(LayoutTest, AColumnStacksItsChildrenInsideThePaddingByTheAlignment) {
  auto* panel = box("Panel", canvas, {400, 600});  // (300..700, 700..1300)
  auto* group = panel->AddComponent<VerticalLayoutGroup>();
  // Left 10, right 20, top 30 and bottom 40 leave an inner area of x 310..680 and y 740..1270.
  group->padding = Padding{10, 20, 30, 40};
  group->spacing = 5;
  auto* a = box("A", panel, {100, 50});
  // Stretched within the panel: 200 x 60; the group keeps that size.
  auto* b = box("B", panel, {-200, -540});
  b->GetComponent<RectTransform>()->anchorMin = {0, 0};
  b->GetComponent<RectTransform>()->anchorMax = {1, 1};
  // Inactive, so it must take neither room nor a gap: the column stays 50 + 5 + 60 + 5 + 70 = 190
  // high.
  box("Hidden", panel, {500, 500})->SetActive(false);
  auto* free = box("Free", panel, {10, 10});
  free->AddComponent<LayoutElement>()->ignoreLayout = true;
  auto* c = box("C", panel, {50, 70});
  // A corner pivot shows that the group places a child by its edges and not by its pivot point: C
  // lines up like the others.
  c->GetComponent<RectTransform>()->pivot = {0, 0};

  struct Case {
    int alignment;
    Rect a, b, c;
  };
  // 0 is the upper left, 4 the centre and 8 the lower right of the inner area. For 4, the 190 high
  // block is centred on y 1005 and covers 910..1100, so A takes the top 50 from y 1050; its width
  // of 100 centred on x 495 starts at 445.
  const Case cases[] = {
      {0, {310, 1220, 100, 50}, {310, 1155, 200, 60}, {310, 1080, 50, 70}},
      {4, {445, 1050, 100, 50}, {395, 985, 200, 60}, {470, 910, 50, 70}},
      {8, {580, 880, 100, 50}, {480, 815, 200, 60}, {630, 740, 50, 70}},
  };
  for (const Case& k : cases) {
    group->childAlignment = k.alignment;
    // The same children are laid out again for each alignment, so a pass must not build on the
    // offsets or sizes that the previous one left.
    tw.frames(1);
    const std::string code = "alignment " + std::to_string(k.alignment);
    expectRect(at(a), k.a, "A, " + code);
    expectRect(at(b), k.b, "B, " + code);
    expectRect(at(c), k.c, "C, " + code);
  }
  expectRect(at(free), {495, 995, 10, 10}, "a child that ignores layout stays put");

  // A disabled group stops driving its children.
  group->setEnabled(false);
  // Overwrites the position the group wrote last; an enabled group would move the child back
  // during the frame.
  a->GetComponent<RectTransform>()->anchoredPosition = {0, 0};
  tw.frames(1);
  EXPECT_EQ(a->GetComponent<RectTransform>()->anchoredPosition, glm::vec2(0, 0));
}

TEST_F(LayoutTest, ARowSharesItsWidthByMinimumPreferredAndFlexibleSizes) {
  auto* row = box("Row", canvas, {600, 100});  // (200..800, 950..1050)
  auto* group = row->AddComponent<HorizontalLayoutGroup>();
  group->spacing = 10;
  // With control of both axes the sizes come from the layout elements, and the children's own 1 x
  // 1 rectangles no longer count.
  group->childControlWidth = group->childControlHeight = true;
  group->childAlignment = 4;
  auto* a = box("A", row, {1, 1});
  element(a, {50, 100, 0}, {-1, 30, -1});
  auto* b = box("B", row, {1, 1});
  element(b, {50, 100, 1}, {-1, -1, 1});    // as high as the row
  auto* c = box("C", row, {1, 1});
  element(c, {100, 200, 2}, {150, -1, -1});  // its minimum height is more than the row has

  struct Case {
    float width;
    float a, b, c;  // widths
  };
  // Two gaps of 10 come off the width first. At 600 that leaves 580 against 400 preferred in
  // total, so 180 is shared 0 : 1 : 2. At 320 it leaves 300, half-way between the minimum total of
  // 200 and the preferred 400, so A gets 50 + 0.5 x 50 = 75.
  const Case cases[] = {
      {600, 100, 160, 320},  // 180 spare: 60 per flexible unit
      {420, 100, 100, 200},  // exactly the preferred sizes
      {320, 75, 75, 150},    // half-way from minimum to preferred
      {100, 50, 50, 100},    // below the minimum: the minimum, overflowing
  };
  for (const Case& k : cases) {
    row->GetComponent<RectTransform>()->sizeDelta.x = k.width;
    // Lays out the row on the spot, with no frame in between, so the rectangles read below already
    // follow the new width.
    LayoutRebuilder::ForceRebuildLayoutImmediate(row->GetComponent<RectTransform>());
    // The row stays centred on x 500. At width 100 the children overflow, yet they start at its
    // left edge, 450, and run out to the right in spite of the centred alignment.
    const float left = 500 - k.width / 2;
    const std::string what = "width " + std::to_string(k.width);
    // Heights are settled child by child: A keeps its preferred 30 centred on y 1000, B stretches
    // to the row's 100, and C's minimum of 150 sticks out by 25 above and below.
    expectRect(at(a), {left, 985, k.a, 30}, "A, " + what);
    expectRect(at(b), {left + k.a + 10, 950, k.b, 100}, "B, " + what);
    expectRect(at(c), {left + k.a + k.b + 20, 925, k.c, 150}, "C, " + what);
  }

  // Forced expansion makes every child at least flexible 1: 180 spare over 1 + 1 + 2 units.
  group->childForceExpandWidth = true;
  row->GetComponent<RectTransform>()->sizeDelta.x = 600;
  tw.frames(1);
  // 45 per unit: A and B grow from 100 to 145, C from 200 to 200 + 2 x 45 = 290.
  EXPECT_FLOAT_EQ(at(a).width, 145);
  EXPECT_FLOAT_EQ(at(b).width, 145);
  EXPECT_FLOAT_EQ(at(c).width, 290);
}

TEST_F(LayoutTest, AGridFillsCellsFromItsCornerAlongItsAxis) {
  auto* panel = box("Panel", canvas, {400, 400});  // (300..700, 800..1200)
  auto* grid = panel->AddComponent<GridLayoutGroup>();
  grid->cellSize = {100, 50};
  grid->spacing = {10, 10};
  std::vector<GameObject*> cells;
  // Seven cells leave the last row or column partly filled in each case, and their own 5 x 5 size
  // must give way to the cell size.
  for (int i = 0; i < 7; ++i) cells.push_back(box("Cell" + std::to_string(i), panel, {5, 5}));

  struct Case {
    int constraint, count, corner, axis, alignment;
    float width;
    // (column, row) of cells 0, 5 and 6, and the block's offset from the panel's top-left.
    glm::ivec2 cell0, cell5, cell6;
    glm::vec2 offset;
  };
  // LowerRight mirrors both indices: cell 0 goes to the last column and row, (2, 2), and cell 6
  // ends at (2, 0). Flexible takes as many cells as fit, with one gap fewer than cells: (450 + 10)
  // / 110 gives 4 columns and (400 + 10) / 60 gives 6 rows.
  const Case cases[] = {
      {GridLayoutGroup::FixedColumnCount, 3, GridLayoutGroup::UpperLeft, GridLayoutGroup::Horizontal, 0, 400,
       {0, 0}, {2, 1}, {0, 2}, {0, 0}},
      {GridLayoutGroup::FixedColumnCount, 3, GridLayoutGroup::LowerRight, GridLayoutGroup::Horizontal, 0, 400,
       {2, 2}, {0, 1}, {2, 0}, {0, 0}},
      // 320 x 170 of cells in the middle of 400 x 400.
      {GridLayoutGroup::FixedColumnCount, 3, GridLayoutGroup::UpperLeft, GridLayoutGroup::Horizontal, 4, 400,
       {0, 0}, {2, 1}, {0, 2}, {40, 115}},
      {GridLayoutGroup::FixedRowCount, 2, GridLayoutGroup::UpperLeft, GridLayoutGroup::Vertical, 0, 400,
       {0, 0}, {2, 1}, {3, 0}, {0, 0}},
      // Flexible: 450 wide holds 4 columns; down the columns, 400 high holds 6 rows.
      {GridLayoutGroup::Flexible, 1, GridLayoutGroup::UpperLeft, GridLayoutGroup::Horizontal, 0, 450,
       {0, 0}, {1, 1}, {2, 1}, {0, 0}},
      {GridLayoutGroup::Flexible, 1, GridLayoutGroup::UpperLeft, GridLayoutGroup::Vertical, 0, 450,
       {0, 0}, {0, 5}, {1, 0}, {0, 0}},
  };
  for (const Case& k : cases) {
    grid->constraint = k.constraint;
    grid->setConstraintCount(k.count);
    grid->startCorner = k.corner;
    grid->startAxis = k.axis;
    grid->childAlignment = k.alignment;
    panel->GetComponent<RectTransform>()->sizeDelta.x = k.width;
    tw.frames(1);
    const float left = 500 - k.width / 2;
    // Turns a (column, row) pair counted from the top left into a screen rectangle. The step is
    // cell plus gap, 110 across and 60 down, and the final 50 leads from a cell's upper edge to
    // its lower one. Cell (2, 1) with left 300 and no offset gives x 520 and y 1200 - 60 - 50 =
    // 1090.
    const auto want = [&](glm::ivec2 cell) {
      return Rect{left + k.offset.x + 110.0f * static_cast<float>(cell.x),
                  1200 - k.offset.y - 60.0f * static_cast<float>(cell.y) - 50, 100, 50};
    };
    const std::string what = "constraint " + std::to_string(k.constraint) + " corner " + std::to_string(k.corner) +
                             " axis " + std::to_string(k.axis) + " alignment " + std::to_string(k.alignment);
    expectRect(at(cells[0]), want(k.cell0), "cell 0, " + what);
    expectRect(at(cells[5]), want(k.cell5), "cell 5, " + what);
    expectRect(at(cells[6]), want(k.cell6), "cell 6, " + what);
  }
  // A count below 1 is raised to 1, so a fixed count leaves at least one line to fill.
  grid->setConstraintCount(0);
  EXPECT_EQ(grid->constraintCount(), 1);
}

TEST_F(LayoutTest, AFittedScrollContentFromContentGrowsWithItsRows) {
  // Four bytes per pixel. The sides differ so that the badge would show a swap of width and
  // height.
  auto dot = Sprite::create("dot", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255));
  ui::setSpriteSource([dot](std::string_view name) { return name == "dot" ? dot : nullptr; });
  TempDir dir;
  // A 400 x 300 view whose content is anchored to its top and sized to its rows; each row lays out
  // two 50 x 40 items; a badge sizes itself to its sprite.
  std::string rows;
  // The comma goes before each row but the first, as JSON allows no trailing one. The row width of
  // 10 is there to be overwritten: the column stretches the rows to the content's 400.
  for (int i = 0; i < 4; ++i) {
    rows += std::string(i ? "," : "") + R"({"name": "Row)" + std::to_string(i) + R"(", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [10, 40]}},
        {"type": "HorizontalLayoutGroup", "fields": {"spacing": 0}}],
      "children": [{"name": "L", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [50, 40]}}]},
                   {"name": "R", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [50, 40]}}]}]})";
  }
  // The content has no size of its own: its anchors span the view's width, and the fitter takes
  // the height from what the column needs. The pivot at the top keeps the upper edge in place
  // while that height changes.
  dir.write("scenes/list.json", R"({"name": "list", "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
     "children": [
       {"name": "View", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [400, 300]}}],
        "children": [{"name": "Content", "components": [
            {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                                                 "sizeDelta": [0, 0]}},
            {"type": "VerticalLayoutGroup", "fields": {"padding": [0, 0, 10, 10], "spacing": 5, "childAlignment": 0,
                                                       "childControlWidth": true, "childForceExpandWidth": true}},
            {"type": "ContentSizeFitter", "fields": {"verticalFit": 2}}],
          "children": [)" + rows + R"(]}]},
       {"name": "Badge", "components": [{"type": "RectTransform"}, {"type": "Image", "fields": {"spriteName": "dot"}},
          {"type": "ContentSizeFitter", "fields": {"horizontalFit": 2, "verticalFit": 2}}]},
       {"name": "Grid", "components": [{"type": "RectTransform"},
          {"type": "GridLayoutGroup", "fields": {"cellSize": [20, 30], "spacing": [1, 2], "startCorner": 3,
                                                 "startAxis": 1, "constraint": 2, "constraintCount": 4}},
          {"type": "LayoutElement", "fields": {"ignoreLayout": true, "minWidth": 1, "preferredHeight": 2,
                                               "flexibleWidth": 3}}]}]}]})");
  SceneLoader loader(dir.path());
  loader.loadScene("list");
  tw.frames(1);
  GameObject* content = GameObject::Find("Canvas/View/Content");
  // View (300..700, 850..1150): the content hangs from its top, 10 + 4 x 40 + 3 x 5 + 10 high.
  expectRect(at(content), {300, 955, 400, 195}, "content");
  // Two rows with their gaps lie above, 2 x (40 + 5) = 90, and the top padding adds 10.
  expectRect(at(GameObject::Find("Canvas/View/Content/Row2")), {300, 1150 - 10 - 90 - 40, 400, 40}, "row 2");
  // The nested row group has to work from the place and width that the column gave its row: R
  // follows L's 50 pixels from x 300.
  expectRect(at(GameObject::Find("Canvas/View/Content/Row2/R")), {350, 1010, 50, 40}, "row 2, right item");
  // The scene gives no size here, so both sides come from the 64 x 32 sprite, centred on (500,
  // 1000).
  expectRect(at(GameObject::Find("Canvas/Badge")), {468, 984, 64, 32}, "badge");

  // Plain numbers in the scene select the enumerators, and a size that the layout element leaves
  // out stays at -1, unset.
  auto* grid = GameObject::Find("Canvas/Grid")->GetComponent<GridLayoutGroup>();
  EXPECT_EQ(grid->cellSize, glm::vec2(20, 30));
  EXPECT_EQ(grid->spacing, glm::vec2(1, 2));
  EXPECT_EQ(grid->startCorner, GridLayoutGroup::LowerRight);
  EXPECT_EQ(grid->startAxis, GridLayoutGroup::Vertical);
  EXPECT_EQ(grid->constraint, GridLayoutGroup::FixedRowCount);
  EXPECT_EQ(grid->constraintCount(), 4);
  auto* e = GameObject::Find("Canvas/Grid")->GetComponent<LayoutElement>();
  EXPECT_TRUE(e->ignoreLayout);
  EXPECT_EQ(e->minWidth, 1);
  EXPECT_EQ(e->preferredHeight, 2);
  EXPECT_EQ(e->flexibleWidth, 3);
  EXPECT_EQ(e->minHeight, -1);

  // A row that goes: the frame's layout closes the gap; a forced rebuild does it at once.
  GameObject::Find("Canvas/View/Content/Row1")->SetActive(false);
  tw.frames(1);
  // 10 + 3 x 40 + 2 x 5 + 10 = 150, still hanging from y 1150.
  expectRect(at(content), {300, 1000, 400, 150}, "three rows");
  GameObject::Find("Canvas/View/Content/Row0")->SetActive(false);
  // The rebuild is asked for a row, yet the content around it must shrink to 10 + 2 x 40 + 5 + 10
  // = 105, so the call has to reach the enclosing group and fitter too.
  LayoutRebuilder::ForceRebuildLayoutImmediate(GameObject::Find("Canvas/View/Content/Row2")->GetComponent<RectTransform>());
  expectRect(at(content), {300, 1045, 400, 105}, "two rows, at once");
  expectRect(at(GameObject::Find("Canvas/View/Content/Row2")), {300, 1100, 400, 40}, "row 2 moved up");
  ui::setSpriteSource(nullptr);
}

}  // namespace
