// A world drawn headless at a small screen size, with the pictures the frame tests draw.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/frame_files.h"
#include "engine/media_types.h"
#include "engine/render/frame_drawer.h"
#include "engine/ui/ui.h"
#include "tests/support/test_world.h"

namespace display_test {

struct DisplayTest : ::testing::Test {
  testing_support::TestWorld tw;
  engine::HeadlessFrame frame;

  explicit DisplayTest(glm::vec2 screen = {160, 120}) {
    engine::registerMediaTypes();
    engine::ui::setScreenSize(screen);
  }
  ~DisplayTest() override { engine::ui::setScreenSize({1080, 1920}); }

  // Steps a frame (so the scene's hooks run) and draws it.
  const engine::RgbaImage& draw() {
    tw.frames(1);
    return frame.render(engine::RenderPass::buildNow());
  }
  // The RGBA of one pixel of the last frame drawn (x right, y down from the top-left).
  std::vector<int> pixel(int x, int y) const {
    const auto& img = frame.image();
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) * 4;
    return {img.pixels[at], img.pixels[at + 1], img.pixels[at + 2], img.pixels[at + 3]};
  }
};

// A soft-edged disc with a light-to-dark gradient: alpha falls off over its last two pixels.
inline std::shared_ptr<engine::Sprite> ball(int side, float pixelsPerUnit) {
  std::vector<std::uint8_t> px;
  const float r = static_cast<float>(side) / 2.0f;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - r, static_cast<float>(y) + 0.5f - r);
      const float a = std::clamp((r - d) / 2.0f, 0.0f, 1.0f);
      const auto shade = static_cast<std::uint8_t>(255 - 150 * y / side);
      px.insert(px.end(), {shade, shade, 255, static_cast<std::uint8_t>(a * 255)});
    }
  auto texture = engine::Texture::create("ball", side, side, std::move(px));
  return engine::Sprite::create("ball", texture, {0, 0, static_cast<float>(side), static_cast<float>(side)}, {0.5f, 0.5f},
                                glm::vec4(0), pixelsPerUnit);
}

// A 64 x 32 sheet: on the left a framed tile (a dark border of 4 pixels round a light middle), on
// the right an arrow pointing right, which shows flips.
inline std::shared_ptr<engine::Texture> sheet() {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      if (x < 32) {
        const bool border = x < 4 || x >= 28 || y < 4 || y >= 28;
        px.insert(px.end(), border ? std::initializer_list<std::uint8_t>{120, 60, 20, 255}
                                   : std::initializer_list<std::uint8_t>{250, 220, 150, 255});
      } else {
        const int ax = x - 32;
        const bool arrow = (ax >= 4 && ax < 18 && y >= 12 && y < 20) || (ax >= 18 && std::abs(y - 16) < 30 - ax);
        px.insert(px.end(), arrow ? std::initializer_list<std::uint8_t>{40, 200, 90, 255}
                                  : std::initializer_list<std::uint8_t>{0, 0, 0, 0});
      }
    }
  return engine::Texture::create("sheet", 64, 32, std::move(px));
}

}  // namespace display_test
