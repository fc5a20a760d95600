// Whole frames drawn headless and compared with their golden images (tolerance in golden.h).
#include <gtest/gtest.h>

#include "engine/content/settings.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/video.h"
#include "tests/engine/display/display_fixture.h"
#include "tests/engine/display/golden.h"

namespace {

using display_test::ball;
using display_test::sheet;
using engine::GameObject;

struct GoldenSprites : display_test::DisplayTest {
  engine::Camera* camera(const char* name, float size, glm::vec3 at = {0, 0, -10}) {
    GameObject* go = GameObject::create(name);
    go->transform()->setPosition(at);
    auto* c = go->AddComponent<engine::Camera>();
    c->orthographicSize = size;
    c->backgroundColor = {0.1f, 0.12f, 0.2f, 1};
    return c;
  }
  engine::SpriteRenderer* sprite(std::shared_ptr<engine::Sprite> s, glm::vec3 at, engine::Color color = {1, 1, 1, 1}) {
    GameObject* go = GameObject::create(s ? s->name() : "missing");
    go->transform()->setPosition(at);
    auto* r = go->AddComponent<engine::SpriteRenderer>();
    r->setSprite(std::move(s));
    r->color = color;
    return r;
  }
};

// Alpha and tint, a sheet's sprite flipped, a rotated sprite, a sliced one, a placeholder for a
// missing picture, and a second camera's view in a corner.
TEST_F(GoldenSprites, ASpriteScene) {
  camera("Main", 1.5f);  // 40 pixels per unit
  auto texture = sheet();
  auto tile = engine::Sprite::create("tile", texture, {0, 0, 32, 32}, {0.5f, 0.5f}, {4, 4, 4, 4}, 32);
  auto arrow = engine::Sprite::create("arrow", texture, {32, 0, 32, 32}, {0.5f, 0.5f}, glm::vec4(0), 32);
  sprite(ball(32, 32), {-1.2f, 0.6f, 0});
  sprite(ball(32, 32), {-0.8f, 0.4f, 0}, {1, 0.3f, 0.3f, 0.6f});
  sprite(arrow, {0.6f, 0.8f, 0});
  sprite(arrow, {1.4f, 0.8f, 0})->flipX = true;
  sprite(arrow, {0.2f, -0.6f, 0})->transform()->setLocalEulerAngles({0, 0, 30});
  auto* sliced = sprite(tile, {1.1f, -0.7f, 0});
  sliced->drawMode = engine::SpriteRenderer::Sliced;
  sliced->size = {1.2f, 0.6f};
  auto* missing = sprite(nullptr, {-1.4f, -0.8f, 0});
  missing->sprite = "Art/not_there";
  missing->size = {0.5f, 0.5f};
  engine::Camera* corner = camera("Corner", 0.5f, {-1, 0.5f, -10});
  corner->depth = 1;
  corner->rect = {0.75f, 0.75f, 0.25f, 0.25f};
  corner->backgroundColor = {0.3f, 0.3f, 0.3f, 1};
  golden::expectMatches(draw(), "sprites");
}

// Overlapping quads: sorting layers, then orders, then depth decide which is on top; a camera
// canvas draws over its camera's scene, an overlay canvas over everything.
TEST_F(GoldenSprites, SortingOrders) {
  engine::Settings settings;
  settings.overlayText(R"({"sorting_layers": ["Back", "Default", "Front"]})", "settings.json");
  engine::SettingsScope scope(std::move(settings));
  engine::Camera* cam = camera("Main", 1.5f);
  // 24 pixels at 40 per unit: 0.6 units, so neighbours 0.3 apart overlap by half.
  auto square = engine::Sprite::create("square", engine::Texture::create("white", 24, 24, std::vector<std::uint8_t>(24 * 24 * 4, 255)),
                                       {0, 0, 24, 24}, {0.5f, 0.5f}, glm::vec4(0), 40);
  struct Quad {
    glm::vec3 at;
    const char* layer;
    int order;
    engine::Color color;
  };
  const Quad quads[] = {
      {{-1.4f, 0.3f, 0}, "Front", -10, {0.9f, 0.2f, 0.2f, 1}},  // on top of the two to its right: a later layer
      {{-1.1f, 0.2f, 0}, "Default", 50, {0.2f, 0.9f, 0.2f, 1}},
      {{-0.8f, 0.1f, 0}, "Back", 99, {0.2f, 0.2f, 0.9f, 1}},
      {{0.2f, 0.3f, 0}, "Default", 2, {0.9f, 0.9f, 0.2f, 1}},  // order 2 over order 1
      {{0.5f, 0.2f, 0}, "Default", 1, {0.2f, 0.9f, 0.9f, 1}},
      {{0.9f, 0.3f, -1}, "Default", 0, {0.9f, 0.2f, 0.9f, 1}},  // nearer (smaller z) over farther
      {{1.2f, 0.2f, 3}, "Default", 0, {0.9f, 0.6f, 0.2f, 1}},
  };
  for (const Quad& q : quads) {
    auto* r = sprite(square, q.at, q.color);
    r->sortingLayerName = q.layer;
    r->sortingOrder = q.order;
  }
  // Canvases: the camera one covers the bottom left, the overlay one the bottom right and a part of it.
  auto canvas = [](int order) {
    GameObject* go = GameObject::create("Canvas");
    go->AddComponent<engine::Canvas>()->sortingOrder = order;
    go->AddComponent<engine::RectTransform>();
    return go;
  };
  auto panel = [](GameObject* parent, glm::vec2 at, engine::Color color) {
    GameObject* go = GameObject::create("Panel", parent);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = at;
    rt->sizeDelta = {70, 30};
    go->AddComponent<engine::Image>()->color = color;
  };
  GameObject* overlay = canvas(-100);
  panel(overlay, {60, 10}, {1, 1, 1, 0.8f});
  GameObject* withCamera = canvas(100);
  withCamera->GetComponent<engine::Canvas>()->renderMode = engine::Canvas::ScreenSpaceCamera;
  withCamera->GetComponent<engine::Canvas>()->worldCamera = cam;
  panel(withCamera, {10, 20}, {0.1f, 0.1f, 0.1f, 0.9f});
  golden::expectMatches(draw(), "sorting");
}

struct GoldenUi : display_test::DisplayTest {
  GoldenUi() : DisplayTest({240, 320}) {}
  GameObject* widget(const char* name, GameObject* parent, glm::vec2 at, glm::vec2 size, glm::vec2 anchor = {0.5f, 0.5f}) {
    GameObject* go = GameObject::create(name, parent);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = anchor;
    rt->anchoredPosition = at;
    rt->sizeDelta = size;
    return go;
  }
  engine::Text* label(GameObject* parent, const std::string& text, int size, int alignment, glm::vec2 at, glm::vec2 box) {
    auto* t = widget("Label", parent, at, box)->AddComponent<engine::Text>();
    t->text = text;
    t->fontSize = size;
    t->alignment = alignment;
    return t;
  }
};

// A framed panel with a bold outlined title, a wrapped paragraph, a button and a list clipped by its
// view: the cells above and below the view are cut at its edges.
TEST_F(GoldenUi, APanelWithTextAndAClippedList) {
  auto texture = sheet();
  auto frame = engine::Sprite::create("frame", texture, {0, 0, 32, 32}, {0.5f, 0.5f}, {4, 4, 4, 4});
  GameObject* canvas = GameObject::create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::RectTransform>();
  auto* back = widget("Back", canvas, {0, 0}, {240, 320})->AddComponent<engine::Image>();
  back->color = {0.12f, 0.14f, 0.22f, 1};
  GameObject* panel = widget("Panel", canvas, {0, 0}, {220, 300});
  auto* panelImage = panel->AddComponent<engine::Image>();
  panelImage->setSprite(frame);
  panelImage->type = engine::Image::Sliced;
  engine::Text* title = label(panel, "Shop", 26, engine::Text::MiddleCenter, {0, 122}, {200, 36});
  title->fontStyle = engine::Text::Bold;
  title->color = {1, 0.85f, 0.3f, 1};
  auto* outline = title->gameObject()->AddComponent<engine::Outline>();
  outline->effectColor = {0.2f, 0.1f, 0, 1};
  outline->effectDistance = {2, -2};
  label(panel, "Pick a pack of pieces. Packs you own are ticked.", 14, engine::Text::UpperLeft, {0, 78}, {196, 44})->color =
      {0.1f, 0.1f, 0.1f, 1};
  GameObject* view = widget("View", panel, {0, -20}, {196, 140});
  view->AddComponent<engine::Image>()->color = {0.2f, 0.22f, 0.3f, 1};
  view->AddComponent<engine::RectMask2D>();
  // Rows of 44 pixels from 30 above the view's top, so the first and the last are cut.
  for (int i = 0; i < 5; ++i) {
    GameObject* row = widget("Row", view, {0, 70 + 30 - 22 - 48.0f * static_cast<float>(i)}, {184, 44});
    row->AddComponent<engine::Image>()->color = i % 2 ? engine::Color{0.35f, 0.5f, 0.8f, 1} : engine::Color{0.3f, 0.7f, 0.5f, 1};
    label(row, "Pack " + std::to_string(i + 1) + ": " + std::to_string(100 * (i + 1)) + " coins", 15,
          engine::Text::MiddleLeft, {6, 0}, {172, 40});
  }
  GameObject* button = widget("Buy", panel, {0, -118}, {120, 36});
  auto* buttonImage = button->AddComponent<engine::Image>();
  buttonImage->setSprite(frame);
  buttonImage->type = engine::Image::Sliced;
  buttonImage->color = {0.6f, 1, 0.6f, 1};
  label(button, "Buy", 18, engine::Text::MiddleCenter, {0, 0}, {120, 36})->color = {0.1f, 0.2f, 0.1f, 1};
  // A badge at half alpha through its canvas group.
  GameObject* badge = widget("Badge", panel, {90, 130}, {36, 36});
  badge->AddComponent<engine::CanvasGroup>()->alpha = 0.5f;
  badge->AddComponent<engine::Image>()->color = {1, 0.2f, 0.2f, 1};
  label(badge, "3", 20, engine::Text::MiddleCenter, {0, 0}, {36, 36});
  golden::expectMatches(draw(), "ui_panel");
}

}  // namespace
