// The camera that widens itself to the design width, on screens of several shapes.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "tests/ui/ui_fixture.h"
#include "ui/auto_set_orthographic_size.h"

namespace {

struct AutoSetOrthographicSizeTest : ui_test::UiTest {
  int guides = 0;
  AutoSetOrthographicSizeTest() {
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    frame::LuaHelper::GetEventManager()->addListener(
        "StartGuidePanel", frame::ManyParamsAction(this, 1, [this](const engine::ValueList&) { ++guides; }));
  }
  // A camera of `size` that starts on the next frame.
  engine::Camera* camera(float size, bool switchScene = false) {
    auto* go = engine::GameObject::create("Main Camera");
    auto* cam = go->AddComponent<engine::Camera>();
    cam->orthographicSize = size;
    go->AddComponent<ui::AutoSetOrthographicSize>()->isSwitchScene = switchScene;
    return cam;
  }
};

TEST_F(AutoSetOrthographicSizeTest, NarrowScreensWidenToTheDesignWidthAndWideOnesStay) {
  struct Case {
    glm::vec2 screen;
    float size;
    float wantSize;
  };
  const Case cases[] = {
      {{1920, 1080}, 5, 4.7679f},                      // 16:9 is 17.78 wide: just too narrow
      {{1024, 768}, 5, 17.8f * 768 / (2.1f * 1024)},   // 4:3
      {{1080, 1920}, 5, 17.8f * 1920 / (2.1f * 1080)},  // portrait
      {{2340, 1080}, 5, 5},                          // 19.5:9 is 21.67 wide
      {{1780, 1000}, 5, 5},                          // exactly the design width
      {{1920, 1080}, 6, 6},                          // a larger view is wide enough already
  };
  for (const Case& c : cases) {
    engine::ui::setScreenSize(c.screen);
    engine::Camera* cam = camera(c.size);
    tw.frames(1);
    EXPECT_NEAR(cam->orthographicSize, c.wantSize, 1e-4) << c.screen.x << "x" << c.screen.y;
    // A widened view spans 2/2.1 of the design width; one left alone spans at least the design width.
    const float width = 2 * cam->orthographicSize * c.screen.x / c.screen.y;
    EXPECT_GE(width, 17.8f * 2 / 2.1f - 1e-3f) << c.screen.x << "x" << c.screen.y;
    engine::DestroyImmediate(cam->gameObject());
  }
  EXPECT_EQ(guides, static_cast<int>(std::size(cases)));
}

TEST_F(AutoSetOrthographicSizeTest, ItLogsWhatItDidAndASceneSwitchStartsNoGuide) {
  engine::ui::setScreenSize({1920, 1080});
  engine::log::Capture log;
  camera(5, true);
  tw.frames(1);
  EXPECT_TRUE(log.contains("screenHeight = 1080"));
  EXPECT_TRUE(log.contains("cameraWidth = 17.77"));
  EXPECT_TRUE(log.contains("new orthographicSize = 4.767"));
  EXPECT_EQ(guides, 0);

  // A screen without height cannot be measured: the camera is left alone.
  engine::ui::setScreenSize({1920, 0});
  engine::Camera* cam = camera(5);
  tw.frames(1);
  EXPECT_EQ(cam->orthographicSize, 5);
  EXPECT_EQ(guides, 1);
}

}  // namespace
