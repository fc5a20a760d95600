// Trigger entries configured in content: a script function per event, and what content is refused.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/content_error.h"
#include "engine/content/scene_loader.h"
#include "tests/ui/ui_fixture.h"

namespace {

// Scene text with an EventTrigger is loaded through the scene loader, then either tapped, to see
// its script functions run, or expected to be refused. `load` builds the same small scene around
// whatever trigger JSON a test passes in, and the results are read back from a script table or
// from the error's text.
struct EventTriggerTest : ui_test::UiTest {
  // `host` has to outlive the scene load that each test makes.
  EventTriggerTest() { engine::DontDestroyOnLoad(host); }
  void load(const std::string& triggers) {
    engine::SceneLoader(content.path())
        .loadSceneFromText("s", R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}],
            "children": [{"name": "Buy", "components": [{"type": "RectTransform"}, {"type": "Image"},
              {"type": "EventTrigger", "fields": {"triggers": )" + triggers + "}}]}]}]}",
                           "s.json");
  }
};

TEST_F(EventTriggerTest, EntriesCallTheirScriptFunctionWithTheObjectAndTheRecord) {
  run(R"(
    heard = {}
    Shop = {
      OnBuy = function(go, ev) heard[#heard + 1] = "buy:" .. go.name .. ":" .. ev.pointerId end,
      OnPress = function(go, ev) heard[#heard + 1] = "press:" .. math.floor(ev.pressPosition.y) end,
    }
  )");
  load(R"([{"eventID": "PointerClick", "module": "Shop", "function": "OnBuy"},
           {"eventID": "PointerDown", "module": "Shop", "function": "OnPress"}])");
  tap({540, 960});
  // The down entry runs before the click entry, whatever their order in the content. 960 is the y
  // of the press and 0 the id of the finger.
  EXPECT_EQ(eval("table.concat(heard, ' ')").asString(), "press:960 buy:Buy:0");
}

TEST_F(EventTriggerTest, MalformedEntriesAreRefusedWithTheFile) {
  // In order: an unknown event name, no function, no module, an extra key, a number as the event
  // id, a string in place of an entry, and a single object in place of the list.
  const char* bad[] = {
      R"([{"eventID": "PointerHover", "module": "Shop", "function": "OnBuy"}])",
      R"([{"eventID": "PointerClick", "module": "Shop"}])",
      R"([{"eventID": "PointerClick", "function": "OnBuy"}])",
      R"([{"eventID": "PointerClick", "module": "Shop", "function": "OnBuy", "target": "Shop"}])",
      R"([{"eventID": 4, "module": "Shop", "function": "OnBuy"}])",
      R"(["PointerClick"])",
      R"({"eventID": "PointerClick", "function": "OnBuy"})",
  };
  for (const char* triggers : bad) {
    try {
      // No `Shop` table exists in this test, so the refusal has to come from loading the content,
      // not from calling the function.
      load(triggers);
      ADD_FAILURE() << "accepted: " << triggers;
    } catch (const engine::ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("s.json"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
