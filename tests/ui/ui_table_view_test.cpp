// The table view's layout, recycling, jumps, snapping and looping, frame by frame. Cells are 100 x 100
// with their pivot in the middle unless a test says otherwise; the view is 400 x 500.
#include <set>

#include "tests/ui/table_view_fixture.h"

namespace {

using table_view_test::TableViewTest;
using ui::UITableView;
using ui::UITableViewCell;
using Dir = ui::UIScroller::Direction;

TEST_F(TableViewTest, ItemsFormLinesOfMaxPerLineSlots) {
  struct Case {
    const char* name;
    Dir direction;
    int perLine;
    glm::vec2 spacing;
    UITableView::Padding padding;
    int cell;           // a cell to look at
    glm::vec2 place;    // its pivot from the container's top-left corner
  };
  const Case cases[] = {
      {"vertical", Dir::Vertical, 2, {0, 0}, {}, 4, {50, -250}},  // row 2 holds cell 4 alone, in slot 0
      {"horizontal", Dir::Horizontal, 2, {0, 0}, {}, 4, {250, -50}},
      {"spacing and padding", Dir::Vertical, 2, {10, 20}, {5, 0, 7, 0}, 3, {165, -177}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make({100, 100}, [&](UITableView& t) {
      t.m_Direction = c.direction;
      t.m_MaxPerLine = c.perLine;
      t.m_Spacing = c.spacing;
      t.m_Padding = c.padding;
    });
    addItems(5);
    tw.frames(2);
    EXPECT_EQ(table->lineCount(), 3);
    EXPECT_EQ(table->activeCellsStartIndex(), 0);
    EXPECT_EQ(table->activeCellsEndIndex(), 4);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_NE(cellOf(c.cell), nullptr);
    EXPECT_EQ(placeOf(cellOf(c.cell)), c.place);
    engine::DestroyImmediate(tableObject);
    // The fixture's record of initialised cells outlives the view, so it is emptied for the next
    // case.
    inits.clear();
  }
}

TEST_F(TableViewTest, AHorizontalListMovesItsContentLeftAsItsPositionGrows) {
  make({100, 100}, [](UITableView& t) { t.m_Direction = Dir::Horizontal; });
  addItems(20);
  tw.frames(2);
  EXPECT_EQ(table->maxScrollPosition(), 2000.0f - 400.0f);
  table->setScrollPosition(350);
  tw.frames(1);
  EXPECT_EQ(table->container()->GetComponent<engine::RectTransform>()->anchoredPosition.x, -350.0f);
  EXPECT_NEAR(table->normalizedPosition(), 350.0f / 1600.0f, 1e-6);
  // The window covers 350 to 750, which cuts through cells 3 and 7; partly visible cells count as
  // shown.
  EXPECT_EQ(shown(), (std::vector<int>{3, 4, 5, 6, 7}));
  // A finger moving right by 120 pixels drags the list back towards its start.
  swipe({540, 960}, {660, 960}, 6);
  EXPECT_NEAR(table->scrollPosition(), 350.0f - 100.0f, 30.0f) << "the drag begins 20 pixels in";
}

TEST_F(TableViewTest, ContentSmallerThanTheViewSitsWhereTheAlignmentSays) {
  // The alignment counts through a 3 x 3 grid row by row from the top left. The content is 200 x
  // 100, so 200 x 400 of the view is spare. Alignment 5 is the middle row, right column: all 200
  // across and half of the 400 down, plus half a cell, gives (250, -250).
  const std::pair<int, glm::vec2> cases[] = {{0, {50, -50}}, {4, {150, -250}}, {8, {250, -450}}, {5, {250, -250}}};
  for (const auto& [alignment, place] : cases) {
    SCOPED_TRACE(alignment);
    // The init capture hands the lambda an ordinary variable, since some compilers do not accept
    // capturing a structured binding.
    make({100, 100}, [&, a = alignment](UITableView& t) {
      t.m_MaxPerLine = 2;
      t.m_Alignment = a;
    });
    addItems(2);
    tw.frames(2);
    EXPECT_EQ(placeOf(cellOf(0)), place);
    engine::DestroyImmediate(tableObject);
  }
}

TEST_F(TableViewTest, ACellSmallerThanItsLineSitsWhereTheChildAlignmentSays) {
  // The small cell leaves 50 of the column's 100 free, and the alignment puts 0, 25 or 50 of it on
  // the left; adding half the cell's width gives 25, 50 and 75. Its row starts below the first
  // one, so y is -(100 + 25).
  const std::pair<int, glm::vec2> cases[] = {{0, {25, -125}}, {1, {50, -125}}, {2, {75, -125}}};
  for (const auto& [alignment, place] : cases) {
    SCOPED_TRACE(alignment);
    make({100, 100}, [&, a = alignment](UITableView& t) { t.m_ChildAlignment = a; });
    engine::GameObject* small = box("Small", tableObject, {50, 50});
    auto* smallCell = small->AddComponent<UITableViewCell>();
    smallCell->identifier = "small";
    // The identifier passed to AddData selects the template, so the second one has to be in the
    // list before the view lays out its items.
    table->m_CellList.emplace_back(smallCell);
    table->AddData(engine::Value("big"), "cell", false);
    table->AddData(engine::Value("small"), "small", false);
    tw.frames(2);
    ASSERT_NE(cellOf(1), nullptr);
    EXPECT_EQ(cellOf(1)->identifier, "small");
    EXPECT_EQ(placeOf(cellOf(1)), place) << "the column is as wide as the big cell, the row as high as the small one";
    engine::DestroyImmediate(tableObject);
  }
}

TEST_F(TableViewTest, ScrollingReusesCellsInsteadOfMakingThem) {
  make({100, 100});
  addItems(1000);
  tw.frames(2);
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4}));
  std::set<ui::UITableViewCell*> seen;
  // A step of 37 is shorter than a cell, so no item is jumped over, and it does not divide 100, so
  // the window stops at many different offsets within a line.
  for (float p = 0; p <= table->maxScrollPosition(); p += 37) {
    table->setScrollPosition(p);
    tw.frames(1);
    for (const auto& ref : table->activeCells()) {
      ASSERT_TRUE(ref);
      seen.insert(ref.get());
      // The two indexes agree because the list does not loop; a loop has several cells for one
      // item.
      ASSERT_EQ(ref->dataIndex, ref->cellIndex);
      EXPECT_EQ(placeOf(ref.get()).y, -(static_cast<float>(ref->dataIndex) * 100.0f + 50.0f));
    }
  }
  EXPECT_EQ(shown().back(), 999);
  // A window of 500 touches at most six lines of 100, as when it starts at 37, so seven leaves one
  // cell to spare.
  EXPECT_LE(table->cellsMade(), 7) << "only a window's worth of cells exists";
  EXPECT_EQ(static_cast<int>(seen.size()), table->cellsMade());
  // Each cell made must be either shown or waiting for reuse; a different sum would mean one was
  // lost or counted twice.
  EXPECT_EQ(table->activeCells().size() + table->recycledCells().size(), static_cast<std::size_t>(table->cellsMade()));
  for (const auto& ref : table->recycledCells()) EXPECT_FALSE(ref->gameObject()->activeInHierarchy());
  // Every item that came into view was handed to onCellInit.
  std::set<int> initialised;
  for (const auto& [index, data] : inits) initialised.insert(index);
  EXPECT_EQ(initialised.size(), 1000u);
}

