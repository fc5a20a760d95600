// The frame's draw list: what is drawn, in which order, where and in which colour.
#include "engine/render/frame_drawer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/media_types.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_context.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"
#include "tests/support/test_world.h"

namespace {

using engine::DrawCommand;
using engine::GameObject;

// Every drawn thing of these tests carries its own red value (id / 100), so the list reads as ids.
float idOf(const engine::Color& c) { return std::round(c.r * 100.0f); }

// The screen is 200 x 100 pixels and the helper camera shows 20 x 10 units, so one unit is 10
// pixels. The world origin lands at target (100, 50), and target y runs down while world y runs
// up. Both the drawer and the list are kept between builds, so a test can build twice and compare.
struct FrameDrawerTest : ::testing::Test {
  testing_support::TestWorld tw;
  engine::FrameDrawer drawer;
  engine::DrawList list;
  // Two by two pixels of four bytes, all 255, so the drawn colour is the renderer's own. Its 2
  // pixels make it 0.02 units wide.
  std::shared_ptr<engine::Sprite> white = engine::Sprite::create("white", 2, 2, std::vector<std::uint8_t>(16, 255));

  FrameDrawerTest() {
    engine::registerMediaTypes();
    engine::ui::setScreenSize({200, 100});
  }
  ~FrameDrawerTest() override { engine::ui::setScreenSize({1080, 1920}); }

  // A camera 10 units high (a 2:1 screen makes it 20 wide), centred on the origin.
  engine::Camera* camera(float depth = 0) {
    auto* c = GameObject::create("Camera")->AddComponent<engine::Camera>();
    c->orthographicSize = 5;
    c->depth = depth;
    c->backgroundColor = {0.5f, 0.5f, 0.5f, 1};
    return c;
  }
  // The id goes into the red channel and comes back through idOf, whose rounding removes the float
  // error. Ids up to 100 keep the colour in range.
  engine::SpriteRenderer* sprite(int id, glm::vec3 at, const std::string& layer = "Default", int order = 0) {
    GameObject* go = GameObject::create("S" + std::to_string(id));
    go->transform()->setPosition(at);
    auto* r = go->AddComponent<engine::SpriteRenderer>();
    r->setSprite(white);
    r->color = {static_cast<float>(id) / 100.0f, 0, 0, 1};
    r->sortingLayerName = layer;
    r->sortingOrder = order;
    return r;
  }
  // A root canvas fills the 200 x 100 screen, so the positions of its images are pixels from the
  // bottom-left corner.
  GameObject* canvas(int order) {
    GameObject* go = GameObject::create("Canvas" + std::to_string(order));
    go->AddComponent<engine::Canvas>()->sortingOrder = order;
    go->AddComponent<engine::RectTransform>();
    return go;
  }
  // Anchors and pivot at zero make "at" the offset of the image's bottom-left corner from that of
  // its parent, with y up.
  GameObject* image(int id, GameObject* parent, glm::vec2 at = {0, 0}, glm::vec2 size = {20, 10}) {
    GameObject* go = GameObject::create("I" + std::to_string(id), parent);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0, 0};
    rt->anchoredPosition = at;
    rt->sizeDelta = size;
    go->AddComponent<engine::Image>()->color = {static_cast<float>(id) / 100.0f, 0, 0, 1};
    return go;
  }
  // The ids of the quads drawn, in order.
  std::vector<float> quads() {
    // The list stays filled afterwards, so a test can go on to look at clips or corners. Fills and
    // texts are left out of the ids.
    drawer.build(engine::ui::screenSize(), list);
    std::vector<float> ids;
    for (const DrawCommand& c : list.commands)
      if (c.kind == DrawCommand::Kind::Quad) ids.push_back(idOf(c.color));
    return ids;
  }
};

