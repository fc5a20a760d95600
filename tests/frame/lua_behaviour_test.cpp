// A panel's script component: its hooks reach the script table named like its object, and the
// click functions it files per button are called, replaced and released as scripts expect.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/game_object.h"
#include "engine/ui/ui.h"
#include "frame/lua_behaviour.h"
#include "tests/frame/script_host_fixture.h"

using engine::Value;
using script_host_test::ScriptHostTest;

namespace {

// Defines the script table before any panel exists, because Awake is looked up and called while
// the component is being added. The hooks close over the local note function, so they share the
// one global calls list, and its order is the order in which hooks reached the script.
struct LuaBehaviourTest : ScriptHostTest {
  LuaBehaviourTest() {
    run(R"(calls = {}
           local function note(s) calls[#calls + 1] = s end
           ShopPanel = {}
           function ShopPanel.Awake(go) note("Awake:" .. go.name) end
           function ShopPanel.Start() note("Start") end
           function ShopPanel.OnClick(go) note("OnClick:" .. (go and go.name or "none")) end
           function ShopPanel.OnDestroy() note("OnDestroy") end)");
  }
  // Joins the notes with commas, so one string comparison checks both which hooks ran and in what
  // order.
  std::string calls() { return eval("table.concat(calls, ',')").asString(); }
};

}  // namespace

TEST_F(LuaBehaviourTest, ItsHooksCallTheTableNamedLikeItsObject) {
  auto* panel = engine::GameObject::create("ShopPanel");
  auto* behaviour = panel->AddComponent<frame::LuaBehaviour>();
  // Awake has already run when AddComponent returns, while Start waits for the next frame.
  EXPECT_EQ(calls(), "Awake:ShopPanel");
  tw.frames(1);
  EXPECT_EQ(calls(), "Awake:ShopPanel,Start");
  behaviour->OnClick();
  // OnClick() hands the script no object, which the table notes as "none". OnClickEvent passes its
  // argument on, so the name arrives.
  behaviour->OnClickEvent(panel);
  EXPECT_EQ(calls(), "Awake:ShopPanel,Start,OnClick:none,OnClick:ShopPanel");
  // Destroying the component, not the panel, is enough to reach OnDestroy, and the note is read
  // after the next frame.
  engine::Destroy(behaviour);
  tw.frames(1);
  EXPECT_EQ(calls(), "Awake:ShopPanel,Start,OnClick:none,OnClick:ShopPanel,OnDestroy");
}

TEST_F(LuaBehaviourTest, ATableWithoutTheHooksIsLoggedAndNothingBreaks) {
  auto* panel = engine::GameObject::create("BarePanel");
  // The capture must start before AddComponent, since the missing Awake is logged during that
  // call.
  engine::log::Capture log;
  auto* behaviour = panel->AddComponent<frame::LuaBehaviour>();
  tw.frames(1);
  engine::Destroy(behaviour);
  tw.frames(1);
  EXPECT_TRUE(log.contains("script function not found: BarePanel.Awake"));
  EXPECT_TRUE(log.contains("script function not found: BarePanel.OnDestroy"));
}

TEST_F(LuaBehaviourTest, ClickFunctionsAreFiledPerButtonNameAndReleased) {
  auto* panel = engine::GameObject::create("ShopPanel");
  auto* buy = engine::GameObject::create("Buy", panel);
  auto* behaviour = panel->AddComponent<frame::LuaBehaviour>();
  run(R"(lb = GameObject.Find("ShopPanel"):GetComponent(LuaBehaviour)
         buy = GameObject.Find("ShopPanel/Buy")
         clicks = {}
         lb:AddClick(buy, function(go) clicks[#clicks + 1] = "first:" .. go.name end))");
  // The test gives Buy no Button of its own, so finding one here shows that AddClick supplied it.
  auto* button = buy->GetComponent<engine::Button>();
  ASSERT_NE(button, nullptr);
  button->Press();
  EXPECT_EQ(eval("table.concat(clicks, ',')"), Value("first:Buy"));

  // A second function for the same button replaces the first.
  run(R"(lb:AddClick(buy, function(go) clicks[#clicks + 1] = "second" end))");
  button->Press();
  EXPECT_EQ(eval("table.concat(clicks, ',')"), Value("first:Buy,second"));
  // Both counts stay at 1: the replaced function left the button's listeners as well as the
  // component's own list.
  EXPECT_EQ(button->onClick().listenerCount(), 1u);
  EXPECT_EQ(behaviour->buttonCount(), 1u);

  // Missing objects or functions are ignored.
  run("lb:AddClick(nil, print) lb:AddClick(buy, nil) lb:RemoveClick(nil)");
  // AddClick with a nil function neither files a new entry nor drops the one already there, so
  // "second" is still filed.
  EXPECT_EQ(behaviour->buttonCount(), 1u);

  run("lb:RemoveClick(buy)");
  button->Press();
  // Still the two entries "first:Buy" and "second": the press after RemoveClick added nothing.
  EXPECT_EQ(eval("#clicks"), Value(2));
  EXPECT_EQ(behaviour->buttonCount(), 0u);

  // Adding and clearing in one chunk means no press falls in between, so an entry "third" could
  // only come from a listener that ClearClick left behind.
  run(R"(lb:AddClick(buy, function() clicks[#clicks + 1] = "third" end) lb:ClearClick())");
  button->Press();
  EXPECT_EQ(eval("#clicks"), Value(2));

  // Destroying the component releases what is still filed before its OnDestroy.
  run(R"(lb:AddClick(buy, function() clicks[#clicks + 1] = "late" end))");
  // Only the component goes. The button sits on the child object and can still be pressed, which
  // would call "late" if its listener had stayed.
  engine::Destroy(behaviour);
  tw.frames(1);
  button->Press();
  EXPECT_EQ(eval("#clicks"), Value(2));
  EXPECT_EQ(button->onClick().listenerCount(), 0u);
}

TEST_F(LuaBehaviourTest, AFailingClickFunctionIsLoggedAndOtherListenersStillRun) {
  auto* panel = engine::GameObject::create("ShopPanel");
  auto* buy = engine::GameObject::create("Buy", panel);
  panel->AddComponent<frame::LuaBehaviour>();
  run(R"(GameObject.Find("ShopPanel"):GetComponent(LuaBehaviour):AddClick(GameObject.Find("ShopPanel/Buy"),
           function() error("click went wrong") end))");
  auto* button = buy->GetComponent<engine::Button>();
  int hostClicks = 0;
  // Added after the script's function, so it is called only if the script error does not end the
  // round of listeners.
  button->onClick().AddListener([&hostClicks] { ++hostClicks; });
  engine::log::Capture log;
  button->Press();
  EXPECT_TRUE(log.contains("click went wrong"));
  EXPECT_EQ(hostClicks, 1);
}

TEST_F(LuaBehaviourTest, ScriptsReachButtonsAndTheirListeners) {
  auto* panel = engine::GameObject::create("ShopPanel");
  auto* buy = engine::GameObject::create("Buy", panel);
  auto* button = buy->AddComponent<engine::Button>();
  // onPress is a global because the second chunk has to name the same function to remove it; a
  // local would end with this chunk. It is added twice on purpose, so one press counts 2.
  run(R"(local b = GameObject.Find("ShopPanel/Buy"):GetComponent(Button)
         pressed = 0
         onPress = function() pressed = pressed + 1 end
         b.onClick:AddListener(onPress)
         b.onClick:AddListener(onPress))");
  button->Press();
  EXPECT_EQ(eval("pressed"), Value(2));
  run(R"(local b = GameObject.Find("ShopPanel/Buy"):GetComponent(Button)
         b.onClick:RemoveListener(onPress)
         b.interactable = false
         pressedNow = b:Press())");
  // A single RemoveListener call took away both registrations of onPress.
  EXPECT_EQ(button->onClick().listenerCount(), 0u);
  EXPECT_FALSE(button->interactable);
  // Press reports false when the button is not interactable.
  EXPECT_EQ(eval("pressedNow"), Value(false));
}
