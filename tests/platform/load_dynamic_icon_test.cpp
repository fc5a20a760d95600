/*
 * Checks that the icon component shows the picture whose path is in the preference store, follows
 * new paths that arrive as native messages, and keeps its old sprite when a load fails. The tests
 * write real image files to a temporary folder, name one through the store or a message, and pump
 * frames. A load starts in one frame and sets the sprite in the next, so the frame counts are part
 * of what is tested. isFirst is false while a load runs and true again once it has ended, well or
 * badly.
 */
#include "platform/load_dynamic_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/platform/native_messages.h"
#include "engine/ui/ui.h"
#include "platform/recive_platform_message.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/png.h"

namespace {

// A w x h picture of one colour.
std::string png(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return testing_support::encodePng(w, h, testing_support::solidPixels(w, h, r, g, b));
}

// Plain grey, three bytes a pixel. JPEG is lossy, so the test that uses it compares sizes and not
// colours.
std::string jpeg(int w, int h) {
  return testing_support::encodeJpeg(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 3), 128));
}

struct DynamicIconTest : platform_test::PlatformTest {
  testing_support::TempDir pictures;
  // The SDK and loader report every step; tests that look at the log take their own capture.
  engine::log::Capture quiet;
  engine::Image* image = nullptr;
  platform::LoadDynamicIcon* icon = nullptr;

  // The receiver must exist before announce is used, since messages are addressed to it by object
  // name.
  DynamicIconTest() { platform::RecivePlatformMessage::create(); }

  // A test that wants a picture from the first frame on stores its path before it pumps any
  // frames.
  void makeIcon() {
    engine::GameObject* canvas = engine::GameObject::create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::GameObject* go = engine::GameObject::create("Icon", canvas);
    go->AddComponent<engine::RectTransform>();
    image = go->AddComponent<engine::Image>();
    icon = go->AddComponent<platform::LoadDynamicIcon>();
    icon->dynmicImg = image;
  }
  // The platform names a new picture.
  void announce(const std::string& path) {
    engine::NativeMessages::deliver({"RecivePlatformMessage", "K9ImagePathMessage", path});
  }
};

TEST_F(DynamicIconTest, TheStoredPictureShowsAfterTheFirstFrames) {
  const auto path = pictures.write("first.png", png(4, 3, 10, 20, 30));
  store().SetString(platform::kImagePathKey, path.string());
  makeIcon();
  engine::log::Capture logs;
  tw.frames(1);  // first frame: the load starts
  EXPECT_TRUE(logs.contains("this from k9 img path is = " + path.string()));
  EXPECT_EQ(image->sprite(), nullptr);
  EXPECT_FALSE(icon->isFirst);
  tw.frames(1);
  ASSERT_NE(image->sprite(), nullptr);
  EXPECT_EQ(image->sprite()->width(), 4);
  EXPECT_EQ(image->sprite()->height(), 3);
  // The first pixel as RGBA: the file's colour has three channels, and the alpha comes out as 255.
  EXPECT_EQ(std::vector<std::uint8_t>(image->sprite()->pixels().begin(), image->sprite()->pixels().begin() + 4),
            (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_TRUE(icon->isFirst);
  EXPECT_TRUE(logs.contains("the image width = 4, height = 3"));
  EXPECT_EQ(icon->currentIcon, path.string());
}

TEST_F(DynamicIconTest, ANewPathFromThePlatformShowsTheNewPictureOnTheNextFrame) {
  makeIcon();
  tw.frames(2);
  EXPECT_EQ(image->sprite(), nullptr);  // nothing named yet
  const auto second = pictures.write("second.jpg", jpeg(6, 5));
  announce(second.string());
  tw.frames(1);  // the change is seen and the load starts
  tw.frames(1);
  ASSERT_NE(image->sprite(), nullptr);
  EXPECT_EQ(image->sprite()->width(), 6);
  EXPECT_EQ(image->sprite()->height(), 5);

  // Another one replaces it; a stored path that does not change loads nothing more.
  const auto third = pictures.write("third.png", png(2, 2, 1, 2, 3));
  announce(third.string());
  tw.frames(2);
  ASSERT_NE(image->sprite(), nullptr);
  EXPECT_EQ(image->sprite()->width(), 2);
  const auto shown = image->sprite();
  tw.frames(5);
  // A load makes a new sprite, so the same one after five frames means that no load took place.
  EXPECT_EQ(image->sprite(), shown);
  EXPECT_FALSE(icon->loading());
}

TEST_F(DynamicIconTest, AMissingOrBrokenPictureLogsTheErrorAndLeavesTheImageAsItWas) {
  const auto good = pictures.write("good.png", png(3, 3, 9, 9, 9));
  store().SetString(platform::kImagePathKey, good.string());
  makeIcon();
  tw.frames(2);
  ASSERT_NE(image->sprite(), nullptr);
  const auto shown = image->sprite();
  // A file that is not there, one that is no image, and a PNG cut at 40 bytes. The signature and
  // header chunk take 33 bytes, so the cut one starts like a good picture and then breaks off in
  // the next chunk.
  for (const std::string& bad : {(pictures.path() / "absent.png").string(), pictures.write("text.png", "not a picture").string(),
                                 pictures.write("cut.png", png(3, 3, 1, 1, 1).substr(0, 40)).string()}) {
    SCOPED_TRACE(bad);
    engine::log::Capture logs;
    announce(bad);
    tw.frames(3);
    EXPECT_TRUE(logs.contains("THE ERROR RESOH IS : "));
    // The good picture stays through all three failures.
    EXPECT_EQ(image->sprite(), shown);
    EXPECT_TRUE(icon->isFirst);
  }
}

TEST_F(DynamicIconTest, OnLoadImgReloadsTheCurrentPictureAndAGoneImageIsSkipped) {
  const auto path = pictures.write("pic.png", png(2, 1, 5, 5, 5));
  store().SetString(platform::kImagePathKey, path.string());
  makeIcon();
  tw.frames(2);
  const auto first = image->sprite();
  ASSERT_NE(first, nullptr);
  // Same path, new content: the component watches the path and would not notice this, so onLoadImg
  // has to ask for the load.
  pictures.write("pic.png", png(1, 2, 6, 6, 6));
  icon->onLoadImg();
  tw.frames(1);
  ASSERT_NE(image->sprite(), first);
  // The old picture was one pixel high, so a height of 2 shows that the file was read again.
  EXPECT_EQ(image->sprite()->height(), 2);
  // Without its image the component still loads, and nothing breaks.
  icon->dynmicImg = nullptr;
  icon->onLoadImg();
  tw.frames(2);
  EXPECT_TRUE(icon->isFirst);
}

}  // namespace