TEST_F(FrameDrawerTest, RenderersDrawBySortingLayerThenOrderThenDepthThenEnablingOrder) {
  engine::Settings settings;
  settings.overlayText(R"({"sorting_layers": ["Background", "Default", "Front"]})", "settings.json");
  engine::SettingsScope scope(std::move(settings));
  camera();
  sprite(1, {0, 0, 0}, "Front", -5);
  sprite(2, {0, 0, 0}, "Background", 5);
  sprite(3, {0, 0, 0}, "Default", 1);
  sprite(4, {0, 0, 5}, "Default", 1);  // farther away than 3: drawn before it
  sprite(5, {0, 0, 0}, "Default", 0);
  sprite(6, {0, 0, 0}, "Default", 1);  // ties with 3, enabled after it
  sprite(7, {0, 0, 0}, "NoSuchLayer", -1);  // an unknown layer sorts as Default
  // The layer outranks the order: 2 comes first in spite of its order 5, and 1 comes last in spite
  // of -5. Within Default, 7 (order -1) and 5 (order 0) lead, then the three of order 1: 4 for its
  // greater z, and 3 before 6 because it was enabled earlier.
  EXPECT_EQ(quads(), (std::vector<float>{2, 7, 5, 4, 3, 6, 1}));
}

TEST_F(FrameDrawerTest, CamerasDrawByDepthEachClearingItsPartAndDrawingWhatItSees) {
  engine::Camera* front = camera(1);
  front->rect = {0.5f, 0, 0.5f, 1};  // the right half
  front->backgroundColor = {0.2f, 0, 0, 1};
  engine::Camera* back = camera(0);
  back->backgroundColor = {0.1f, 0, 0, 1};
  back->cullingMask = ~(1 << 3);
  sprite(11, {0, 0, 0});
  sprite(12, {0, 0, 0})->gameObject()->setLayer(3);  // only the front camera draws layer 3
  sprite(13, {100, 0, 0});                            // outside both views
  drawer.build(engine::ui::screenSize(), list);

  std::vector<std::string> seen;
  for (const DrawCommand& c : list.commands)
    seen.push_back((c.kind == DrawCommand::Kind::Fill ? "fill " : "quad ") + std::to_string(static_cast<int>(idOf(c.color))));
  // The first fill clears the whole target before any camera. The back camera then fills with 10
  // and draws 11, since its mask leaves out layer 3; the front one fills with 20 and draws 11
  // again, then 12. Sprite 13 at x 100 is met by neither view.
  EXPECT_EQ(seen, (std::vector<std::string>{"fill 0", "fill 10", "quad 11", "fill 20", "quad 11", "quad 12"}));
  // The front camera fills and clips to the right half only: 100 pixels showing 10 units, centred on
  // x 150, where the 0.02-unit sprite is 0.2 pixels wide.
  const DrawCommand& frontFill = list.commands[3];
  EXPECT_EQ(frontFill.rect, (engine::Rect{100, 0, 100, 100}));
  EXPECT_EQ(list.clips[static_cast<std::size_t>(frontFill.clip)], (engine::Rect{100, 0, 100, 100}));
  EXPECT_NEAR(list.commands[4].corners[0].x, 149.9f, 1e-4f);
}

TEST_F(FrameDrawerTest, SpritesLandAtTheirPivotAndSizeAndFlipAcrossTheirOrigin) {
  camera();  // 10 pixels per world unit, the origin at (100, 50)
  auto sheetTexture = engine::Texture::create("sheet", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255));
  // 32 x 16 pixels at 16 per unit: 2 x 1 units; the pivot at the bottom-left corner.
  auto s = engine::Sprite::create("part", sheetTexture, {32, 0, 32, 16}, {0, 0}, glm::vec4(0), 16);
  ASSERT_TRUE(s);
  auto* r = sprite(1, {1, 1, 0});
  r->setSprite(s);
  drawer.build(engine::ui::screenSize(), list);
  const DrawCommand& c = list.commands.back();
  EXPECT_EQ(c.texture, sheetTexture.get());
  EXPECT_EQ(c.source, (engine::Rect{32, 0, 32, 16}));
  // Source top-left, top-right, bottom-right, bottom-left: x 110..130, y (target, down) 20..40.
  EXPECT_EQ(c.corners[0], glm::vec2(110, 30));
  // The pivot sits at world (1, 1), which is target (110, 40). At 10 pixels a unit the 2 x 1
  // sprite reaches 20 right and 10 up from there, hence (110, 30) and (130, 40).
  EXPECT_EQ(c.corners[2], glm::vec2(130, 40));

  r->flipX = true;
  drawer.build(engine::ui::screenSize(), list);
  // Mirrored across the object's origin (x 110): it now spans 90..110, its left edge on the right.
  EXPECT_EQ(list.commands.back().corners[0], glm::vec2(110, 30));
  // The corners keep the order of the source, so the source's top-right is now at the left end, 20
  // pixels from the origin.
  EXPECT_EQ(list.commands.back().corners[1], glm::vec2(90, 30));
  EXPECT_EQ(r->bounds().min, glm::vec2(-1, 1));
}

