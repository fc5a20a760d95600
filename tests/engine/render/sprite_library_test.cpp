// Sprite names in content: pictures and sheets among the built-in resources and in asset packages.
#include "engine/render/sprite_library.h"

#include <gtest/gtest.h>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/content_error.h"
#include "engine/core/log.h"
#include "engine/media_types.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_sheet.h"
#include "tests/support/png.h"
#include "tests/support/test_world.h"

namespace {

using testing_support::encodePng;
using testing_support::solidPixels;

// The image is named without its extension and is looked for beside the sheet. Both rectangles fit
// the 64 x 32 picture the fixture writes, one on each half. The first sprite leaves out pivot and
// border, so the sheet also shows that these are optional.
constexpr const char* kSheet = R"({"image": "pieces", "pixelsPerUnit": 32,
  "sprites": [{"name": "red", "rect": [0, 0, 32, 32]},
              {"name": "frame", "rect": [32, 0, 32, 32], "pivot": [0, 1], "border": [4, 4, 4, 4]}]})";

// The media types are registered and the content folder set before a test asks for its first
// sprite. Packages and then built-in resources are released in the destructor's body, which runs
// before the temporary folder and the world are destroyed.
struct SpriteLibraryTest : ::testing::Test {
  testing_support::TestWorld tw;
  testing_support::TempDir dir;
  SpriteLibraryTest() {
    engine::registerMediaTypes();
    tw->platform().contentFolder = dir.str();
    // A 64 x 32 picture: red on the left, blue on the right.
    std::vector<std::uint8_t> pieces;
    // Pixels go in row by row with four bytes each, red, green, blue and alpha, which makes 64 *
    // 32 * 4 = 8192 bytes.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) pieces.insert(pieces.end(), {std::uint8_t(x < 32 ? 255 : 0), 0, std::uint8_t(x < 32 ? 0 : 255), 255});
    dir.write("Resources/Board/pieces.png", encodePng(64, 32, pieces));
    dir.write("Resources/Board/pieces.sheet", kSheet);
    dir.write("Resources/Art/dot.png", encodePng(3, 2, solidPixels(3, 2, 1, 2, 3)));
  }
  ~SpriteLibraryTest() override {
    engine::AssetPackage::UnloadAllAssetBundles(true);
    engine::AssetPackage::UnloadUnusedAssets();
    engine::BuiltinResources::UnloadAll();
  }
};

TEST_F(SpriteLibraryTest, APictureAmongTheResourcesIsAWholeSpriteOfItsOwn) {
  auto dot = engine::findSprite("Art/dot");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->rect(), (engine::Rect{0, 0, 3, 2}));
  // A picture without a sheet has nothing to set its pivot or scale, so it gets the centre and 100
  // pixels per unit.
  EXPECT_EQ(dot->pivot(), glm::vec2(0.5f));
  EXPECT_EQ(dot->pixelsPerUnit(), 100);
  // Looks at the first pixel alone, whose alpha of 255 was not among the three values given to the
  // fixture's picture.
  EXPECT_EQ(std::vector<std::uint8_t>(dot->pixels().begin(), dot->pixels().begin() + 4), (std::vector<std::uint8_t>{1, 2, 3, 255}));
  // The second lookup answers the same sprite object. Names that match nothing, the empty one
  // included, give an empty result and no exception.
  EXPECT_EQ(engine::findSprite("Art/dot"), dot);
  EXPECT_FALSE(engine::findSprite("Art/none"));
  EXPECT_FALSE(engine::findSprite(""));
}

