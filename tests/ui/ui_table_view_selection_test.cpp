// The table view's selection, cell states and touch notifications, with real touches on the cells.
// Frames are 1/32 s so that timer due times fall on frames.
#include <sstream>

#include "engine/ui/toggle.h"
#include "engine/ui/ui.h"
#include "tests/ui/table_view_fixture.h"

namespace {

using table_view_test::handler;
using table_view_test::objectOf;
using ui::UITableView;
using ui::UITableViewCell;
using State = UITableViewCell::State;

constexpr double kStep = 1.0 / 32.0;

// Tests call build(), act with taps or setter calls, and compare what takeLog() returns. An entry
// such as "state:1:2" gives the item and then the cell's state number: 0 normal, 1 dimmed, 2
// selected. Items carry their own index as their value, so one number names both.
struct TableViewSelectionTest : table_view_test::TableViewTest {
  std::vector<std::string> log;
  std::vector<double> pressTimes, delayTimes, longTimes;
  std::vector<engine::Value> longData;

  TableViewSelectionTest() : TableViewTest(kStep) {}

  static std::string str(const engine::Value& v) { return v.isNil() ? "nil" : std::to_string(v.asInt()); }

  // A view of `items` items whose notifications are written to `log`; the cell template has a display
  // object per state.
  void build(int items, int maxSelection, bool cancelable) {
    make({100, 100}, [&](UITableView& t) {
      t.m_MaxSelection = maxSelection;
      t.m_Cancelable = cancelable;
    });
    // The display objects go on the template before any item is added, so each cell copied from it
    // has its own set for display() to look up.
    engine::GameObject* t = cellTemplate->gameObject();
    cellTemplate->m_NormalState = engine::GameObject::create("Normal", t);
    cellTemplate->m_DimmedState = engine::GameObject::create("Dimmed", t);
    cellTemplate->m_SelectedState = engine::GameObject::create("Selected", t);
    cellTemplate->m_DisabledState = engine::GameObject::create("Disabled", t);
    // The state is read from the cell while the notification runs, so the log shows what a handler
    // would see at that moment and not the state after the whole tap.
    table->onCellStateChanged = handler([this](std::span<const engine::Value> a) {
      auto* cell = objectOf<UITableViewCell>(a[1]);
      log.push_back("state:" + str(a[2]) + ":" + std::to_string(static_cast<int>(cell->m_State)));
    });
    table->onCellClick = handler([this](std::span<const engine::Value> a) { log.push_back("click:" + str(a[3])); });
    table->onSelected = handler([this](std::span<const engine::Value> a) { log.push_back("selected:" + str(a[1])); });
    table->onDeselected = handler([this](std::span<const engine::Value> a) { log.push_back("deselected:" + str(a[1])); });
    table->onSelectionChanged = handler([this](std::span<const engine::Value>) { log.push_back("changed"); });
    addItems(items);
    // The second frame is the first that lays out cells. The log is emptied after it, so
    // notifications from the setup do not count towards a test's first tap.
    tw.frames(2);
    log.clear();
  }
  // The screen point in the middle of the cell of item `i` (a list of one column, not scrolled).
  static glm::vec2 cellPoint(int i) { return {390.0f, 1160.0f - 100.0f * static_cast<float>(i)}; }
  // Reading also empties the log, so each call returns just what was logged since the last one,
  // and an empty string if nothing was.
  std::string takeLog() {
    std::ostringstream out;
    for (std::size_t i = 0; i < log.size(); ++i) out << (i ? " " : "") << log[i];
    log.clear();
    return out.str();
  }
  // Which display object a cell shows.
  static std::string display(const UITableViewCell* cell) {
    // The names of all active display objects are joined, so a cell that wrongly showed two would
    // give "NormalDimmed" and fail the comparison. The cell must come from a template set up by
    // build(), since the Find result is used without a null check.
    std::string out;
    for (const char* name : {"Normal", "Dimmed", "Selected", "Disabled"})
      if (cell->transform()->Find(name)->gameObject()->activeSelf()) out += name;
    return out;
  }
};

TEST_F(TableViewSelectionTest, TapsSelectAndDeselectAsTheSelectionRulesSay) {
  struct Case {
    const char* name;
    int maxSelection;
    bool cancelable;
    std::vector<int> taps;
    std::vector<int> selected;
    const char* lastTapLog;
  };
  // Only cells whose state changes are logged. In the case that taps 1 and then 2, item 0 was
  // already dimmed by the first tap, so it has no entry: item 1 goes from selected to dimmed, then
  // item 2 from dimmed to selected.
  const Case cases[] = {
      {"first tap on a single selection dims the others", 1, false, {1},
       {1}, "click:1 state:1:2 selected:1 state:0:1 state:2:1 changed"},
      {"single, not cancelable: a second tap changes nothing", 1, false, {1, 1}, {1}, "click:1"},
      {"single, cancelable: a second tap deselects", 1, true, {1, 1},
       {}, "click:1 state:1:0 deselected:1 state:0:0 state:2:0 changed"},
      {"single: the old item goes before the new one comes", 1, false, {1, 2},
       {2}, "click:2 state:1:1 deselected:1 state:2:2 selected:2 changed"},
      {"limited: a tap on a full selection is ignored", 2, false, {0, 2, 1}, {0, 2}, "click:1"},
      {"limited: filling it dims the rest", 2, false, {0, 2}, {0, 2}, "click:2 state:2:2 selected:2 state:1:1 changed"},
      {"unlimited: taps toggle", 0, false, {0, 1, 0}, {1}, "click:0 state:0:0 deselected:0 changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(3, c.maxSelection, c.cancelable);
    for (int i : c.taps) {
      // Emptying the log before each tap leaves only the last tap's notifications for the
      // comparison after the loop.
      takeLog();
      tap(cellPoint(i));
    }
    EXPECT_EQ(table->selectedIndices(), c.selected);
    EXPECT_EQ(takeLog(), c.lastTapLog);
    // The view goes at once, so the next case's taps land on its own cells and not on an old view
    // in the same place.
    engine::DestroyImmediate(tableObject);
  }
}

TEST_F(TableViewSelectionTest, SetSelectAtDeselectsEvenWhereATapCannot) {
  build(3, 1, false);
  table->SetSelectAt(2, true);
  EXPECT_EQ(table->selectedIndex(), 2);
  EXPECT_EQ(table->selectedItem(), engine::Value(2));
  takeLog();
  // The third argument silences selected, deselected and changed, but not the state notifications.
  // The item itself comes first, then the two that were dimmed because the single selection was
  // full.
  table->SetSelectAt(2, false, false);
  EXPECT_EQ(table->selectedCount(), 0);
  EXPECT_EQ(takeLog(), "state:2:0 state:0:0 state:1:0") << "states change, events stay quiet";
  // SetSelect looks the item up by value, where SetSelectAt takes an index.
  table->SetSelect(engine::Value(1), true);
  EXPECT_EQ(table->selectedItems(), (engine::ValueList{engine::Value(1)}));
}

TEST_F(TableViewSelectionTest, AFullLimitedSelectionDimsTheRestUntilOneIsDeselected) {
  build(5, 3, false);
  for (int i : {0, 1, 2}) tap(cellPoint(i));
  // The selection already holds its three items, so this fourth tap must leave it alone.
  tap(cellPoint(3));
  EXPECT_EQ(table->selectedIndices(), (std::vector<int>{0, 1, 2}));
  for (int i : {3, 4}) {
    EXPECT_TRUE(table->IsDimmed(i));
    EXPECT_EQ(display(cellOf(i)), "Dimmed");
  }
  EXPECT_FALSE(table->IsDimmed(0));
  EXPECT_EQ(display(cellOf(0)), "Selected");
  // One free place is enough to end the dimming: items 3 and 4 return to normal together with the
  // deselected item.
  table->SetSelectAt(1, false);
  for (int i : {1, 3, 4}) {
    EXPECT_FALSE(table->IsDimmed(i));
    EXPECT_EQ(display(cellOf(i)), "Normal");
  }
}

TEST_F(TableViewSelectionTest, DisabledItemsCannotBeSelectedAndSelectedOnesCannotBeDisabled) {
  build(3, 1, false);
  table->SetDisableAt(1, true);
  EXPECT_TRUE(table->IsDisabled(1));
  EXPECT_EQ(display(cellOf(1)), "Disabled");
  // Both ways in are tried, a finger and a call, and neither may select a disabled item.
  tap(cellPoint(1));
  table->SetSelectAt(1, true);
  EXPECT_EQ(table->selectedCount(), 0);
  table->SetSelectAt(0, true);
  // Item 0 is selected now, so the request to disable it must be refused and its selection kept.
  table->SetDisable(engine::Value(0), true);
  EXPECT_TRUE(table->IsSelected(0));
  EXPECT_FALSE(table->IsDisabled(0));
  EXPECT_EQ(display(cellOf(1)), "Disabled") << "a disabled item does not dim";
  // Once enabled, item 1 follows the selection rules again, and with item 0 filling the single
  // selection it dims at once.
  table->SetDisableAt(1, false);
  EXPECT_EQ(display(cellOf(1)), "Dimmed");
}

TEST_F(TableViewSelectionTest, AHeldPressRepeatsTheLongPressUntilReleased) {
  build(3, 1, false);
  // Unscaled time keeps running when timeScale is 0, so the times can be compared after the game
  // clock is frozen.
  const auto now = [this] { return tw->time().unscaledTime; };
  table->onCellPress = handler([&](std::span<const engine::Value>) { pressTimes.push_back(now()); });
  table->onCellDelayPress = handler([&](std::span<const engine::Value>) { delayTimes.push_back(now()); });
  table->onCellLongPress = handler([&](std::span<const engine::Value> a) {
    longTimes.push_back(now());
    longData.push_back(a[3]);
  });
  engine::TouchInput::down(0, cellPoint(1));
  tw.frames(1);
  ASSERT_EQ(pressTimes.size(), 1u);
  const double t0 = pressTimes[0];
  // Held for one second on a frozen game clock: the timers run on real time.
  tw->time().timeScale = 0;
  tw.frames(32);
  engine::TouchInput::up(0, cellPoint(1));
  // The release comes one second after the press, before the repeat due at 1.1 s. This further
  // second shows that no repeat follows it.
  tw.frames(32);
  ASSERT_EQ(delayTimes.size(), 1u);
  EXPECT_DOUBLE_EQ(delayTimes[0] - t0, 0.5);
  ASSERT_EQ(longTimes.size(), 3u);
  const double due[] = {0.5, 0.7, 0.9};
  // A timer fires on the first frame at or after its due time: 0.7 s is 22.4 frames, so it fires
  // on frame 23, at 0.71875. Repeats must be counted from due times, not from the frames they
  // fired on; 0.71875 + 0.2 would slip to 0.9375, past the 0.93125 allowed for the third.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(longTimes[i] - t0, due[i] - 1e-9) << i;
    EXPECT_LT(longTimes[i] - t0, due[i] + kStep) << i;
    EXPECT_EQ(longData[i], engine::Value(1));
  }
  EXPECT_FALSE(table->longPressPending());
}

TEST_F(TableViewSelectionTest, ARebuildCancelsAPendingPress) {
  build(3, 1, false);
  int longPresses = 0;
  table->onCellLongPress = handler([&](std::span<const engine::Value>) { ++longPresses; });
  engine::TouchInput::down(0, cellPoint(1));
  tw.frames(1);
  EXPECT_TRUE(table->longPressPending());
  // New data for the held item makes the list rebuild on the next frame, which must drop the
  // press. The 32 frames that follow last a second, twice the long press delay.
  table->SetDataAt(1, engine::Value(100));
  tw.frames(32);
  EXPECT_FALSE(table->longPressPending());
  EXPECT_EQ(longPresses, 0);
  engine::TouchInput::up(0, cellPoint(1));
  tw.frames(1);
}

TEST_F(TableViewSelectionTest, ClearingTheLongPressHandlerEndsTheRepeats) {
  build(3, 1, false);
  int repeats = 0;
  table->onCellLongPress = handler([&](std::span<const engine::Value>) {
    // The handler removes itself while it is running, so the table must cope with its handler
    // changing during the call. Nothing is done after the assignment, which may release the
    // running handler.
    if (++repeats == 2) table->onCellLongPress = nullptr;
  });
  engine::TouchInput::down(0, cellPoint(0));
  // Two seconds would leave room for several more repeats after those at 0.5 and 0.7 s.
  tw.frames(64);
  EXPECT_EQ(repeats, 2);
  EXPECT_FALSE(table->longPressPending());
  engine::TouchInput::up(0, cellPoint(0));
  tw.frames(1);
}

TEST_F(TableViewSelectionTest, ADragThatBeginsOnACellEndsItsPressAndClicksNothing) {
  build(30, 1, false);
  int longPresses = 0;
  table->onCellLongPress = handler([&](std::span<const engine::Value>) { ++longPresses; });
  // Thirty items make the list longer than the view, so it can scroll. The finger moves 60 pixels,
  // well beyond the 20 at which a drag begins.
  swipe(cellPoint(2), cellPoint(2) + glm::vec2(0, 60), 3);
  tw.frames(32);
  EXPECT_EQ(longPresses, 0);
  EXPECT_EQ(table->selectedCount(), 0);
  EXPECT_EQ(takeLog(), "");
  EXPECT_GT(table->scrollPosition(), 0.0f) << "the list moved instead";
}

TEST_F(TableViewSelectionTest, APressedLookImageReportsItsTwinUnderVistiRoot) {
  // No items yet: the template must be complete before cells are copied from it. The click handler
  // that build() installs is replaced below.
  build(0, 1, false);
  // A button inside the cell shows "ImageDown" over it; the cell's "vistiRoot" holds the twin that
  // scripts animate.
  engine::GameObject* button = box("Button", cellTemplate->gameObject(), {80, 80}, {0.5f, 0.5f}, false);
  button->AddComponent<engine::Button>();
  engine::GameObject* visti = engine::GameObject::create("vistiRoot", button);
  box("ImageDown", visti, {80, 80}, {0.5f, 0.5f}, false);
  box("ImageDown", button, {80, 80});
  std::vector<engine::GameObject*> targets;
  table->onCellClick = handler([&](std::span<const engine::Value> a) { targets.push_back(objectOf<engine::GameObject>(a[2])); });
  addItems(2);
  tw.frames(1);
  tap(cellPoint(1));
  // The button reaches 40 pixels from the cell's middle and the cell 50, so an offset of 45 hits
  // the cell alone.
  tap(cellPoint(0) + glm::vec2(45, 0));  // on the cell, beside the button
  ASSERT_EQ(targets.size(), 2u);
  ASSERT_NE(targets[0], nullptr);
  EXPECT_EQ(targets[0]->name(), "ImageDown");
  // Both images have the same name, so only the parent tells the twin from the one that was
  // touched.
  EXPECT_EQ(targets[0]->transform()->parent()->gameObject()->name(), "vistiRoot");
  EXPECT_TRUE(targets[0]->transform()->IsChildOf(cellOf(1)->transform())) << "inside the tapped cell's copy";
  EXPECT_EQ(targets[1], cellOf(0)->gameObject());
  EXPECT_EQ(table->selectedIndex(), 0) << "both taps selected their cell";
}

TEST_F(TableViewSelectionTest, AToggleInsideACellFlipsAndTheTableHearsTheClick) {
  build(0, 1, false);
  // The toggle covers the middle of the cell, where cellPoint() aims, so it gets the touch first.
  // The tap must still reach the table, with the toggle's object as the target.
  box("Tick", cellTemplate->gameObject(), {80, 80})->AddComponent<engine::Toggle>();
  std::vector<std::string> targets;
  table->onCellClick = handler([&](std::span<const engine::Value> a) { targets.push_back(objectOf<engine::GameObject>(a[2])->name()); });
  addItems(2);
  tw.frames(1);
  tap(cellPoint(1));
  EXPECT_EQ(targets, std::vector<std::string>{"Tick"});
  EXPECT_TRUE(cellOf(1)->transform()->Find("Tick")->gameObject()->GetComponent<engine::Toggle>()->isOn());
  EXPECT_EQ(table->selectedIndex(), 1);
}

}  // namespace