TEST_F(FrameDrawerTest, AMissingSpriteDrawsAPlaceholderOverItsSizeAndIsLoggedOnce) {
  camera();
  engine::log::Capture log;
  auto* r = sprite(1, {0, 0, 0});
  r->sprite = "nowhere/to_be_found";
  r->size = {4, 2};
  drawer.build(engine::ui::screenSize(), list);
  drawer.build(engine::ui::screenSize(), list);
  const DrawCommand& c = list.commands.back();
  EXPECT_TRUE(c.placeholder);
  EXPECT_EQ(c.corners[0], glm::vec2(80, 40));
  EXPECT_EQ(c.corners[2], glm::vec2(120, 60));
  std::size_t reports = 0;
  for (const std::string& line : log.lines()) reports += line.find("\"nowhere/to_be_found\" not found") != std::string::npos;
  EXPECT_EQ(reports, 1u);
}

TEST_F(FrameDrawerTest, MaterialsTintAndMeshesSkinnedSpritesAndParticlesDrawAmongTheRenderers) {
  camera();
  auto tinted = engine::Material::create("tinted");
  tinted->setColor({0.5f, 1, 1, 0.5f});
  sprite(20, {0, 0, 0}, "Default", 0)->setSharedMaterial(tinted);  // drawn as id 10, alpha 0.5

  GameObject* meshObject = GameObject::create("Mesh");
  auto* mesh = meshObject->AddComponent<engine::MeshRenderer>();
  mesh->sortingOrder = 1;
  mesh->size = {2, 1};
  auto river = engine::Material::create("river");
  river->setColor({0.3f, 0, 0, 1});
  river->SetTexture("_MainTex", white);
  mesh->setSharedMaterial(river);
  GameObject::create("Bare")->AddComponent<engine::MeshRenderer>()->sortingOrder = 1;  // no material: nothing

  auto* skinned = GameObject::create("Skinned")->AddComponent<engine::SkinnedSpriteRenderer>();
  skinned->sortingOrder = 2;
  skinned->spriteMesh = "pieces/not_here";
  sprite(40, {0, 0, 0}, "Default", 3);

  GameObject* sparks = GameObject::create("Sparks");
  sparks->transform()->setPosition({1, 1, 0});
  auto* system = sparks->AddComponent<engine::ParticleSystem>();
  // With playing off, the three particles of Emit are the ones in the list, and speed 0 keeps them
  // where the object is.
  system->playOnAwake = false;
  system->startColor = {0.6f, 0, 0, 1};
  system->startSize = 0.5f;
  system->startSpeed = 0;
  system->Emit(3);
  sparks->GetComponent<engine::ParticleSystemRenderer>()->sortingOrder = 4;  // added with the system

  drawer.build(engine::ui::screenSize(), list);
  std::vector<std::string> seen;
  for (const DrawCommand& c : list.commands)
    if (c.kind == DrawCommand::Kind::Quad)
      seen.push_back(c.placeholder ? "placeholder" : std::to_string(static_cast<int>(idOf(c.color))));
  EXPECT_EQ(seen, (std::vector<std::string>{"10", "30", "placeholder", "40", "60", "60", "60"}));
  const DrawCommand& first = *std::find_if(list.commands.begin(), list.commands.end(),
                                           [](const DrawCommand& c) { return c.kind == DrawCommand::Kind::Quad; });
  EXPECT_FLOAT_EQ(first.color.a, 0.5f);
  // The mesh: its size in the material's texture; a particle: a square of its size at its place.
  const DrawCommand& meshQuad = list.commands[3];
  EXPECT_EQ(meshQuad.texture, white->texture());
  EXPECT_EQ(meshQuad.corners[0], glm::vec2(90, 45));
  EXPECT_EQ(meshQuad.corners[2], glm::vec2(110, 55));
  const DrawCommand& spark = list.commands.back();
  EXPECT_EQ(spark.corners[0], glm::vec2(107.5f, 37.5f));
  EXPECT_EQ(spark.corners[2], glm::vec2(112.5f, 42.5f));
}

