// Walkers: sent to points round obstacles on the path grid, facing a point and calling the scripts
// on arrival, placed instead of walking, stopped while a plot holds them, and their depth and speech
// bubble anchor.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/path/avoidance_agent.h"
#include "engine/path/path_grid.h"
#include "engine/path/path_seeker.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "tests/town/town_fixture.h"
#include "town/player.h"

using namespace town_test;
using engine::GameObject;

namespace {

struct PlayerTest : TownTest {
  engine::path::PathGrid* grid = nullptr;
  PlayerTest() : TownTest(1.0 / 30) {
    // 40 × 20 nodes of 0.5 over x in [-10, 10], y in [-5, 5], with a wall at x = 0 up to y = 3.
    grid = GameObject::create("grid")->AddComponent<engine::path::PathGrid>();
    grid->origin = {-10, -5};
    grid->nodeSize = 0.5f;
    grid->width = 40;
    grid->depth = 20;
    grid->obstacleLayers = 1 << 8;
    wall = GameObject::create("wall");
    wall->setLayer(8);
    wall->transform()->setPosition({0, -1, 0});
    wall->AddComponent<engine::BoxCollider2D>()->size = {1, 8};
    grid->Scan();
  }
  GameObject* wall = nullptr;

  town::Player* walker(glm::vec2 at, const char* name = "walker") {
    GameObject* go = GameObject::create(name);
    go->transform()->setPosition(glm::vec3(at, 0));
    go->AddComponent<engine::BoxCollider2D>()->isTrigger = true;
    go->AddComponent<engine::path::PathSeeker>();
    go->AddComponent<engine::path::AvoidanceAgent>()->radius = 0.3f;
    GameObject* skin = GameObject::create("skin", go);
    skin->transform()->setLocalPosition(town::Player::SKIN_POSITION);
    auto* role = go->AddComponent<town::PlayerRole>();
    role->_skin = skin->AddComponent<engine::Animation>();
    auto* p = go->AddComponent<town::Player>();
    p->speed = 3;
    p->moveNextDist = 0.5f;
    tw.frames(1);  // its first frame
    return p;
  }
  // One frame, and a moment of real time for the path finder's worker, whose answers come back on a
  // later frame as they would in a game.
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      tw.frames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  // Runs frames until the walker's path has come back from the worker (however busy the machine), so
  // that a count of frames after it measures walking, not waiting.
  bool pathFound(const town::Player* p) { return tw.framesUntil([&] { return p->path != nullptr; }); }
  // Runs frames until the walker reports arrival (at most `seconds`); counts the arrival calls.
  int arrivals = 0;
  void listen(town::Player* p) {
    p->setTargetReachedAction(town::hostFunction([this](std::span<const engine::Value>) { ++arrivals; }));
  }
  bool walkUntilArrived(town::Player* p, double seconds = 20) {
    const int before = arrivals;
    for (int f = 0; f < seconds * 30; ++f) {
      frame();
      if (arrivals > before) return true;
    }
    return p->targetReached;
  }
  static glm::vec2 at(const town::Player* p) { return glm::vec2(p->transform()->position()); }
  static float skinYaw(const town::Player* p) { return p->_playerRole->skin()->transform()->localEulerAngles().y; }
};

TEST_F(PlayerTest, WalksRoundTheWallFacesThePointAndCallsTheScriptsOnce) {
  town::Player* p = walker({-4, -3});
  listen(p);
  float maxXWhileBelowWallTop = -100;
  p->Move({4, -3}, {4, 10});
  for (int f = 0; f < 30 * 20 && !arrivals; ++f) {
    frame(1);
    const glm::vec2 now = at(p);
    if (now.y < 3) maxXWhileBelowWallTop = std::max(maxXWhileBelowWallTop, now.x);
    // It goes over the wall's top, never through it.
    ASSERT_FALSE(std::abs(now.x) < 0.5f && now.y < 3) << now.x << "," << now.y;
  }
  ASSERT_EQ(arrivals, 1);
  EXPECT_NEAR(at(p).x, 4, 0.2f);
  EXPECT_NEAR(at(p).y, -3, 0.2f);
  EXPECT_FALSE(p->canMove);
  EXPECT_TRUE(p->targetReached);
  // Faces straight up: 450 − 90 = 360, the same turn as 0.
  EXPECT_NEAR(std::fmod(skinYaw(p) + 360, 360), 0, 1.0f);
  frame(30);
  EXPECT_EQ(arrivals, 1) << "arrival is reported once";
  EXPECT_EQ(p->transform()->position().z, 0);
}

TEST_F(PlayerTest, WhileWalkingTheSkinTurnsTowardTheWay) {
  town::Player* p = walker({-8, 4});
  p->Move({-2, 4}, {0, 0});
  ASSERT_TRUE(pathFound(p));
  frame(30);
  // Walking along +x: facing 450 − 0 = 450, that is 90.
  EXPECT_NEAR(std::fmod(skinYaw(p) + 360, 360), 90, 2.0f);
  EXPECT_GT(at(p).x, -7.5f);
}

TEST_F(PlayerTest, ResetMovePlacesTheWalkerWithoutTurningIt) {
  town::Player* p = walker({-4, -3});
  listen(p);
  const float yaw = skinYaw(p);
  p->ResetMove({6, 2});
  ASSERT_TRUE(walkUntilArrived(p));
  EXPECT_EQ(at(p), glm::vec2(6, 2));
  EXPECT_FLOAT_EQ(skinYaw(p), yaw);
}

TEST_F(PlayerTest, APlotHoldingTheWalkerTurnsMovesIntoStops) {
  town::Player* p = walker({-4, -3});
  p->transform()->setPosition({-4, -3, 2});
  p->SetIsMonitorOrder(false);
  EXPECT_TRUE(p->playingTL);
  EXPECT_FALSE(p->GetIsMonitorOrder());
  EXPECT_EQ(p->transform()->position().z, 0);
  p->Move({-2, -3}, {0, 0});
  p->ResetMove({-2, -3});
  EXPECT_FALSE(p->canMove);
  EXPECT_FALSE(p->canSearch);
  frame(30);
  EXPECT_EQ(at(p), glm::vec2(-4, -3));
  // Asking for the state it is in changes nothing; handing it back lets the scripts move it again.
  p->transform()->setPosition({-4, -3, 2});
  p->SetIsMonitorOrder(false);
  EXPECT_EQ(p->transform()->position().z, 2);
  p->SetIsMonitorOrder(true);
  listen(p);
  p->Move({-2, -3}, {0, 0});
  EXPECT_TRUE(walkUntilArrived(p));
}

TEST_F(PlayerTest, AFailedSearchEndsTheMoveWhereTheWalkerStands) {
  town::Player* p = walker({-4, -3});
  listen(p);
  p->Move({40, 0}, {0, 0});  // off the grid
  ASSERT_TRUE(walkUntilArrived(p, 1));
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(at(p), glm::vec2(-4, -3));
  EXPECT_FALSE(p->canMove);
}

TEST_F(PlayerTest, AOneWaypointPathGetsTheFeetInFront) {
  town::Player* p = walker({-4, -3});
  engine::path::PathAnswer one;
  one.points = {{-3, -3}};
  one.start = {-4, -3};
  p->OnPathComplete(one);
  ASSERT_EQ(p->vectorPath.size(), 2u);
  EXPECT_EQ(p->vectorPath[0], glm::vec3(-4, -3, 0));
  EXPECT_EQ(p->vectorPath[1], glm::vec3(-3, -3, 0));
  EXPECT_TRUE(p->interpolator.valid());
}

TEST_F(PlayerTest, ABlockedWalkerArrivesOnlyWithinTwoTenthsOnBothAxes) {
  town::Player* p = walker({-8, -3});
  listen(p);
  // Someone stands on the goal and does not give way.
  town::Player* other = walker({-4, -3}, "stander");
  other->controller->locked = true;
  p->Move({-4, -3}, {0, 0});
  ASSERT_TRUE(pathFound(p));
  for (int f = 0; f < 30 * 6; ++f) frame(1);
  EXPECT_EQ(arrivals, 0) << "blocked short of the end, it keeps trying";
  EXPECT_TRUE(p->canMove);
  EXPECT_GT(std::abs(at(p).x + 4), 0.2f);
  EXPECT_LT(std::abs(at(p).x + 4), 1.0f);
  // The way clears: it walks on and arrives.
  other->gameObject()->SetActive(false);
  EXPECT_TRUE(walkUntilArrived(p, 5));
  EXPECT_EQ(arrivals, 1);
}

TEST_F(PlayerTest, TheFeetFollowTheBubbleAnchorWithTheCameraZoom) {
  auto* cam = GameObject::create("cam");
  cam->setTag("MainCamera");
  cam->AddComponent<engine::Camera>()->orthographicSize = 5.5f;
  town::Player* p = walker({-4, -3});
  EXPECT_EQ(p->GetFeetPosition(), glm::vec3(-4, -3, 0)) << "no anchor: the walker's own position";
  GameObject* anchorGo = GameObject::create("anchor", p->gameObject());
  auto* anchor = anchorGo->AddComponent<town::PlayerDialogPos>();
  anchor->posX = 1;
  anchor->posY = 2;
  p->UIHeadDialogTran = anchor;
  p->markX = anchor->posX;
  p->markY = anchor->posY;
  // k = 5.5 − 3.5 = 2: (1 − 0.464, 2 − 0.552) under the walker.
  const glm::vec3 feet = p->GetFeetPosition();
  EXPECT_NEAR(feet.x, -4 + 0.536f, 1e-5f);
  EXPECT_NEAR(feet.y, -3 + 1.448f, 1e-5f);
}

TEST_F(PlayerTest, SkinDepthResetAndState) {
  town::Player* p = walker({-4, -3});
  engine::Transform* skin = p->_playerRole->skin()->transform();
  p->transform()->setPosition({-4, -3, 3});
  p->setPlayerRoleSkinZ(-12);
  EXPECT_EQ(p->transform()->position().z, 0);
  EXPECT_FLOAT_EQ(p->getPlayerRoleSkinZ(), -12);
  EXPECT_FLOAT_EQ(p->GetPlayerRolePos().z, -12);
  p->roleResetZ();
  EXPECT_EQ(skin->localPosition(), town::Player::SKIN_POSITION);
  EXPECT_FALSE(p->resetZ);
  // While a plot holds it, its skin depth is the plot's.
  p->SetIsMonitorOrder(false);
  p->setPlayerRoleSkinZ(-3);
  EXPECT_FLOAT_EQ(p->getPlayerRoleSkinZ(), -10);
  // Without a role the reset waits for the walker's first frame.
  GameObject* bare = GameObject::create("bare");
  auto* q = bare->AddComponent<town::Player>();
  q->roleResetZ();
  EXPECT_TRUE(q->resetZ);
  p->playerState = 3;
  p->playerId = 7;
  p->allBoxColliderPlayer.emplace_back(q);
  p->ResetPlayer();
  EXPECT_EQ(p->playerState + p->lastPlayerState + p->interactiveObjId + p->playerId, 0);
  EXPECT_TRUE(p->allBoxColliderPlayer.empty());
}

TEST_F(PlayerTest, ScriptsSeeTheWalker) {
  town::Player* p = walker({-4, -3});
  p->gameObject()->setName("hero");
  listen(p);
  run(R"(hero = GameObject.Find("hero"):GetComponent("Player")
         hero.PlayerId = 11
         hero:SetSpeed(4)
         hero:Move(Vector2(-2, -3), Vector2(0, 0))
         skinPos = Player.SKIN_POSITION)");
  EXPECT_EQ(p->playerId, 11);
  EXPECT_FLOAT_EQ(p->speed, 4);
  EXPECT_TRUE(walkUntilArrived(p));
  EXPECT_NEAR(eval("skinPos.y").asNumber(), 5.8, 1e-5);
}

}  // namespace

