// The input and sound managers as scripts see them, through the real script host.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/input/touch_input.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/data_manager.h"
#include "input_sound/input_sound_types.h"
#include "tests/frame/script_host_fixture.h"

namespace {

// The world these tests share: a 1080 by 1920 screen, a main camera at z = -10 and the managers
// that scripts reach through LuaHelper. Touch state and the store outlive a test, so both are
// cleared on the way in and on the way out.
struct ScriptBridgeTest : script_host_test::ScriptHostTest {
  ScriptBridgeTest() {
    input_sound::registerInputSoundTypes();
    engine::TouchInput::reset();
    engine::ui::setScreenSize({1080, 1920});
    frame::DataManager::closeStore();
    auto* cam = engine::GameObject::create("Main Camera");
    cam->setTag("MainCamera");
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<engine::Camera>();
    lua();
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager<frame::DataManager>(frame::ManagerName::Data);
    f.AddManager(frame::ManagerName::Sound, "SoundManager");
    f.AddManager(frame::ManagerName::Input, "InputManager");
    tw.frames(1);
  }
  ~ScriptBridgeTest() override {
    engine::TouchInput::reset();
    frame::DataManager::closeStore();
  }
  // Down and up fall at one point with no frame between them; the frames that follow let the
  // gesture be recognised and its handlers run.
  void tap(glm::vec2 at) {
    engine::TouchInput::down(0, at);
    engine::TouchInput::up(0, at);
    tw.frames(2);
  }
};

// The tap at (540, 960) is the middle of the screen, where the camera sees the bell. The bell's
// handler runs first, then those without an object in the order they were added, until one raises
// and "never" is skipped. TouchUp is a dispatch of its own, so "up" is still heard.
TEST_F(ScriptBridgeTest, ScriptHandlersGetTheGestureAndAnErrorEndsOnlyThatDispatch) {
  run(R"(
    local input = LuaHelper.GetInputManager()
    heard = {}
    local bell = GameObject.New("Bell")
    bell:AddComponent("BoxCollider2D")
    input:AddEvent("TouchSimpleTap", bell, function(g) heard[#heard + 1] = "bell:" .. g.pickedObject.name end)
    input:AddEvent("TouchSimpleTap", nil, function(g) heard[#heard + 1] = "one:" .. g.fingerIndex .. ":" .. math.floor(g.position.x) end)
    input:AddEvent("TouchSimpleTap", nil, function(g) error("a handler that fails") end)
    input:AddEvent("TouchSimpleTap", nil, function(g) heard[#heard + 1] = "never" end)
    input:AddEvent("TouchUp", nil, function(g) heard[#heard + 1] = "up" end)
  )");
  {
    engine::log::Capture log;  // the script error is reported, not fatal
    tap({540, 960});
    EXPECT_FALSE(log.lines().empty());
  }
  EXPECT_EQ(eval("table.concat(heard, ' ')").asString(), "bell:Bell one:0:540 up");
  EXPECT_NE(errorOf("LuaHelper.GetInputManager():RemoveEvent('TouchSimpleTap', nil)").find("RemoveEvent"), std::string::npos);
}

TEST_F(ScriptBridgeTest, ScriptsReadTheSwitchesFromTheStore) {
  EXPECT_TRUE(eval("LuaHelper.GetSoundManager():CanPlayBackSound()").asBool());
  // The store is written between two questions to the same manager, so an answer kept from
  // start-up would fail here. The effect switch has its own key and stays on.
  run(R"(LuaHelper.GetDataManager():SetInt("Brightvale_BackSound", 0))");
  EXPECT_FALSE(eval("LuaHelper.GetSoundManager():CanPlayBackSound()").asBool());
  EXPECT_TRUE(eval("LuaHelper.GetSoundManager():CanPlaySoundEffect()").asBool());
  // A missing clip is nothing to the script, and playing nothing is no error.
  run(R"(
    local sound = LuaHelper.GetSoundManager()
    missing = sound:LoadAudioClip("Sound/none")
    sound:Play(missing, Vector3.New(0, 0, 0), 1)
  )");
  EXPECT_TRUE(eval("missing == nil").asBool());
}

}  // namespace