TEST_F(FrameDrawerTest, CanvasesDrawAfterTheCamerasInSortingOrderAndTheirObjectsInHierarchyOrder) {
  engine::Camera* cam = camera();
  sprite(1, {0, 0, 0});
  GameObject* top = canvas(5);
  image(51, top);
  GameObject* panel = image(52, top);
  image(53, panel);
  // An inactive object and, on the next line, an object with a disabled Image both stay out of the
  // list.
  image(54, panel)->SetActive(false);
  image(55, panel)->GetComponent<engine::Image>()->setEnabled(false);
  image(56, top);
  GameObject* bottom = canvas(-1);
  image(41, bottom);
  GameObject* nested = canvas(100);  // a canvas inside another draws in its place
  // Being a child of bottom added after image 41, it draws 42 right after 41; its own order of 100
  // has no say.
  nested->transform()->SetParent(bottom->transform(), false);
  image(42, nested);
  GameObject* withCamera = canvas(-50);
  withCamera->GetComponent<engine::Canvas>()->renderMode = engine::Canvas::ScreenSpaceCamera;
  withCamera->GetComponent<engine::Canvas>()->worldCamera = cam;
  image(31, withCamera);
  // The sprite comes first, then the camera's canvas, then the others by order, -1 before 5. Image
  // 53 follows its parent 52 and comes ahead of 56, which is a later sibling of 52.
  EXPECT_EQ(quads(), (std::vector<float>{1, 31, 41, 42, 51, 52, 53, 56}));
}

TEST_F(FrameDrawerTest, WidgetRectanglesComeFromTheLayoutWithYTurnedDown) {
  GameObject* root = canvas(0);
  image(7, root, {10, 20}, {30, 40});
  drawer.build(engine::ui::screenSize(), list);
  const DrawCommand& c = list.commands.back();
  EXPECT_EQ(c.texture, nullptr);
  // The image spans y 20 to 60 counted upwards; taken from 100, its top edge is at 40 and its
  // bottom edge at 80.
  EXPECT_EQ(c.corners[0], glm::vec2(10, 100 - 60));
  EXPECT_EQ(c.corners[2], glm::vec2(40, 100 - 20));
}

TEST_F(FrameDrawerTest, CanvasGroupsMultiplyTheAlphaOfEverythingBelowThem) {
  GameObject* root = canvas(0);
  GameObject* outer = image(1, root);
  outer->AddComponent<engine::CanvasGroup>()->alpha = 0.5f;
  GameObject* inner = image(2, outer);
  inner->AddComponent<engine::CanvasGroup>()->alpha = 0.5f;
  image(3, inner)->GetComponent<engine::Image>()->color.a = 0.8f;
  GameObject* hidden = image(4, root);
  // Alpha 0 drops the object and its child from the list altogether, so three alphas remain and no
  // zeros.
  hidden->AddComponent<engine::CanvasGroup>()->alpha = 0;
  image(5, hidden);
  drawer.build(engine::ui::screenSize(), list);
  std::vector<float> alphas;
  for (const DrawCommand& c : list.commands)
    if (c.kind == DrawCommand::Kind::Quad) alphas.push_back(c.color.a);
  // A group counts for its own object as well: 0.5, then 0.5 x 0.5 = 0.25, then 0.8 x 0.25 = 0.2
  // for the image with an alpha of its own.
  EXPECT_EQ(alphas, (std::vector<float>{0.5f, 0.25f, 0.2f}));
}