TEST_F(TableViewTest, CellsAreReusedOnlyForItemsOfTheirOwnTemplate) {
  make({100, 100});
  engine::GameObject* other = box("Other", tableObject, {100, 60});
  auto* otherCell = other->AddComponent<UITableViewCell>();
  otherCell->identifier = "other";
  table->m_CellList.emplace_back(otherCell);
  // Items 0, 3, 6 and so on use the lower template, so both kinds are in view together and a cell
  // of the wrong kind would soon be picked if identifiers were ignored.
  for (int i = 0; i < 200; ++i) table->AddData(engine::Value(i), i % 3 == 0 ? "other" : "cell", false);
  tw.frames(2);
  for (float p = 0; p <= table->maxScrollPosition(); p += 53) {
    table->setScrollPosition(p);
    tw.frames(1);
    for (const auto& ref : table->activeCells())
      ASSERT_EQ(ref->identifier, *table->GetIdentifierAt(ref->dataIndex)) << "item " << ref->dataIndex;
  }
  // Cells cannot move between templates, so the limit is twice the seven allowed for one template.
  EXPECT_LE(table->cellsMade(), 14);
}

TEST_F(TableViewTest, JumpToScrollsToTheItemsLineAtOnceOrAnimated) {
  make({100, 100}, [](UITableView& t) { t.m_MaxPerLine = 3; });
  std::vector<int> snapped;
  table->onSnapCompleted = table_view_test::handler([&](std::span<const engine::Value> a) { snapped.push_back(static_cast<int>(a[1].asInt())); });
  addItems(90);
  tw.frames(2);
  table->JumpTo(7);
  EXPECT_EQ(table->scrollPosition(), 0.0f) << "on the next frame";
  tw.frames(1);
  EXPECT_EQ(table->scrollPosition(), 200.0f) << "item 7 is on line 2";
  EXPECT_EQ(shown().front(), 3) << "a line that ends right at the window's start still counts";
  // An immediate jump does not report a completed snap; the animated one below does.
  EXPECT_TRUE(snapped.empty());

  table->JumpTo(60, 0.5f);  // line 20: 2000, 1800 units away, over 30 frames
  // The first of the 16 frames starts the animation, so 15 of its 30 steps are done. Movement is
  // linear, hence the halfway point at 1100.
  tw.frames(16);
  EXPECT_NEAR(table->scrollPosition(), 200.0f + 1800.0f * 15.0f / 30.0f, 1.0f);
  tw.frames(20);
  EXPECT_EQ(table->scrollPosition(), 2000.0f);
  // The handler is given the line and not the item: 60 / 3 = 20.
  EXPECT_EQ(snapped, (std::vector<int>{20}));
}

