// A table view from content JSON, filled and read by a script, tapped by a finger.
#include <gtest/gtest.h>

#include "engine/content/scene_loader.h"
#include "engine/input/touch_input.h"
#include "engine/ui/ui.h"
#include "frame/scheduler.h"
#include "tests/frame/script_host_fixture.h"
#include "ui/table_view_types.h"

namespace {

// Registered before the script host, so its VM binds the table view classes.
struct TableViewTypes {
  TableViewTypes() { ui::registerTableViewTypes(); }
};

// Base classes are constructed in the order they are listed, so TableViewTypes has to stay ahead
// of ScriptHostTest; swapped, the script host would start before the table view classes are
// registered.
struct TableViewLuaTest : TableViewTypes, script_host_test::ScriptHostTest {
  // Touches, scheduled work and the screen size are set through static calls, so they would carry
  // over between tests; the first two are cleared again in the destructor. At 1080 x 1920 the
  // centred 400 x 500 view spans x 340 to 740 and y 710 to 1210, which the touch point in the test
  // depends on.
  TableViewLuaTest() {
    engine::TouchInput::reset();
    frame::Scheduler::RemoveAll();
    engine::ui::setScreenSize({1080, 1920});
  }
  ~TableViewLuaTest() override {
    engine::TouchInput::reset();
    frame::Scheduler::RemoveAll();
  }
};

// Two columns of 200 x 100 cells in a 400 x 500 view in the middle of the screen; each cell shows a
// tick while selected.
constexpr const char* kTemplate = R"({"name": "Canvas",
  "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
  "children": [{"name": "Table",
    "components": [
      {"type": "RectTransform", "fields": {"sizeDelta": [400, 500]}},
      {"type": "Image"},
      {"type": "UITableView", "fields": {"m_CellList": [{"ref": "Canvas/Table/Item"}], "m_MaxPerLine": 2,
                                         "m_Padding": [0, 0, 0, 0], "m_Spacing": [0, 0]}}],
    "children": [{"name": "Item",
      "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [200, 100]}},
        {"type": "Image"},
        {"type": "UITableViewCell", "fields": {"identifier": "item", "m_SelectedState": {"ref": "Canvas/Table/Item/Tick"}}}],
      "children": [{"name": "Tick", "active": false, "components": [{"type": "RectTransform"}]}]}]}]})";

TEST_F(TableViewLuaTest, ScriptsFillTheViewAndHearWhatTheFingerDoes) {
  engine::SceneLoader loader(content.path());
  ASSERT_NE(loader.instantiateFromText(kTemplate, "table.json"), nullptr);
  run(R"(
    tv = GameObject.Find("Canvas/Table"):GetComponent("UITableView")
    heard = {}
    tv.onCellInit = function(t, cell, data) heard[#heard + 1] = "init " .. data.name .. "@" .. cell:getIndex() end
    tv.onCellClick = function(t, cell, target, data) heard[#heard + 1] = "click " .. data.name end
    tv.onSelected = function(t, data) heard[#heard + 1] = "selected " .. data.name end
    tv.onSelectionChanged = function(t) heard[#heard + 1] = "changed " .. t.selectedIndex end
    for i = 1, 6 do tv:AddData({name = "n" .. i}) end
    tv:AddDataAt(0, {name = "first"}, "item", false)
  )");
  // Two frames are needed because the view lays out nothing before its second one. The item
  // inserted last at 0 pushes n1 to n6 up by one, so each n-number equals its index from here on.
  tw.frames(2);
  EXPECT_EQ(eval("table.concat(heard, ', ')").asString(),
            "init first@0, init n1@1, init n2@2, init n3@3, init n4@4, init n5@5, init n6@6");
  run("heard = {}");
  // Item 3 sits in the right column of the second row.
  engine::TouchInput::down(0, {640, 1060});
  // With y growing upwards, row 1 spans y 1010 to 1110 and its right cell x 540 to 740, so (640,
  // 1060) is the middle of item 3.
  tw.frames(1);
  engine::TouchInput::up(0, {640, 1060});
  tw.frames(1);
  EXPECT_EQ(eval("table.concat(heard, ', ')").asString(), "click n3, selected n3, changed 3");
  EXPECT_EQ(eval("tv.selectedItem.name").asString(), "n3");
  EXPECT_TRUE(eval("tv:IsSelected(3) and not tv:IsSelected(2)").asBool());
  // The enum value is read through the script as well, so this also checks that the nested State
  // table is bound.
  EXPECT_EQ(eval("tv:GetCellAt(3).m_State").asInt(), eval("UITableViewCell.State.Selected").asInt());
  EXPECT_EQ(eval("tv:GetDataIndex(tv:GetCellAt(3))").asInt(), 3);
  EXPECT_EQ(eval("tv:GetDataIndex({name = 'n5'})").asInt(), 5) << "items compare by value";
  EXPECT_EQ(eval("tv.dataCount").asInt(), 7);
  EXPECT_TRUE(eval("tv:GetIdentifierAt(99) == nil and tv:GetDataAt(-1) == nil").asBool());
  EXPECT_EQ(eval("tv:GetIdentifierAt(0)").asString(), "item");
  // A maxSelection of 0 lifts the limit, which lets items 1 and 5 be selected together. Lua lists
  // count from 1, so selectedItems[2] is the later of the two.
  run("tv:SetSelectAt(3, false) tv.maxSelection = 0 tv:SetSelectAt(1, true) tv:SetSelectAt(5, true, false)");
  EXPECT_EQ(eval("#tv.selectedIndices .. ':' .. tv.selectedItems[2].name").asString(), "2:n5");
  // Removing item 0 moves the selected items 1 and 5 down to 0 and 4.
  run("tv:RemoveDataAt(0)");
  EXPECT_EQ(eval("tv.selectedIndices[1] .. ',' .. tv.selectedIndices[2]").asString(), "0,4");
  run("for i = 1, 20 do tv:AddData({name = 'm' .. i}) end");
  tw.frames(1);
  run("tv.onValueChanged:AddListener(function(v) moved = v end) tv:JumpTo(25)");
  tw.frames(1);
  EXPECT_NEAR(eval("moved").asNumber(), 0.0, 1e-6) << "the last line is at the bottom";
  EXPECT_NEAR(eval("UIScroller.RubberDelta(100, 500)").asNumber(), 49.55, 0.01);
  EXPECT_EQ(eval("tv.m_Direction").asInt(), eval("UIScroller.Direction.Vertical").asInt());
  run("tv:Clear()");
  EXPECT_EQ(eval("tv.dataCount + tv.selectedCount").asInt(), 0);
}

}  // namespace