TEST_F(FrameDrawerTest, ImagesDrawTheirSpriteSimpleSlicedOrFilled) {
  GameObject* root = canvas(0);
  auto texture = engine::Texture::create("frame", 30, 30, std::vector<std::uint8_t>(30 * 30 * 4, 255));
  auto framed = engine::Sprite::create("frame", texture, {0, 0, 30, 30}, {0.5f, 0.5f}, {10, 10, 10, 10});
  auto* img = image(1, root, {0, 0}, {100, 50})->GetComponent<engine::Image>();
  img->setSprite(framed);
  img->type = engine::Image::Sliced;
  drawer.build(engine::ui::screenSize(), list);
  ASSERT_EQ(list.commands.size(), 10u);  // the clear and nine parts
  // The corners keep their 10 pixels; the middle stretches to 80 x 30.
  const DrawCommand& middle = list.commands[5];
  EXPECT_EQ(middle.source, (engine::Rect{10, 10, 10, 10}));
  EXPECT_EQ(middle.corners[0], glm::vec2(10, 60));
  EXPECT_EQ(middle.corners[2], glm::vec2(90, 90));

  img->type = engine::Image::Filled;
  // A quarter of both source and target is kept, from the left: 30 x 0.25 = 7.5 source pixels over
  // 100 x 0.25 = 25 target pixels.
  img->setFillAmount(0.25f);
  drawer.build(engine::ui::screenSize(), list);
  const DrawCommand& part = list.commands.back();
  EXPECT_EQ(part.source, (engine::Rect{0, 0, 7.5f, 30}));
  EXPECT_EQ(part.corners[1], glm::vec2(25, 50));
}

TEST_F(FrameDrawerTest, TextsAndTheVideoStandInBecomeTextRuns) {
  GameObject* root = canvas(0);
  GameObject* label = GameObject::create("Label", root);
  label->AddComponent<engine::RectTransform>();
  auto* text = label->AddComponent<engine::Text>();
  text->text = "Hello";
  text->fontSize = 20;
  text->alignment = engine::Text::MiddleCenter;
  text->horizontalOverflow = engine::Text::Overflow;
  GameObject* screen = GameObject::create("Video", root);
  screen->AddComponent<engine::RectTransform>();
  auto* player = screen->AddComponent<engine::MediaPlayer>();
  player->videoPath = "intro.mp4";
  player->length = 10;
  screen->AddComponent<engine::VideoDisplay>()->mediaPlayer = player;
  drawer.build(engine::ui::screenSize(), list);
  std::vector<std::string> runs;
  for (const DrawCommand& c : list.commands)
    if (c.kind == DrawCommand::Kind::Text) runs.emplace_back(c.text.text);
  EXPECT_EQ(runs, (std::vector<std::string>{"Hello", "intro.mp4"}));
  const DrawCommand& hello = *std::find_if(list.commands.begin(), list.commands.end(),
                                           [](const DrawCommand& c) { return c.kind == DrawCommand::Kind::Text; });
  EXPECT_EQ(hello.text.fontSize, 20);
  EXPECT_FALSE(hello.text.wrap);
  EXPECT_EQ(hello.text.owner, text->id().packed());
  // The untouched RectTransform is 100 x 100 and centred on the 200 x 100 canvas, so x runs
  // 50..150.
  EXPECT_EQ(hello.rect, (engine::Rect{50, 0, 100, 100}));
}

TEST_F(FrameDrawerTest, MasksClipTheirObjectAndEverythingBelowToTheOverlapOfTheirRectangles) {
  GameObject* root = canvas(0);
  GameObject* outer = image(1, root, {0, 0}, {100, 50});  // target x 0..100, y 50..100
  outer->AddComponent<engine::RectMask2D>();
  GameObject* inner = image(2, outer, {50, 0}, {100, 50});
  inner->AddComponent<engine::RectMask2D>();
  image(3, inner, {0, 0}, {200, 100});
  // Back outside inner, this image has the outer clip again: a mask ends with its own subtree.
  image(4, outer, {0, 0}, {10, 10});
  GameObject* apart = image(5, outer, {120, 0}, {10, 10});  // a mask outside its mask: nothing below shows
  apart->AddComponent<engine::RectMask2D>();
  image(6, apart);
  GameObject* off = image(7, root, {0, 0}, {10, 10});
  off->AddComponent<engine::RectMask2D>()->setEnabled(false);
  EXPECT_EQ(quads(), (std::vector<float>{1, 2, 3, 4, 7}));
  std::vector<engine::Rect> clips;
  // A negative clip index means no clip and is written as an empty rectangle, which is what image
  // 7 under its disabled mask gives.
  for (const DrawCommand& c : list.commands)
    if (c.kind == DrawCommand::Kind::Quad) clips.push_back(c.clip < 0 ? engine::Rect{} : list.clips[static_cast<std::size_t>(c.clip)]);
  // The inner mask covers x 50..150, and cut by the outer's 0..100 it leaves 50..100.
  const engine::Rect outerClip{0, 50, 100, 50}, overlap{50, 50, 50, 50};
  EXPECT_EQ(clips, (std::vector<engine::Rect>{outerClip, overlap, overlap, outerClip, engine::Rect{}}));
}