TEST_F(SpriteLibraryTest, ASheetSpriteIsCutFromItsPictureWithTheSheetsRectanglePivotAndBorder) {
  // The name is the sheet's path without its extension, followed by the sprite's name in the
  // sheet.
  auto red = engine::findSprite("Board/pieces/red");
  auto frame = engine::findSprite("Board/pieces/frame");
  ASSERT_TRUE(red && frame);
  // Both sprites refer to one texture, so the sheet's picture is not held once per sprite.
  EXPECT_EQ(red->texture(), frame->texture());
  EXPECT_EQ(frame->rect(), (engine::Rect{32, 0, 32, 32}));
  EXPECT_EQ(frame->pivot(), glm::vec2(0, 1));
  EXPECT_EQ(frame->border(), glm::vec4(4));
  EXPECT_EQ(frame->pixelsPerUnit(), 32);
  EXPECT_EQ(engine::findSprite("Board/pieces/red"), red);
  // The sheet itself is found, but an unknown sprite name in it still gives nothing.
  EXPECT_FALSE(engine::findSprite("Board/pieces/green"));
  // A 32-pixel sprite at 32 pixels per unit spans one unit.
  engine::GameObject* go = engine::GameObject::create("Piece");
  auto* r = go->AddComponent<engine::SpriteRenderer>();
  r->sprite = "Board/pieces/red";
  EXPECT_EQ(r->bounds().max - r->bounds().min, glm::vec2(1));
}

TEST_F(SpriteLibraryTest, PackagesAnswerByAssetNameAndBySheetNameAndAreLookedForOnceLoaded) {
  engine::GameObject* go = engine::GameObject::create("Icon");
  auto* r = go->AddComponent<engine::SpriteRenderer>();
  // The name is set while no package can answer it. The first miss must not be remembered, because
  // the same renderer has to find the button after the package is loaded, without its name being
  // set again.
  r->sprite = "ui_sheet/button";
  EXPECT_EQ(r->currentSprite(), nullptr);
  const auto file = dir.path() / "ui.pkg";
  // The sheet's image is the asset name atlas, not the entry atlas.png, so the picture is found
  // through the package's own names. Icon is a sprite asset and answers to its bare name, while
  // the button needs the sheet's name in front.
  engine::writeAssetPackage(file, "ui", {{"Icon", engine::AssetKind::Sprite, "icon.png", encodePng(4, 4, solidPixels(4, 4, 9, 9, 9))},
                                         {"atlas", engine::AssetKind::Texture, "atlas.png", encodePng(16, 8, solidPixels(16, 8, 5, 5, 5))},
                                         {"ui_sheet", engine::AssetKind::SpriteSheet, "ui.sheet",
                                          R"({"image": "atlas", "sprites": [{"name": "button", "rect": [8, 0, 8, 8]}]})"}});
  ASSERT_TRUE(engine::AssetPackage::LoadFromFile(file));
  auto icon = engine::findSprite("Icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 4);
  const engine::Sprite* button = r->currentSprite();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->rect(), (engine::Rect{8, 0, 8, 8}));
  // The UI's images find the same names.
  auto* image = engine::GameObject::create("Image")->AddComponent<engine::Image>();
  image->setSpriteName("Icon");
  EXPECT_EQ(image->sprite(), icon);
}

TEST_F(SpriteLibraryTest, ABrokenOrOversizedPictureIsRefusedWithItsName) {
  // The PNG signature and header chunk take the first 33 bytes, so a cut at 40 leaves the size
  // readable but removes the pixel data.
  dir.write("Resources/Art/broken.png", encodePng(3, 2, solidPixels(3, 2, 1, 1, 1)).substr(0, 40));
  // A PNG header declaring 8000 x 8000 pixels: more than the loader takes.
  std::string huge = encodePng(1, 1, solidPixels(1, 1, 0, 0, 0));
  // A PNG stores its width in bytes 16 to 19 and its height in bytes 20 to 23, highest byte first.
  // Writing 0x1f and 0x40 into the lower two bytes of each gives 0x1f40, which is 8000.
  huge[18] = huge[22] = 0x1f;
  huge[19] = huge[23] = 0x40;
  dir.write("Resources/Art/huge.png", huge);
  // Capturing has to begin before the lookups, since a refused picture gives an empty result and
  // its reason appears only in the log.
  engine::log::Capture log;
  EXPECT_FALSE(engine::findSprite("Art/broken"));
  EXPECT_FALSE(engine::findSprite("Art/huge"));
  EXPECT_TRUE(log.contains("broken.png")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("huge.png")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("too large")) << testing::PrintToString(log.lines());
}

