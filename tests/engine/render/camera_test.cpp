/*
 * Places cameras and sprites in a test world with a 1920 x 1080 screen and checks coordinate
 * conversion, the choice of the main camera and which renderers a frame draws. Conversions are
 * asked of the camera directly. Visibility, draw times and OnWillRenderObject calls come out of a
 * frame, so those tests run tw.frames() before they look.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/media_types.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "tests/support/test_world.h"

using engine::Camera;

namespace {

struct Counter : engine::Component, engine::IRenderListener {
  int calls = 0;
  void OnWillRenderObject() override { ++calls; }
};

struct CameraTest : ::testing::Test {
  testing_support::TestWorld tw;
  CameraTest() {
    engine::registerMediaTypes();
    engine::ui::setScreenSize({1920, 1080});
  }
  // The screen size is shared state outside the test world, so it has to be put back for the tests
  // that follow.
  ~CameraTest() override { engine::ui::setScreenSize({1080, 1920}); }
  // orthographicSize is half the visible height: 5 shows 10 units, and 16:9 makes that about 17.8
  // wide. With main false the tag is left off and Camera::main() passes the camera over.
  Camera* camera(const char* name, glm::vec3 at, float size, bool main = true) {
    auto* go = engine::GameObject::create(name);
    if (main) go->setTag("MainCamera");
    go->transform()->setPosition(at);
    auto* c = go->AddComponent<Camera>();
    c->orthographicSize = size;
    return c;
  }
  engine::SpriteRenderer* sprite(const char* name, glm::vec3 at, glm::vec2 size = {1, 1}) {
    auto* go = engine::GameObject::create(name);
    go->transform()->setPosition(at);
    auto* r = go->AddComponent<engine::SpriteRenderer>();
    r->size = size;
    return r;
  }
};

TEST_F(CameraTest, ConvertsBetweenScreenViewportAndWorld) {
  Camera* cam = camera("Main Camera", {10, 20, -10}, 5);
  EXPECT_NEAR(cam->aspect(), 16.0 / 9.0, 1e-6);
  struct Row {
    glm::vec3 screen;
    glm::vec3 world;
  };
  // About 8.89. In the last row x 480 is a quarter of the width, half of halfW left of the centre,
  // and y 810 is three quarters up, 2.5 above 20. The z of a screen point is the distance from the
  // camera: 10 from -10 gives 0.
  const float halfW = 5 * 16.0f / 9.0f;
  const Row rows[] = {
      {{960, 540, 0}, {10, 20, -10}},
      {{0, 0, 0}, {10 - halfW, 15, -10}},
      {{1920, 1080, 10}, {10 + halfW, 25, 0}},
      {{480, 810, 0}, {10 - halfW / 2, 22.5f, -10}},
  };
  for (const Row& r : rows) {
    const glm::vec3 w = cam->ScreenToWorldPoint(r.screen);
    EXPECT_NEAR(w.x, r.world.x, 1e-4);
    EXPECT_NEAR(w.y, r.world.y, 1e-4);
    EXPECT_NEAR(w.z, r.world.z, 1e-4);
    const glm::vec3 back = cam->WorldToScreenPoint(w);
    EXPECT_NEAR(back.x, r.screen.x, 1e-2);
    EXPECT_NEAR(back.y, r.screen.y, 1e-2);
  }
}

TEST_F(CameraTest, AViewportRectangleNarrowsTheScreenPartAndTheAspect) {
  Camera* cam = camera("Main Camera", {0, 0, -10}, 5);
  cam->rect = {0.5f, 0, 0.5f, 1};  // the right half: 960 x 1080
  EXPECT_NEAR(cam->aspect(), 960.0 / 1080.0, 1e-6);
  // 1440 is the middle of the strip 960 to 1920, so it meets the camera's own x of 0.
  const glm::vec3 centre = cam->ScreenToWorldPoint({1440, 540, 0});
  EXPECT_NEAR(centre.x, 0, 1e-4);
  EXPECT_NEAR(centre.y, 0, 1e-4);
  const glm::vec3 vp = cam->ScreenToViewportPoint({960, 0, 0});
  EXPECT_NEAR(vp.x, 0, 1e-6);
}

TEST_F(CameraTest, TheMainCameraIsTheFirstEnabledTaggedOne) {
  EXPECT_EQ(Camera::main(), nullptr);
  camera("Side", {0, 0, -10}, 5, false);
  Camera* a = camera("A", {0, 0, -10}, 5);
  Camera* b = camera("B", {0, 0, -10}, 5);
  EXPECT_EQ(Camera::main(), a);
  a->setEnabled(false);
  EXPECT_EQ(Camera::main(), b);
  // Takes effect at once, without a frame in between.
  engine::DestroyImmediate(b->gameObject());
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(CameraTest, RenderersMeetingAViewAreDrawnThatFrame) {
  camera("Main Camera", {0, 0, -10}, 5);  // sees x in +-8.9, y in +-5
  auto* inside = sprite("Inside", {0, 0, 0});
  auto* edge = sprite("Edge", {9.2f, 0, 0});  // reaches x 8.7 .. 9.7
  auto* outside = sprite("Outside", {0, 7, 0});
  auto* hidden = sprite("Hidden", {1, 1, 0});
  hidden->setEnabled(false);
  auto* culled = sprite("Culled", {2, 2, 0});
  culled->gameObject()->setLayer(3);
  // Clears bit 3 alone, so layer 3 drops out of this camera although the sprite lies in its view.
  Camera::main()->cullingMask = ~(1 << 3);
  auto* counter = inside->gameObject()->AddComponent<Counter>();
  tw.frames(1);
  EXPECT_TRUE(inside->isVisible());
  EXPECT_TRUE(edge->isVisible());
  EXPECT_FALSE(outside->isVisible());
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_FALSE(culled->isVisible());
  EXPECT_EQ(counter->calls, 1);
  EXPECT_DOUBLE_EQ(inside->lastDrawnTime(), tw->time().time);

  // Moving out of view stops the drawing.
  inside->transform()->setPosition({0, -20, 0});
  tw.frames(2);
  EXPECT_FALSE(inside->isVisible());
  EXPECT_EQ(counter->calls, 1);
}

TEST_F(CameraTest, ASecondCameraSeesWhatTheMainOneDoesNot) {
  camera("Main Camera", {0, 0, -10}, 5);
  camera("Other", {100, 0, -10}, 5, false);
  auto* far = sprite("Far", {100, 0, 0});
  auto* counter = far->gameObject()->AddComponent<Counter>();
  tw.frames(1);
  EXPECT_TRUE(far->isVisible());
  EXPECT_EQ(counter->calls, 1);  // once per frame, however many cameras see it
}

TEST_F(CameraTest, WithoutCamerasNothingIsDrawn) {
  auto* r = sprite("Alone", {0, 0, 0});
  tw.frames(2);
  EXPECT_FALSE(r->isVisible());
  // A negative time marks a renderer not drawn so far.
  EXPECT_LT(r->lastDrawnTime(), 0);
}

}  // namespace