TEST_F(FrameDrawerTest, AnOutlineIsFourMovedCopiesInItsColourBehindTheGraphic) {
  GameObject* root = canvas(0);
  GameObject* framed = image(1, root, {20, 20}, {40, 20});  // target x 20..60, y 60..80
  auto* img = framed->GetComponent<engine::Image>();
  img->setSprite(white);
  img->color.a = 0.5f;
  auto* outline = framed->AddComponent<engine::Outline>();
  outline->effectColor = {0.09f, 0, 0, 0.8f};
  outline->effectDistance = {2, -3};
  drawer.build(engine::ui::screenSize(), list);
  ASSERT_EQ(list.commands.size(), 6u);  // the clear, four copies, the image
  std::vector<glm::vec2> corners;
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(idOf(list.commands[i].color), 9);
    EXPECT_FLOAT_EQ(list.commands[i].color.a, 0.4f);  // the graphic's alpha with it
    // The graphic's own corner is (20, 60). A shift of +2, -3 on screen moves it to (22, 63),
    // since down on screen adds to target y; the other three take the remaining signs.
    corners.push_back(list.commands[i].corners[0]);
  }
  // Screen offsets (+-2, +-3); target rows run down.
  EXPECT_EQ(corners, (std::vector<glm::vec2>{{22, 63}, {22, 57}, {18, 63}, {18, 57}}));
  EXPECT_EQ(idOf(list.commands[5].color), 1);
  outline->useGraphicAlpha = false;
  drawer.build(engine::ui::screenSize(), list);
  EXPECT_FLOAT_EQ(list.commands[1].color.a, 0.8f);
}

TEST(NineSlice, BordersKeepTheirSizeUntilTheyDoNotFitThenShrinkEvenly) {
  struct Case {
    engine::Rect dest;
    float unitsPerPixel;
    int parts;
    float leftWidth, middleWidth;
  };
  // The borders are 10 left, 20 right, and 5 at top and bottom. The first case leaves 100 - 30 =
  // 70 for the middle. In the second, 15 / 30 halves the borders to 5 and 10, leaving two columns
  // of three rows, six parts. In the third, half a unit per pixel gives 5 and 10, leaving 85.
  const Case cases[] = {
      {{0, 0, 100, 100}, 1, 9, 10, 70},    // left 10, right 20
      {{0, 0, 15, 100}, 1, 6, 5, 0},        // 30 of border in 15: halved, no middle column
      {{0, 0, 100, 100}, 0.5f, 9, 5, 85},  // half a unit per pixel
  };
  for (const Case& c : cases) {
    std::array<engine::SlicePart, 9> parts;
    const int n = engine::nineSlice({0, 0, 40, 40}, {10, 5, 20, 5}, c.dest, c.unitsPerPixel, parts);
    EXPECT_EQ(n, c.parts);
    EXPECT_FLOAT_EQ(parts[0].dest.width, c.leftWidth);
    // Without a middle column parts[1] is the right column, which has no expected width in the
    // table.
    if (c.middleWidth > 0) {
      EXPECT_FLOAT_EQ(parts[1].dest.width, c.middleWidth);
    }
    EXPECT_EQ(parts[0].source, (engine::Rect{0, 35, 10, 5}));  // the bottom-left corner of the source
  }
}

}  // namespace