TEST(SpriteSheet, BadSheetsAreRefusedNamingTheFileAndThePlace) {
  // This test does not use the fixture, so it registers the media types itself. It needs no
  // content folder because the sheets are parsed from text.
  engine::registerMediaTypes();
  struct Case {
    const char* json;
    const char* message;
  };
  // Most messages lead to the exact sprite and key, counted from 0, so a repeated name is reported
  // at the second sprite, /sprites/1. The border case fails because its first and third insets add
  // up to 6 in a rectangle 4 wide, though either would fit alone.
  const Case cases[] = {
      {R"([1])", "a.sheet: /: a sprite sheet must be a JSON object"},
      {R"({"sprites": []})", "a.sheet: /image: must name the sheet's picture"},
      {R"({"image": "p", "sprites": [], "scale": 2})", "a.sheet: /scale: is not a sprite sheet key"},
      {R"({"image": "p", "pixelsPerUnit": 0, "sprites": []})", "a.sheet: /pixelsPerUnit: must be a number above 0"},
      {R"({"image": "p"})", "a.sheet: /sprites: must be a list of sprites"},
      {R"({"image": "p", "sprites": [{"name": "a"}]})", "a.sheet: /sprites/0/rect: is missing"},
      {R"({"image": "p", "sprites": [{"name": "a", "rect": [0, 0, 0, 4]}]})", "a.sheet: /sprites/0/rect: must be [x, y, width, height]"},
      {R"({"image": "p", "sprites": [{"name": "a", "rect": [0, 0, 4, "4"]}]})", "a.sheet: /sprites/0/rect: must be a list of 4 numbers"},
      {R"({"image": "p", "sprites": [{"name": "a", "rect": [0, 0, 4, 4]}, {"name": "a", "rect": [0, 0, 4, 4]}]})",
       "a.sheet: /sprites/1/name: \"a\" names another sprite already"},
      {R"({"image": "p", "sprites": [{"name": "a", "rect": [0, 0, 4, 4], "border": [3, 0, 3, 0]}]})",
       "a.sheet: /sprites/0/border: must be four insets from 0 that fit in the rectangle"},
      {R"({"image": "p", "sprites": [{"name": "a", "rect": [0, 0, 4, 4], "pivot": [0.5]}]})",
       "a.sheet: /sprites/0/pivot: must be a list of 2 numbers"},
      {R"({"image": "p", )", "a.sheet:1:"},
  };
  for (const Case& c : cases) {
    try {
      engine::SpriteSheet::parse(c.json, "a.sheet");
      // Runs when the parser accepted the text. The failure does not end the loop, so one run
      // shows each case that goes wrong.
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const engine::ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(SpriteLibraryTest, ASheetWhoseRectangleLeavesItsPictureGivesNoSprite) {
  dir.write("Resources/Board/small.png", encodePng(8, 8, solidPixels(8, 8, 0, 0, 0)));
  // The sheet is well formed by itself, and the clash shows only against the picture: a rectangle
  // from 4 with size 8 ends at 12, beyond the 8 pixels there are. That is why the refusal arrives
  // as a logged message from the lookup and not as a parse error.
  dir.write("Resources/Board/small.sheet", R"({"image": "small", "sprites": [{"name": "far", "rect": [4, 4, 8, 8]}]})");
  engine::log::Capture log;
  EXPECT_FALSE(engine::findSprite("Board/small/far"));
  EXPECT_TRUE(log.contains("not inside its 8 x 8 texture")) << testing::PrintToString(log.lines());
}

}  // namespace