namespace {

struct DepthTest : PlayerTest {
  // A sorting area 4 wide and 2 high around (0, 0): its lower edge is at y = -1 (its scale 1).
  GameObject* area = nullptr;
  DepthTest() {
    area = GameObject::create("SetOrder_bridge");
    area->setTag("SetOrder");
    auto* box = area->AddComponent<engine::BoxCollider2D>();
    box->size = {4, 2};
    box->isTrigger = true;
  }
  town::Player* at(glm::vec2 p, int id) {
    town::Player* w = walker(p, ("w" + std::to_string(id)).c_str());
    w->playerId = id;
    return w;
  }
  static float z(const town::Player* p) { return p->getPlayerRoleSkinZ(); }
};

TEST_F(DepthTest, ASortingAreaPutsTheSkinBehindOrInFrontOfItsLowerEdge) {
  town::Player* p = at({0, 0.5f}, 1);  // 0.5 − 0.6 above the edge at −1: behind (z 0)
  tw.frames(1);
  EXPECT_TRUE(p->GetcurrIsSetOrder());
  EXPECT_EQ(p->setOrderObj.get(), area);
  EXPECT_FLOAT_EQ(z(p), 0);
  // Down past the edge: in front of it (−30) while it stays in the area.
  p->transform()->setPosition({0, -0.8f, 0});
  tw.frames(1);
  EXPECT_FLOAT_EQ(z(p), -30);
  // A skin already within the band is left alone.
  p->setPlayerRoleSkinZ(-22);
  tw.frames(1);
  EXPECT_FLOAT_EQ(z(p), -22);
  // Out of the area: the skin goes back under its walker.
  p->transform()->setPosition({0, -5, 0});
  tw.frames(1);
  EXPECT_FALSE(p->GetcurrIsSetOrder());
  EXPECT_EQ(p->setOrderObj.get(), nullptr);
  EXPECT_EQ(p->_playerRole->skin()->transform()->localPosition(), town::Player::SKIN_POSITION);
  // Entering from below the edge starts in front.
  p->transform()->setPosition({0, -0.9f, 0});
  tw.frames(1);
  EXPECT_FLOAT_EQ(z(p), -30);
}

TEST_F(DepthTest, WalkersInContactStepBackOneAndAHalfPerWalkerAbove) {
  // Out of the area, six walkers overlapping, one above the other; their skins start at −10, the
  // middle band.
  std::vector<town::Player*> ws;
  for (int i = 0; i < 6; ++i) ws.push_back(at({6, -4 + 0.05f * static_cast<float>(i)}, i + 1));
  tw.frames(2);
  EXPECT_FLOAT_EQ(z(ws[0]), -14) << "five or more above: the band's far end";
  EXPECT_FLOAT_EQ(z(ws[3]), -11);
  EXPECT_FLOAT_EQ(z(ws[5]), -8);
  // In the behind band the lowest, with five above it, is at −6, not −7.5; the others −1.5 per walker
  // above.
  for (town::Player* w : ws) w->setPlayerRoleSkinZ(0);
  tw.frames(2);
  EXPECT_FLOAT_EQ(z(ws[0]), -6);
  EXPECT_FLOAT_EQ(z(ws[3]), -3);
  EXPECT_FLOAT_EQ(z(ws[5]), 0);
  for (town::Player* w : ws) EXPECT_LE(z(w), 0) << "never above 0";
  EXPECT_EQ(ws[0]->allBoxColliderPlayer.size(), 5u);
  // One walking away leaves the others' lists.
  ws[5]->transform()->setPosition({-6, -4, 0});
  tw.frames(1);
  EXPECT_EQ(ws[0]->allBoxColliderPlayer.size(), 4u);
}

TEST_F(DepthTest, WhileAPlotHoldsTheWalkerContactsChangeNothing) {
  town::Player* p = at({0, -8}, 1);
  p->SetIsMonitorOrder(false);
  p->setPlayerRoleSkinZ(-12);
  p->transform()->setPosition({0, -0.8f, 0});
  tw.frames(2);
  EXPECT_FALSE(p->GetcurrIsSetOrder());
  EXPECT_FLOAT_EQ(z(p), -10) << "the plot's depth: SKIN_POSITION under the walker";
}

TEST_F(PlayerTest, TransparencyFadesTheModelsOwnMaterials) {
  frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
  town::Player* p = walker({-4, -3});
  auto shared = engine::Material::create("skin");
  std::vector<engine::SkinnedMeshRenderer*> models;
  for (const char* name : {"body", "hat"}) {
    GameObject* go = GameObject::create(name, p->gameObject());
    auto* m = go->AddComponent<engine::SkinnedMeshRenderer>();
    m->setSharedMaterials({shared});
    p->matArr.emplace_back(go);
    models.push_back(m);
  }
  p->matArr.emplace_back(GameObject::create("no model"));
  p->SetTransparency(0.25f);
  EXPECT_FLOAT_EQ(models[0]->sharedMaterial()->GetFloat("_Transparency"), 0.25f);
  EXPECT_FLOAT_EQ(models[1]->sharedMaterial()->GetFloat("_Transparency"), 0.25f);
  EXPECT_FALSE(shared->HasProperty("_Transparency")) << "each model fades its own copy";
  engine::log::Capture log;
  frame::LuaHelper::GetEventManager()->Dispatch("Transparency1");
  EXPECT_FLOAT_EQ(models[1]->sharedMaterial()->GetFloat("_Transparency"), 1);
  EXPECT_TRUE(log.contains("body"));
  EXPECT_TRUE(log.contains("hat"));
}

}  // namespace