TEST_F(TableViewTest, SnappingSettlesOnTheNearestLineOnce) {
  struct Case {
    bool centre;
    float from;
    float to;
    int line;
  };
  const Case cases[] = {{false, 140, 100, 1}, {false, 160, 200, 2}, {true, 140, 100, 1}, {true, 160, 200, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre " << c.centre << " from " << c.from);
    make({100, 100}, [&](UITableView& t) {
      t.m_Snapping = true;
      t.m_SnapCellCenter = c.centre;
    });
    std::vector<int> snapped;
    table->onSnapCompleted = table_view_test::handler([&](std::span<const engine::Value> a) { snapped.push_back(static_cast<int>(a[1].asInt())); });
    addItems(50);
    tw.frames(2);
    table->setScrollPosition(c.from);
    // Setting the position does not start the snap itself; the next frame does.
    tw.frames(1);
    EXPECT_TRUE(table->animating());
    tw.frames(30);
    EXPECT_NEAR(table->scrollPosition(), c.to, 1e-3);
    EXPECT_EQ(snapped, (std::vector<int>{c.line})) << "exactly one snap";
    engine::DestroyImmediate(tableObject);
  }
}

TEST_F(TableViewTest, SnappingWaitsForTheFlingToSlowDown) {
  make({100, 100}, [](UITableView& t) { t.m_Snapping = true; });
  addItems(200);
  tw.frames(2);
  table->setScrollPosition(3000);
  tw.frames(1);
  // The move to 3000 sets off a snap of its own. It has to finish first, or the check after the
  // fling would see that animation.
  tw.frames(30);  // the first snap
  table->setVelocity(2000);
  tw.frames(10);
  EXPECT_FALSE(table->animating()) << "still coasting fast";
  // The frame limit makes the test fail instead of running for ever if no snap begins.
  int frames = 0;
  while (!table->animating() && frames++ < 600) tw.frames(1);
  EXPECT_TRUE(table->animating());
  EXPECT_EQ(table->velocity(), 0.0f) << "the snap takes over from the coast";
}

TEST_F(TableViewTest, ALoopPadsItsCellsToWholeLinesAndRepeatsThem) {
  make({100, 100}, [](UITableView& t) {
    t.m_Loop = true;
    t.m_MaxPerLine = 4;
  });
  addItems(2);
  tw.frames(2);
  // Items 0, 1, 0, 1 fill one line of 100 units; the view of 500 needs 3 * 5 copies of it.
  EXPECT_EQ(table->lineCount(), 15);
  EXPECT_EQ(table->cellCount(), 60);
  // The list is kept in a variable because the two iterators below must come from the same vector.
  const std::vector<int> shownItems = shown();
  ASSERT_GE(shownItems.size(), 4u);
  EXPECT_EQ(std::vector<int>(shownItems.begin(), shownItems.begin() + 4), (std::vector<int>{0, 1, 0, 1}));
  // The 15 lines are 1500 long, so each copy takes 500 and the second begins there.
  EXPECT_EQ(table->scrollPosition(), 500.0f) << "it starts on the second third";
}

TEST_F(TableViewTest, ALoopJumpsByAWholeCopyAtItsTriggersAndKeepsTheFling) {
  make({100, 100}, [](UITableView& t) { t.m_Loop = true; });
  addItems(20);
  tw.frames(2);
  // Three copies of 20 lines: the loop position is 2000, the triggers at 1500 and 4000.
  ASSERT_EQ(table->lineCount(), 60);
  EXPECT_EQ(table->scrollPosition(), 2000.0f);
  struct Case {
    float from;
    float speed;
    float landsNear;
  };
  // A position below 1500 moves forward by one copy of 2000, so 1400 becomes 3400; one above 4000
  // moves back, so 4100 becomes 2100.
  const Case cases[] = {{1400, -600, 3400}, {4100, 600, 2100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    table->setScrollPosition(c.from);
    table->setVelocity(c.speed);
    tw.frames(1);
    // The same frame also moves the list by its fling, at 1/60 s: -600 adds -10, so the first case
    // ends near 3390.
    EXPECT_NEAR(table->scrollPosition(), c.landsNear + c.speed / 60.0f, 1.0f);
    EXPECT_NEAR(table->velocity(), c.speed * std::pow(0.135f, 1.0f / 60.0f), 1.0f) << "the fling survives the jump";
    const int first = shown().front();
    // At about 3390 the first line shown is 33, and 33 % 20 is item 13: the remainder takes any
    // copy back to its item.
    EXPECT_EQ(first, static_cast<int>(table->scrollPosition() / 100.0f) % 20);
  }
}

TEST_F(TableViewTest, InsertingBeforeTheVisibleItemsRenumbersAtOnceAndRebuildsOnTheNextFrame) {
  make({100, 100});
  addItems(20);
  tw.frames(2);
  table->setScrollPosition(500);
  tw.frames(1);
  // Line 4 ends right at the window's start and still counts as shown.
  EXPECT_EQ(shown(), (std::vector<int>{4, 5, 6, 7, 8, 9}));
  inits.clear();
  table->AddDataAt(0, engine::Value("new"), false);
  EXPECT_EQ(shown(), (std::vector<int>{5, 6, 7, 8, 9, 10})) << "same cells, new numbers";
  // The renumbered cell still shows what it did before, so item 6 is the old item 5.
  EXPECT_EQ(table->GetData(cellOf(6)), engine::Value(5));
  EXPECT_TRUE(inits.empty());
  tw.frames(1);
  // The scroll position stays at 500, so after the rebuild the same indexes are in view, each now
  // holding the item that was one place earlier.
  EXPECT_EQ(shown(), (std::vector<int>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(inits.size(), 6u);
  EXPECT_EQ(table->GetData(cellOf(5)), engine::Value(4));
}

TEST_F(TableViewTest, RefreshReinitialisesTheShownCellsOnlyWhenTheLayoutIsClean) {
  make({100, 100});
  addItems(3);
  tw.frames(2);
  inits.clear();
  table->Refresh();
  // No frame runs in between, so Refresh must call onCellInit itself when the layout is clean.
  EXPECT_EQ(inits.size(), 3u);
  inits.clear();
  table->AddData(engine::Value(3));
  table->Refresh();
  EXPECT_TRUE(inits.empty()) << "the layout is dirty";
  tw.frames(1);
  EXPECT_EQ(inits.size(), 4u) << "the rebuild initialises every shown cell anyway";
}

// This is why the other tests run two frames after making a view; later changes to a running view
// need just one.
TEST_F(TableViewTest, NothingIsLaidOutBeforeTheSecondFrame) {
  make({100, 100});
  addItems(3);
  tw.frames(1);
  EXPECT_TRUE(table->activeCells().empty());
  EXPECT_FALSE(cellTemplate->gameObject()->activeSelf()) << "the templates are put away on the first frame";
  tw.frames(1);
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));
}

TEST_F(TableViewTest, CellsMeasuredPerItemGetRowsOfTheirOwnHeight) {
  make({100, 100});
  // The mode is set on the template before items are added, so each item is measured by itself.
  // Measuring relies on onCellInit, which gives the cell its height from the item's value.
  cellTemplate->mode = UITableViewCell::Mode::CalcEvery;
  // Item i is 50 + 10 i high.
  table->onCellInit = table_view_test::handler([](std::span<const engine::Value> a) {
    auto* cell = table_view_test::objectOf<UITableViewCell>(a[1]);
    cell->gameObject()->GetComponent<engine::RectTransform>()->sizeDelta.y = 50.0f + 10.0f * static_cast<float>(a[2].asInt());
  });
  addItems(4);
  tw.frames(2);
  // Rows 0 and 1 are 50 and 60 high, so row 2 starts at 110 and is 70 high. Its cell's middle is
  // therefore at 110 + 35 = 145.
  EXPECT_EQ(table->lineRect(2).offset, 110.0f);
  EXPECT_EQ(table->lineRect(2).size, 70.0f);
  EXPECT_EQ(placeOf(cellOf(2)), glm::vec2(50, -145));
  // The rect is measured from the cell's pivot: item 3 is 100 x 80, so its top left corner is 50
  // to the left and 40 above.
  EXPECT_EQ(table->datas()[3].rect, (engine::Rect{-50, 40, 100, 80}));
}

TEST_F(TableViewTest, RemovingAndClearingRecycleCellsAndRenumberTheSelection) {
  make({100, 100}, [](UITableView& t) { t.m_MaxSelection = 0; });
  addItems(50);
  tw.frames(2);
  table->SetSelectAt(1, true);
  table->SetSelectAt(3, true);
  // The pointer is taken before the removal, because afterwards no item index leads to this cell.
  ui::UITableViewCell* second = cellOf(1);
  table->RemoveDataAt(1);
  // Item 1 leaves the selection with its data, and the selected item 3 moves down to 2.
  EXPECT_EQ(table->selectedIndices(), (std::vector<int>{2}));
  EXPECT_FALSE(second->active) << "the cell that showed it is recycled at once";
  EXPECT_EQ(cellOf(2)->getIndex(), 3) << "the others renumber";
  table->RemoveData(engine::Value(0));
  EXPECT_EQ(table->GetDataAt(0), engine::Value(2));

  table->setScrollPosition(1000);
  tw.frames(1);
  // The argument says whether the scroll position is kept. It holds at 1000 even while the list is
  // empty and applies again once there are items.
  table->Clear(true);
  EXPECT_TRUE(table->activeCells().empty());
  EXPECT_EQ(table->selectedCount(), 0);
  addItems(50);
  tw.frames(1);
  EXPECT_EQ(table->scrollPosition(), 1000.0f) << "the position was kept";
  EXPECT_EQ(shown().front(), 9);
  // Unlike Clear, this leaves the cells in place for now, though the position returns to 0 at
  // once.
  table->ClearDelay(false);
  EXPECT_FALSE(table->activeCells().empty()) << "the cells stay until the next rebuild";
  EXPECT_EQ(table->scrollPosition(), 0.0f);
  tw.frames(1);
  EXPECT_TRUE(table->activeCells().empty());
}

TEST_F(TableViewTest, ItemQueriesAnswerNothingOutsideTheList) {
  make({100, 100});
  table->AddData(engine::Value("a"));
  // The third argument sets the item's ani flag, which is checked once the item has been shown.
  table->AddData(engine::Value("b"), "cell", true);
  EXPECT_EQ(table->dataCount(), 2);
  EXPECT_TRUE(table->GetDataAt(2).isNil());
  EXPECT_TRUE(table->GetDataAt(-1).isNil());
  EXPECT_FALSE(table->GetIdentifierAt(5).has_value());
  EXPECT_EQ(table->GetIdentifierAt(1), "cell");
  EXPECT_EQ(table->GetDataIndex(engine::Value("b")), 1);
  EXPECT_EQ(table->GetDataIndex(engine::Value("z")), -1);
  // The cast selects the overload that takes a cell; a null cell belongs to no item.
  EXPECT_EQ(table->GetDataIndex(static_cast<const UITableViewCell*>(nullptr)), -1);
  table->SetData(engine::Value("b"), engine::Value("c"));
  EXPECT_EQ(table->GetDataAt(1), engine::Value("c"));
  table->AddDataAt(7, engine::Value("x"), false);  // past the end: ignored
  table->SetDataAt(-1, engine::Value("x"));
  table->RemoveDataAt(9);
  EXPECT_EQ(table->dataCount(), 2);
  table->setMaxPerLine(-2);
  // At least one cell per line is kept, so item indexes can always be divided into lines.
  EXPECT_EQ(table->maxPerLine(), 1);
  tw.frames(2);
  EXPECT_FALSE(table->datas()[1].ani) << "cleared when the item was first shown";
  EXPECT_EQ(table->GetCell(engine::Value("c")), cellOf(1));
}

TEST_F(TableViewTest, AScriptThatClearsTheListFromOnCellInitEndsTheLayoutCleanly) {
  make({100, 100});
  int calls = 0;
  table->onCellInit = table_view_test::handler([&](std::span<const engine::Value>) {
    // The list is emptied while the layout is still going through it, so the layout must not go on
    // with items that are gone. Five cells fit the view, yet the count stays at two.
    if (++calls == 2) table->Clear(false);
  });
  addItems(10);
  tw.frames(2);
  EXPECT_EQ(table->dataCount(), 0);
  tw.frames(2);
  EXPECT_TRUE(table->activeCells().empty());
  EXPECT_EQ(calls, 2);
}

TEST_F(TableViewTest, AResizedViewIsLaidOutAgainAtTheSamePlace) {
  make({100, 100});
  addItems(50);
  tw.frames(2);
  table->setScrollPosition(800);
  tw.frames(1);
  // The size is changed on the transform without telling the table, which has to notice it on the
  // next frame.
  tableObject->GetComponent<engine::RectTransform>()->sizeDelta.y = 300;
  tw.frames(1);
  EXPECT_EQ(table->scrollPosition(), 800.0f);
  EXPECT_EQ(shown(), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(table->maxScrollPosition(), 5000.0f - 300.0f);
}

}  // namespace
