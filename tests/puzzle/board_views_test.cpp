/*
 * Covers the parts of the board that live in the scene: views made from templates, their sorting
 * orders, fades, piece motion, touch input, the board manager and the crown's material. The
 * fixture writes small JSON templates into a content folder, ViewFactory loads them under keys,
 * and the tests then run frames and look at the objects. Times are given in frames at 60 a second,
 * so a position or alpha can be worked out by hand. The touch tests add a camera, a manager that
 * refers to it and a board with a collider, all of which a press needs to be reported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/input/touch_input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "engine/ui/video.h"
#include "frame/event_manager.h"
#include "puzzle/change_texture.h"
#include "puzzle/game_value.h"
#include "puzzle/original_sorting_order.h"
#include "puzzle/pebble_main.h"
#include "puzzle/sprite_goto_alpha.h"
#include "puzzle/square_container.h"
#include "engine/motion/tweens.h"
#include "puzzle/view_factory.h"
#include "tests/puzzle/puzzle_fixture.h"

using engine::GameObject;
using engine::SpriteRenderer;
using engine::Value;
using puzzle::GameValue;
using puzzle::OriginalSortingOrder;
using puzzle::SpriteGotoAlpha;
using engine::Tween;
using puzzle::ViewFactory;
using namespace puzzle_test;

namespace {

// A piece view: a sprite at order 0 with two children at 2 and 5 (the second inactive), and two
// skinned sprites at 1 and 3.
const char* kPiece = R"({"name": "Piece",
  "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 0}},
                 {"type": "SkinnedSpriteRenderer", "fields": {"sortingOrder": 1}},
                 {"type": "OriginalSortingOrder", "fields": {"_value": 10}}],
  "children": [{"name": "Glow", "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 2}},
                                              {"type": "SkinnedSpriteRenderer", "fields": {"sortingOrder": 3}}]},
               {"name": "Shadow", "active": false,
                "components": [{"type": "SpriteRenderer", "fields": {"sortingOrder": 5}}]}]})";

// Writes the templates used below: the piece with its recorded orders, a plain sprite and a file
// cut off in the middle.
struct ViewsTest : PuzzleTest {
  ViewsTest() {
    content.write("Resources/Pebble/Anim/Piece.json", kPiece);
    content.write("Resources/Pebble/Icon/blue.json", R"({"name": "Blue", "components": [{"type": "SpriteRenderer"}]})");
    content.write("Resources/Pebble/Broken.json", "{\"name\": ");
    tw.frames(1);
  }
  std::size_t roots() { return tw->activeScene().rootCount(); }
  // Lists the orders of all renderers, then of all skinned sprites, inactive objects included. Two
  // searches are needed because a search for Renderer does not find skinned sprites. For the
  // untouched piece this gives 0, 2, 5, 1, 3.
  std::vector<int> orders(GameObject* go) {
    std::vector<int> out;
    for (auto* c : go->GetComponentsInChildren(*engine::registry().find<engine::Renderer>(), true))
      out.push_back(static_cast<engine::Renderer*>(c)->sortingOrder);
    for (auto* c : go->GetComponentsInChildren(*engine::registry().find<engine::SkinnedSpriteRenderer>(), true))
      out.push_back(static_cast<engine::SkinnedSpriteRenderer*>(c)->sortingOrder);
    return out;
  }
};

TEST_F(ViewsTest, ViewsAreMadeFromTheFirstTemplateRegisteredUnderAKey) {
  engine::log::Capture log;
  ViewFactory::loadView("A10008", "Pebble/Anim/Piece");
  // The same key again with another template: the first one has to stay.
  ViewFactory::loadView("A10008", "Pebble/Icon/blue");
  ViewFactory::loadView("missing", "Pebble/Anim/Nothing");
  ViewFactory::loadView("broken", "Pebble/Broken");
  // Names an existing file, but by a path that climbs out of the resource folder, and must not
  // load.
  ViewFactory::loadView("escape", "../Resources/Pebble/Anim/Piece");
  GameObject* parent = GameObject::create("Board");
  // Counted after the parent exists, so that only views landing at the scene root raise it.
  const std::size_t before = roots();
  GameObject* view = ViewFactory::Create("A10008", Value(parent->id()));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->name(), "Piece");
  EXPECT_EQ(view->transform()->parent(), parent->transform());
  // The component holds 10, and each renderer gets 10 plus the order it had in the template: 0, 2,
  // 5 and then 1, 3.
  EXPECT_EQ(orders(view), (std::vector<int>{10, 12, 15, 11, 13}));
  // Under a component's object, and at the scene root.
  EXPECT_EQ(ViewFactory::Create("A10008", Value(parent->transform()->id()))->transform()->parent(), parent->transform());
  EXPECT_EQ(ViewFactory::Create("A10008", Value())->transform()->parent(), nullptr);
  // Of the three views made so far only the one without a parent is a root.
  EXPECT_EQ(roots(), before + 1);
  // Keys that did not load stay registered as nothing, and a second registration does not retry.
  for (const char* key : {"missing", "broken", "escape", "never registered"}) {
    SCOPED_TRACE(key);
    // The parent is valid here, so a null answer can only come from the key.
    EXPECT_EQ(ViewFactory::Create(key, Value(parent->id())), nullptr);
    EXPECT_EQ(ViewFactory::Get(key, std::nullopt), nullptr);
  }
  ViewFactory::loadView("missing", "Pebble/Icon/blue");
  EXPECT_EQ(ViewFactory::Create("missing", Value()), nullptr);
  // A failed load still takes the key, which is why the working path above was not picked up.
  EXPECT_TRUE(ViewFactory::registered("missing"));
  EXPECT_FALSE(ViewFactory::registered("never registered"));
  // Only the two good views are below the parent; the failed ones left nothing behind.
  EXPECT_EQ(parent->transform()->childCount(), 2u);
  EXPECT_EQ(roots(), before + 1);
  // Get answers the template or one of its components by type name.
  auto* templ = dynamic_cast<GameObject*>(ViewFactory::Get("A10008", std::nullopt));
  ASSERT_NE(templ, nullptr);
  EXPECT_EQ(templ->name(), "Piece");
  EXPECT_NE(dynamic_cast<OriginalSortingOrder*>(ViewFactory::Get("A10008", std::string("OriginalSortingOrder"))), nullptr);
  // A type the template lacks and a type that does not exist both answer null.
  EXPECT_EQ(ViewFactory::Get("A10008", std::string("Camera")), nullptr);
  EXPECT_EQ(ViewFactory::Get("A10008", std::string("NoSuchType")), nullptr);
  // Releasing unused assets keeps the registered templates.
  ViewFactory::clearAll();
  engine::UnloadUnusedAssets();
  // Neither clearAll nor the release of assets takes the key away: a view can still be made.
  EXPECT_NE(ViewFactory::Create("A10008", Value()), nullptr);
}

TEST_F(ViewsTest, ScriptsCreateViewsAndFindTheirComponentsByTypeName) {
  // The parent is passed once as a transform and once as an object; both have to work. The
  // variables are globals for the chunks that follow.
  run("ViewFactory.loadView('o20001', 'Pebble/Icon/blue')\n"
      "ViewFactory.loadView('A10008', 'Pebble/Anim/Piece')\n"
      "board = GameObject.New('Board')\n"
      "blue = ViewFactory.Create('o20001', board.transform)\n"
      "piece = ViewFactory.Create('A10008', board)\n"
      "nothing = ViewFactory.Create('nope', board)");
  // The name is the last part of the resource path, not the "Blue" written in the template.
  EXPECT_EQ(eval("blue.name").asString(), "blue");
  EXPECT_TRUE(eval("nothing == nil").asBool());
  // The Shadow child is inactive: it is found with true as the last argument (order 10 + 5 = 15)
  // and gives nil with false. In the same way the piece has three sprites with inactive ones and
  // two without. The template itself keeps its order 0, since only the copies are shifted.
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"LuaGetComponent.GetComponent(piece, 'SpriteRenderer').sortingOrder", "10"},
      {"LuaGetComponent.GetComponent(piece, 'OriginalSortingOrder').sortingOrder", "10"},
      {"LuaGetComponent.GetComponentInChildren(piece.transform:Find('Shadow').gameObject, 'SpriteRenderer', true).sortingOrder",
       "15"},
      {"LuaGetComponent.GetComponentInChildren(piece.transform:Find('Shadow').gameObject, 'SpriteRenderer', false)", "nil"},
      {"#LuaGetComponent.GetComponentsInChildren(piece, 'SpriteRenderer', true)", "3"},
      {"#LuaGetComponent.GetComponentsInChildren(piece, SpriteRenderer)", "2"},
      {"LuaGetComponent.GetComponent(piece, 'NoSuchType')", "nil"},
      {"LuaGetComponent.GetComponent(nil, 'SpriteRenderer')", "nil"},
      {"LuaGetComponent.GetComponentsInChildren(piece, 'NoSuchType')", "nil"},
      {"ViewFactory.Get('A10008').name", "Piece"},
      {"ViewFactory.Get('A10008', 'SpriteRenderer').sortingOrder", "0"},
  };
  for (const Case& c : cases) {
    // tostring lets nil, numbers and names be compared in one table.
    auto r = lua()->vm()->eval(std::string("return tostring(") + c.expr + ")");
    ASSERT_TRUE(r) << c.expr;
    EXPECT_EQ(r->front().asString(), c.expected) << c.expr;
  }
}

TEST_F(ViewsTest, SortingOrderMovesEveryRendererByTheOffsetFromItsRecordedOrder) {
  ViewFactory::loadView("A10008", "Pebble/Anim/Piece");
  GameObject* view = ViewFactory::Create("A10008", Value());
  auto* sorting = view->GetComponent<OriginalSortingOrder>();
  ASSERT_NE(sorting, nullptr);
  struct Case {
    // Chooses the setter: setSortingOrder moves only the renderers, setSortingOrder1 only the
    // skinned sprites, and the other group keeps the order from the step before.
    bool skinned;
    int value;
    std::vector<int> expected;  // renderers (0, 2, 5 recorded), then skinned sprites (1, 3)
  } cases[] = {
      {false, 20, {20, 22, 25, 11, 13}},
      {true, 20, {20, 22, 25, 21, 23}},
      {false, -5, {-5, -3, 0, 21, 23}},
      {true, 0, {-5, -3, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    if (c.skinned) sorting->setSortingOrder1(c.value);
    else sorting->setSortingOrder(c.value);
    // Both setters write the one value that is read back, whichever group was moved.
    EXPECT_EQ(sorting->sortingOrder(), c.value);
    // The offsets are always taken from the recorded orders, not the current ones, so steps do not
    // add up: after 20, the value -5 gives -5, -3, 0.
    EXPECT_EQ(orders(view), c.expected);
  }
  // A renderer destroyed meanwhile is skipped.
  engine::DestroyImmediate(view->transform()->Find("Glow")->gameObject());
  sorting->setSortingOrder(100);
  // Glow held the renderer at 2 and the skinned sprite at 3. What is left is 100 + 0, 100 + 5 and
  // the root's skinned sprite, still at 1.
  EXPECT_EQ(orders(view), (std::vector<int>{100, 105, 1}));
  // AddComponent answers the existing one, adds one where there is none, nothing for no object.
  EXPECT_EQ(OriginalSortingOrder::AddComponent(view), sorting);
  GameObject* plain = GameObject::create("Plain");
  // Set before the component is added, because the order found then is the one recorded: 3 + 4 = 7
  // here and 10 + 4 = 14 below.
  plain->AddComponent<SpriteRenderer>()->sortingOrder = 4;
  OriginalSortingOrder* added = OriginalSortingOrder::AddComponent(plain);
  ASSERT_NE(added, nullptr);
  added->setSortingOrder(3);
  EXPECT_EQ(plain->GetComponent<SpriteRenderer>()->sortingOrder, 7);
  EXPECT_EQ(OriginalSortingOrder::AddComponent(nullptr), nullptr);
  run("local s = LuaGetComponent.GetComponent(GameObject.Find('Plain'), 'OriginalSortingOrder'); s.sortingOrder = 10");
  EXPECT_EQ(plain->GetComponent<SpriteRenderer>()->sortingOrder, 14);
}

// Alpha of a sprite or group over frames: (seconds since the fade was asked for, expected alpha).
struct Sample {
  // Frames since the fade was asked for, not since the sample before; the loop runs only the
  // difference.
  int frames;
  float alpha;
};

TEST_F(ViewsTest, SpritesFadeAfterTheirDelayAndTheCallbackRunsOnceAtTheEnd) {
  GameObject* view = GameObject::create("View");
  auto* a = view->AddComponent<SpriteRenderer>();
  GameObject* child = GameObject::create("Child", view);
  auto* b = child->AddComponent<SpriteRenderer>();
  // Starts at half, to show that each sprite fades from its own alpha.
  b->color.a = 0.5f;
  GameObject* hidden = GameObject::create("Hidden", view);
  auto* c = hidden->AddComponent<SpriteRenderer>();
  // Hidden before the fade is asked for, so its sprite is left out: two fades for three sprites.
  hidden->SetActive(false);
  auto calls = std::make_shared<std::vector<engine::ValueList>>();
  // The arguments are the object, the length in seconds, the final alpha, the delay and the
  // callback.
  const auto fades = SpriteGotoAlpha::GO(view, 1.0, 0, 0.5, std::make_shared<frame_test::TestCallable>(1, calls));
  EXPECT_EQ(fades.size(), 2u);
  // 60 frames a second: the fade runs from 0.5 s to 1.5 s.
  const Sample samples[] = {{15, 1.0f}, {60, 0.5f}, {75, 0.25f}, {100, 0.0f}};
  int done = 0;
  for (const Sample& s : samples) {
    tw.frames(s.frames - done);
    done = s.frames;
    SCOPED_TRACE(s.frames);
    EXPECT_NEAR(a->color.a, s.alpha, 0.02f);
    EXPECT_NEAR(b->color.a, s.alpha * 0.5f, 0.02f);
    // Two sprites finish together, yet the callback may run only once.
    EXPECT_EQ(calls->size(), s.frames >= 90 ? 1u : 0u);
  }
  // The inactive sprite keeps its alpha.
  EXPECT_EQ(c->color.a, 1.0f);
  EXPECT_EQ(engine::Tweens::ActiveCount(), 0u);
  // Nothing to fade: the callback never runs.
  GameObject* empty = GameObject::create("Empty");
  EXPECT_TRUE(SpriteGotoAlpha::GO(empty, 0.1, 1, 0, std::make_shared<frame_test::TestCallable>(2, calls)).empty());
  EXPECT_TRUE(SpriteGotoAlpha::GO(nullptr, 0.1, 1, 0, nullptr).empty());
  // The fade asked for would have lasted 0.1 s, or 6 frames, so a late callback would show by now.
  tw.frames(20);
  EXPECT_EQ(calls->size(), 1u);
}

TEST_F(ViewsTest, GroupFadesAddTheGroupStartFromTheGivenAlphaAndReplaceEarlierFades) {
  GameObject* panel = GameObject::create("Panel");
  auto calls = std::make_shared<std::vector<engine::ValueList>>();
  // The panel has no group yet; the call adds one. Without a start value the fade begins at the
  // current alpha.
  Tween* first = SpriteGotoAlpha::GO_UGUI(panel, 1.0, 0.0, 0.0, std::make_shared<frame_test::TestCallable>(1, calls));
  ASSERT_NE(first, nullptr);
  auto* group = panel->GetComponent<engine::CanvasGroup>();
  ASSERT_NE(group, nullptr);
  tw.frames(30);
  // 30 frames are half of the one second from 1 to 0.
  EXPECT_NEAR(group->alpha, 0.5f, 0.02f);
  // A second fade of the same group takes over; the first one's callback never runs.
  SpriteGotoAlpha::GO_UGUI(panel, 2.0, 1.0, 0.2, 0.0, std::make_shared<frame_test::TestCallable>(2, calls));
  // The start alpha is set at once, before any frame runs.
  EXPECT_EQ(group->alpha, 0.2f);
  // The second call must reuse the group the first one added.
  EXPECT_EQ(panel->GetComponents(*engine::registry().find<engine::CanvasGroup>()).size(), 1u);
  tw.frames(60);
  // One of two seconds from 0.2 to 1.0: 0.2 + 0.8 / 2 = 0.6.
  EXPECT_NEAR(group->alpha, 0.6f, 0.02f);
  // Game time stops at time scale 0, and so do the fades.
  tw->time().timeScale = 0;
  tw.frames(60);
  EXPECT_NEAR(group->alpha, 0.6f, 0.02f);
  tw->time().timeScale = 1;
  // One second, or 60 frames, was left when the time stopped; 70 run past the end.
  tw.frames(70);
  EXPECT_EQ(group->alpha, 1.0f);
  // The first fade would have ended long ago, so a count of 1 shows that its callback was dropped.
  ASSERT_EQ(calls->size(), 1u);
  EXPECT_EQ(SpriteGotoAlpha::GO_UGUI(nullptr, 1.0, 0.0, 0.0, nullptr), nullptr);
}

TEST_F(ViewsTest, PiecesMoveAlongTheirCellPathAtOneSpeed) {
  // The cells are row, column pairs and the last argument is the length of the whole motion in
  // seconds, not of one step.
  run("piece = GameObject.New('Piece')\n"
      "arrived = 0\n"
      "motion = GameValue.DOMovePath(piece, function() arrived = arrived + 1 end, {{0, 3}, {4, 3}}, 7)");
  GameObject* piece = GameObject::Find("Piece");
  ASSERT_NE(piece, nullptr);
  // (0,0) -> (3,0) -> (3,-4): 7 units in 7 seconds.
  struct Point {
    int frames;
    // At one unit a second, 90 frames give x = 1.5, 180 reach the corner and 300 are 5 s, 2 units
    // below it. The end is at frame 420, so 430 has arrived.
    glm::vec3 at;
  } points[] = {{90, {1.5f, 0, 0}}, {180, {3, 0, 0}}, {300, {3, -2, 0}}, {430, {3, -4, 0}}};
  int done = 0;
  for (const Point& p : points) {
    tw.frames(p.frames - done);
    done = p.frames;
    SCOPED_TRACE(p.frames);
    const glm::vec3 at = piece->transform()->localPosition();
    EXPECT_NEAR(at.x, p.at.x, 0.03f);
    EXPECT_NEAR(at.y, p.at.y, 0.03f);
    EXPECT_EQ(at.z, 0.0f);
  }
  EXPECT_EQ(eval("arrived").asInt(), 1);
  // A finished motion reads as null in scripts, even though the variable still holds it.
  EXPECT_TRUE(eval("LuaHost.IsNull(motion)").asBool());
  // Paused, killed, and a target destroyed on the way: no arrival.
  run("motion = GameValue.DOMovePath(piece, function() arrived = arrived + 1 end, {{0, 0}}, 1); motion:Pause()");
  // Twice the length of the motion: while paused the piece must not move at all.
  tw.frames(120);
  EXPECT_EQ(piece->transform()->localPosition(), glm::vec3(3, -4, 0));
  run("motion:Play()");
  tw.frames(30);
  // Half of the one second from (3, -4) to (0, 0), so y is -2.
  EXPECT_NEAR(piece->transform()->localPosition().y, -2.0f, 0.05f);
  run("motion:Kill()");
  // Long enough for the killed motion to have arrived had it gone on.
  tw.frames(60);
  EXPECT_EQ(eval("arrived").asInt(), 1);
  run("motion = GameValue.DOMovePath(piece, function() arrived = arrived + 1 end, {{1, 1}}, 1)");
  tw.frames(10);
  // Destroyed after 10 of 60 frames, while the motion still refers to it; the motion has to end
  // without its callback.
  engine::Destroy(piece);
  tw.frames(80);
  EXPECT_EQ(eval("arrived").asInt(), 1);
  EXPECT_EQ(engine::Tweens::ActiveCount(), 0u);
  // A new motion of a piece replaces the one it has, whose arrival never comes.
  run("other = GameObject.New('Other'); first = 0\n"
      "GameValue.DOMovePath(other, function() first = first + 1 end, {{5, 5}}, 1)\n"
      "GameValue.DOMovePath(other, nil, {{1, 2}}, 1)");
  tw.frames(90);
  EXPECT_EQ(eval("first").asInt(), 0);
  // The second motion leads to row 1, column 2, which is (2, -1).
  EXPECT_EQ(engine::GameObject::Find("Other")->transform()->localPosition(), glm::vec3(2, -1, 0));
  // An empty path is an error, while a missing piece quietly gives nil.
  EXPECT_NE(errorOf("GameValue.DOMovePath(GameObject.New('X'), nil, {}, 1)").find("no cells"), std::string::npos);
  EXPECT_TRUE(eval("GameValue.DOMovePath(nil, nil, {{1, 1}}, 1) == nil").asBool());
}

// A board under a camera, with the three callbacks recorded in lists that each test reads.
struct TouchTest : ViewsTest {
  GameObject* board = nullptr;
  puzzle::SquareContainer* container = nullptr;
  engine::Camera* camera = nullptr;
  // Shared with the callback given to the container, so that the calls can be read here after each
  // frame.
  std::shared_ptr<std::vector<engine::ValueList>> downs = std::make_shared<std::vector<engine::ValueList>>();
  std::shared_ptr<std::vector<engine::ValueList>> ups = std::make_shared<std::vector<engine::ValueList>>();
  std::shared_ptr<std::vector<engine::ValueList>> drags = std::make_shared<std::vector<engine::ValueList>>();

  TouchTest() {
    GameObject* cam = GameObject::create("BoardCamera");
    cam->transform()->setPosition({0, 0, -10});
    camera = cam->AddComponent<engine::Camera>();
    GameObject* scene = GameObject::create("PebbleScene");
    auto* main = scene->AddComponent<puzzle::PebbleMain>();
    // The container finds the board camera through the manager; the second test clears this to see
    // touches ignored.
    main->_eCamera = engine::Ref<engine::Camera>(camera);
    // An 11 x 9 board whose cell (0, 0) sits at world (-5, 4).
    board = GameObject::create("SquareContainer");
    board->transform()->setPosition({-5, 4, 0});
    auto* box = board->AddComponent<engine::BoxCollider2D>();
    // With the offset of (5, -4) the box covers local x from -0.5 to 10.5 and y from -8.5 to 0.5.
    // Each cell is thus centred on whole numbers and the outer cells are covered to their edges.
    box->size = {11, 9};
    box->offset = {5, -4};
    container = board->AddComponent<puzzle::SquareContainer>();
    container->onMouseDown = std::make_shared<frame_test::TestCallable>(1, downs);
    container->onMouseUp = std::make_shared<frame_test::TestCallable>(2, ups);
    container->onMouseDrag = std::make_shared<frame_test::TestCallable>(3, drags);
  }
  // Goes from board to world to screen with the test's own camera, so the touches do not depend on
  // the window size.
  glm::vec2 screenOf(glm::vec2 local) {
    return glm::vec2(camera->WorldToScreenPoint(board->transform()->TransformPoint(glm::vec3(local, 0))));
  }
};

engine::ValueList cell(int row, int column) { return {row, column}; }

TEST_F(TouchTest, TouchesReachTheBoardAsTheCellUnderTheFinger) {
  // The column is x and the row is minus y, each rounded to the nearest whole number, with halves
  // going to the even one: 3.5 gives column 4, but 2.5 gives column 2 and -2.5 gives row 2.
  struct Case {
    glm::vec2 local;
    int row, column;
  } cases[] = {{{3.5f, -2.5f}, 2, 4}, {{0, 0}, 0, 0}, {{2.5f, -3.5f}, 4, 2}, {{10.2f, -7.6f}, 8, 10}, {{4.4f, -0.4f}, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.local.x << "," << c.local.y);
    downs->clear();
    ups->clear();
    drags->clear();
    engine::TouchInput::down(0, screenOf(c.local));
    // Touches are only noticed when a frame runs.
    tw.frames(1);
    ASSERT_EQ(downs->size(), 1u);
    EXPECT_EQ(downs->back(), cell(c.row, c.column));
    // The frame of the press does not count as a drag.
    EXPECT_TRUE(drags->empty());
    engine::TouchInput::move(0, screenOf({1.2f, -6.7f}));
    tw.frames(1);
    ASSERT_EQ(drags->size(), 1u);
    const engine::ValueList& d = drags->back();
    // A drag passes the rounded row and column and then the exact ones: y = -6.7 and x = 1.2 give
    // 7, 1, 6.7, 1.2.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].asInt(), 7);
    EXPECT_EQ(d[1].asInt(), 1);
    EXPECT_NEAR(d[2].asNumber(), 6.7, 1e-3);
    EXPECT_NEAR(d[3].asNumber(), 1.2, 1e-3);
    // A finger held still keeps dragging.
    tw.frames(1);
    EXPECT_EQ(drags->size(), 2u);
    engine::TouchInput::up(0, screenOf(c.local));
    tw.frames(1);
    ASSERT_EQ(ups->size(), 1u);
    EXPECT_EQ(ups->back(), cell(c.row, c.column));
    EXPECT_FALSE(container->pressed());
    // After the finger is lifted further frames must report nothing more.
    tw.frames(2);
    EXPECT_EQ(downs->size(), 1u);
    EXPECT_EQ(ups->size(), 1u);
    EXPECT_EQ(drags->size(), 2u);
  }
}

TEST_F(TouchTest, OnlyPressesThatBeganOnTheBoardAreReportedAndTheyAlwaysEnd) {
  // Beside the board: nothing at all.
  engine::TouchInput::down(0, screenOf({13, 0}));
  // Column 13 is outside the collider, so the press never starts, and moving onto the board later
  // does not start one either.
  tw.frames(1);
  engine::TouchInput::move(0, screenOf({3, 0}));
  tw.frames(1);
  engine::TouchInput::up(0, screenOf({3, 0}));
  tw.frames(1);
  EXPECT_TRUE(downs->empty() && drags->empty() && ups->empty());
  // Begun on the board and lifted beside it: the press still ends, with the cell it ended over.
  engine::TouchInput::down(0, screenOf({1, -1}));
  tw.frames(1);
  engine::TouchInput::up(0, screenOf({13, -2}));
  tw.frames(1);
  ASSERT_EQ(ups->size(), 1u);
  // Column 13 does not exist on this board: whoever handles the end of a press has to check the
  // range.
  EXPECT_EQ(ups->back(), cell(2, 13));
  // A cancelled finger ends the press where it was last seen.
  engine::TouchInput::down(0, screenOf({2, -3}));
  tw.frames(1);
  engine::TouchInput::cancel(0);
  tw.frames(1);
  ASSERT_EQ(ups->size(), 2u);
  // The finger went down at (2, -3), so the press ends at row 3, column 2.
  EXPECT_EQ(ups->back(), cell(3, 2));
  // The most recent finger is the one that counts.
  engine::TouchInput::down(0, screenOf({13, 0}));
  // Both fingers go down in the same frame. The first is beside the board; had it counted, no
  // press would be reported.
  engine::TouchInput::down(1, screenOf({5, -5}));
  tw.frames(1);
  ASSERT_EQ(downs->size(), 3u);
  EXPECT_EQ(downs->back(), cell(5, 5));
  // Both are lifted and frames run, so that no press is left over for the check without a camera.
  engine::TouchInput::up(0, screenOf({13, 0}));
  engine::TouchInput::up(1, screenOf({5, -5}));
  tw.frames(3);
  // Without the board camera nothing is reported.
  GameValue::emain()->_eCamera = {};
  const std::size_t before = downs->size();
  engine::TouchInput::down(0, screenOf({1, -1}));
  tw.frames(1);
  EXPECT_EQ(downs->size(), before);
}

TEST_F(TouchTest, ScriptCallbacksReceiveRowAndColumn) {
  run("local sc = LuaGetComponent.GetComponent(GameObject.Find('SquareContainer'), 'SquareContainer')\n"
      "sc.onMouseDown = function(r, c) downAt = r .. ',' .. c end");
  engine::TouchInput::down(0, screenOf({3.5f, -2.5f}));
  tw.frames(1);
  // The row comes first: y = -2.5 gives 2 and x = 3.5 gives 4.
  EXPECT_EQ(eval("downAt").asString(), "2,4");
}

TEST_F(ViewsTest, TheBoardManagerStartsTheScriptsAndRaisesLateUpdateOnItsOwnBus) {
  // Both scripts are written before InitStart, which loads them by name.
  script("Main.lua", "function Main() end");
  script("lua_data/Pebble/LuaMain.lua",
         "TQLuaMain = {}\n"
         "function TQLuaMain.Init(level, flag) started = tostring(level) .. ' ' .. tostring(flag)\n"
         "  ticks = 0; GameValue.PEBBLE_EVENT:addListener('LATE_UPDATE', function() ticks = ticks + 1 end) end\n"
         "function TQLuaMain.OnDestroy() destroyed = true end");
  lua()->InitStart();
  GameObject* scene = GameObject::create("PebbleScene");
  auto* main = scene->AddComponent<puzzle::PebbleMain>();
  EXPECT_EQ(GameValue::emain(), main);
  // A Ref becomes empty when its object is destroyed, so the test can ask about the bus after the
  // scene has gone.
  engine::Ref<frame::EventManager> bus(GameValue::PEBBLE_EVENT());
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->gameObject(), scene);
  // The board's bus is its own and not the one the facade holds, so the two sets of listeners stay
  // apart.
  EXPECT_NE(bus.get(), frame::AppFacade::Instance().GetManager<frame::EventManager>(frame::ManagerName::Event));
  main->StartGame(12, true);
  // The arguments of StartGame reach TQLuaMain.Init unchanged.
  EXPECT_EQ(eval("started").asString(), "12 true");
  tw.frames(3);
  // One LATE_UPDATE for each frame after Init added the listener.
  EXPECT_EQ(eval("ticks").asInt(), 3);
  engine::Destroy(scene);
  // Destroy only marks the object; it goes at the end of this frame, when OnDestroy runs in the
  // script.
  tw.frames(1);
  EXPECT_TRUE(eval("destroyed").asBool());
  EXPECT_FALSE(bus);
  // The static references must not outlive the scene.
  EXPECT_EQ(GameValue::emain(), nullptr);
  EXPECT_EQ(GameValue::PEBBLE_EVENT(), nullptr);
  EXPECT_TRUE(eval("GameValue.pebbleCamera == nil").asBool());
  // A bus assigned in the scene is used as it is.
  GameObject* other = GameObject::create("Other");
  auto* own = other->AddComponent<frame::EventManager>();
  GameObject* scene2 = GameObject::create("PebbleScene2");
  // While the object is inactive the component does not start up, so the bus can be assigned
  // before it looks for one.
  scene2->SetActive(false);
  auto* main2 = scene2->AddComponent<puzzle::PebbleMain>();
  main2->_pebbleEvent = engine::Ref<frame::EventManager>(own);
  scene2->SetActive(true);
  EXPECT_EQ(GameValue::PEBBLE_EVENT(), own);
  // No second bus was added beside the assigned one.
  EXPECT_EQ(scene2->GetComponent<frame::EventManager>(), nullptr);
  int ticks = 0;
  own->addListener("LATE_UPDATE", frame::ManyParamsAction(&ticks, 1, [&ticks](const engine::ValueList&) { ++ticks; }));
  tw.frames(2);
  EXPECT_EQ(ticks, 2);
  // Its end (at the end of the frame of the request) clears the bus for good.
  engine::Destroy(scene2);
  tw.frames(3);
  // The bus belongs to another object and still exists, but its listeners are gone.
  EXPECT_TRUE(own->cleared());
  EXPECT_EQ(own->listenerCount("LATE_UPDATE"), 0u);
  // Three frames add only one tick to the two before: the frame of the request still raises the
  // event, the next two do not.
  EXPECT_EQ(ticks, 3);
}

TEST_F(ViewsTest, TheCrownTakesTheMaterialOfThePieceColour) {
  // The order is the numbering, counted from 1, so 1 is "lan" and 6 is "huang".
  const char* colours[] = {"lan", "zi", "lv", "cheng", "hong", "huang"};
  for (const char* c : colours)
    content.write(std::string("Resources/Pebble/Material/HuangGuan_") + c + ".mat", std::string(R"({"shader": ")") + c + "\"}");
  GameObject* crown = GameObject::create("Crown");
  auto* change = crown->AddComponent<puzzle::changeTexture>();
  // The renderer sits on a child, which changeskin has to find below its own object.
  GameObject* mesh = GameObject::create("Mesh", crown);
  auto* renderer = mesh->AddComponent<engine::MeshRenderer>();
  struct Case {
    int num;
    // Each material file names its colour as the shader, so the shader tells which file was
    // loaded.
    const char* shader;  // nullptr: unchanged
  } cases[] = {{1, "lan"}, {6, "huang"}, {0, nullptr}, {7, nullptr}, {3, "lv"}, {-1, nullptr}, {4, "cheng"}};
  // The colour last accepted. Numbers out of range leave the material alone, so 0 and 7 after 6
  // must still show "huang".
  std::string last = "none";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.num);
    engine::log::Capture log;
    change->changeskin(c.num);
    EXPECT_TRUE(log.contains("Mesh"));
    if (c.shader) last = c.shader;
    engine::Material* material = renderer->sharedMaterial();
    if (last == "none") {
      EXPECT_EQ(material, nullptr);
    } else {
      ASSERT_NE(material, nullptr);
      EXPECT_EQ(material->shader, last);
      // The material is named after its file, without the folder or the ending.
      EXPECT_EQ(material->name, "HuangGuan_" + last);
    }
  }
  EXPECT_EQ(puzzle::changeTexture::materialPath(5), "Pebble/Material/HuangGuan_hong");
}

}  // namespace
