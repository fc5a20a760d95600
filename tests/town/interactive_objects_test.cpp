// The town's interactive objects as authored in templates and read by the scripts, their visibility
// probe, and road blocks and rescans that keep the path grid up to date.
#include <gtest/gtest.h>

#include "engine/content/content_error.h"
#include "engine/content/scene_loader.h"
#include "engine/path/path_grid.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "input_sound/sound_manager.h"
#include "tests/town/town_fixture.h"
#include "town/grid_scans.h"
#include "town/interactive_objects.h"

using namespace town_test;
using engine::GameObject;

namespace {

// The cases build objects from JSON text or by hand, drive them with Lua, events or frames of tw,
// and read the outcome from script globals, components, the log or the grid. RoadblockTest gives
// the grid tests a single row of nodes whose walkability can be compared as one string. Its
// constructor works in a fixed order: event manager, grid, Roadblock, blocks with colliders, then
// the first scan. After that a block that moves or is switched off shows in the grid only once
// something scans again.
struct InteractiveTest : TownTest {
  GameObject* load(const std::string& json) {
    return engine::SceneLoader(content.path()).instantiateFromText(json, "t.json");
  }
};

TEST_F(InteractiveTest, RecordsLoadFromTemplatesAndReachTheScripts) {
  // The second Data record is left empty so that its defaults can be read back. The pointObjects
  // refs are paths from the template's root, so "well/a" names a child built from the same text.
  // sceneNums has one entry for two points, which leaves the second point without a number of its
  // own.
  GameObject* well = load(R"({"name": "well", "components": [{"type": "RoleInteractiveData", "fields": {
      "weights": 4, "maxSlot": 2, "facePoint": [1, 2], "queuePos": [[0, 1], [0, 2]], "faceId": "up",
      "Data": [{"roleId": 150002, "weights": 3, "dialogIdArr": ["d1", "d2"], "rolePos": [5, 6]}, {}]}},
    {"type": "TouchInteraction", "fields": {"_itemId": 9, "tagPos": [[1, 1]], "_touchAnim": "shake"}},
    {"type": "MapWayPoint", "fields": {"pointObjects": [{"ref": "well/a"}, {"ref": "well/b"}], "sceneNums": [2],
                                       "InteractiveId": 7}}],
    "children": [{"name": "a"}, {"name": "b"}]})");
  ASSERT_NE(well, nullptr);
  // The results go into Lua globals, not locals, because text() and eval() read them after the
  // chunk has ended. GetInteractiveData is read as a property, without a call, and its records
  // count from 1.
  run(R"(local w = GameObject.Find("well")
         local r = w:GetComponent("RoleInteractiveData")
         local d = r.GetInteractiveData
         first = string.format("%d %d %d %s %s %d", d[1].roleId, d[1].weights, d[1].occupySlotIndex, d[1].dialogIdArr[2],
                               tostring(d[1].rolePos.x), #d)
         second = d[2].roleId
         props = string.format("%d %d %d %s %d %s", r.Weights, r.MaxSlot, r.ObjType, tostring(r.FacePoint.y), #r.QueuePos, r.FaceId)
         local t = w:GetComponent("TouchInteraction")
         touch = string.format("%d %s %d", t.InteractionId, t.TouchAnim, #t.MovePos)
         local p = w:GetComponent("MapWayPoint")
         points = string.format("%s %d %d %d", p.pointList[2].pointObject.name, p.pointList[1].sceneNum, p.pointList[2].sceneNum,
                                p.InteractiveId)
         -- Scripts make records of their own.
         local mine = InteractiveData.New()
         mine.roleId = 3
         r.Data = {mine}
         mine.roleId = 4
         replaced = r.GetInteractiveData[1].roleId)");
  // In order: roleId, weights, occupySlotIndex, the second dialog id, rolePos.x and the number of
  // records. occupySlotIndex is not in the template, so its 1 is a default.
  EXPECT_EQ(text("first"), "150002 3 1 d2 5 2");
  // The empty record still gets a role id, 150001.
  EXPECT_EQ(eval("second").asInt(), 150001);
  // The third value, ObjType, is not among the template's fields; the component supplies the 2
  // itself.
  EXPECT_EQ(text("props"), "4 2 2 2 2 up");
  EXPECT_EQ(text("touch"), "9 shake 1");
  // Point 1 takes scene number 2 from sceneNums; point 2 has no entry there and falls back to 1.
  EXPECT_EQ(text("points"), "b 2 1 7");
  EXPECT_EQ(eval("replaced").asInt(), 3) << "records given are copied";
}

TEST_F(InteractiveTest, ABadRecordFieldIsRefusedByName) {
  try {
    // The key differs from roleId only in the case of one letter, so field names must match
    // exactly. The refusal has to be a ContentError: any other exception would escape the catch
    // and fail the test.
    load(R"({"name": "x", "components": [{"type": "RoleInteractiveData", "fields": {"Data": [{"roleid": 1}]}}]})");
    ADD_FAILURE() << "accepted";
  } catch (const engine::ContentError& e) {
    EXPECT_NE(std::string(e.what()).find("roleid"), std::string::npos) << e.what();
  }
}

TEST_F(InteractiveTest, TheProbeStandsOnTheDrawnModelAndTellsWhenItIsInView) {
  auto* cam = GameObject::create("cam");
  cam->setTag("MainCamera");
  cam->AddComponent<engine::Camera>()->orthographicSize = 5;
  GameObject* house = GameObject::create("house");
  // The model's local (1, 2, 0) under the house at x = 40 gives the world position (41, 2, 0)
  // expected of the probe below.
  house->transform()->setPosition({40, 0, 0});
  GameObject* model = GameObject::create("model", house);
  model->transform()->setLocalPosition({1, 2, 0});
  model->AddComponent<engine::SpriteRenderer>();
  auto* data = house->AddComponent<town::RoleInteractiveData>();
  // A character model is preferred to a sprite, even one found later in the hierarchy.
  GameObject* well = GameObject::create("well");
  // The sign comes first under the well and stays at the origin, while the bucket stands at (7, 8,
  // 0), so the probe's position tells which of the two was chosen.
  GameObject::create("sign", well)->AddComponent<engine::SpriteRenderer>();
  GameObject* bucket = GameObject::create("bucket", well);
  bucket->transform()->setPosition({7, 8, 0});
  bucket->AddComponent<engine::SkinnedMeshRenderer>();
  auto* wellData = well->AddComponent<town::RoleInteractiveData>();
  GameObject* bare = GameObject::create("bare");
  auto* none = bare->AddComponent<town::RoleInteractiveData>();
  // Capturing starts before the first frames so that whatever they log about the bare object is
  // kept for the last check.
  engine::log::Capture log;
  tw.frames(2);
  GameObject* probe = data->sound_go.get();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->name(), "soundPoint");
  EXPECT_EQ(probe->transform()->parent(), house->transform());
  EXPECT_EQ(probe->transform()->position(), glm::vec3(41, 2, 0));
  // The probe carries a sprite renderer of its own, with colour and alpha both zero.
  EXPECT_EQ(probe->GetComponent<engine::SpriteRenderer>()->color, (engine::Color{0, 0, 0, 0}));
  EXPECT_FALSE(data->getIsin()) << "far right of the camera";
  ASSERT_NE(wellData->sound_go.get(), nullptr);
  EXPECT_EQ(wellData->sound_go->transform()->position(), glm::vec3(7, 8, 0));
  // The probe is a child of the house and moves with it to (1, 2, 0), inside the camera's half
  // height of 5. Frames have to run before the flag is read again.
  house->transform()->setPosition({0, 0, 0});
  tw.frames(2);
  EXPECT_TRUE(data->getIsin());
  // With no renderer below it, bare is never reported in view, and its name is logged after a line
  // of underscores.
  EXPECT_FALSE(none->getIsin());
  EXPECT_TRUE(log.contains("_____________________bare"));
}

TEST_F(InteractiveTest, SoundEffectsTieToInteractiveObjectsByName) {
  GameObject::create("well");  // same name, not interactive
  GameObject* interactive = GameObject::create("well");
  interactive->AddComponent<town::RoleInteractiveData>();
  tw.frames(1);
  // Names need not be unique in a scene, so the lookup has to pass over the plain "well", which
  // was created first.
  EXPECT_EQ(town::RoleInteractiveData::findByName("well"), interactive);
  EXPECT_EQ(town::RoleInteractiveData::findByName("pond"), nullptr);
}

struct RoadblockTest : TownTest {
  engine::path::PathGrid* grid = nullptr;
  town::Roadblock* roadblock = nullptr;
  std::vector<GameObject*> blocks, shadows;
  RoadblockTest() {
    // The event bus exists before the road block, which listens to it from its creation.
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    GameObject* g = GameObject::create("grid");
    grid = g->AddComponent<engine::path::PathGrid>();
    // One row of ten nodes. A block at 0.5 + 2i covers node 2i and no other: block 1 spans x from
    // 2.25 to 2.75, inside node 2.
    grid->width = 10;
    grid->depth = 1;
    grid->collisionDiameter = 0;
    roadblock = g->AddComponent<town::Roadblock>();
    // Four groups of one block each, at x = 0.5, 2.5, 4.5, 6.5; four shadows.
    for (int i = 0; i < 4; ++i) {
      GameObject* group = GameObject::create("group" + std::to_string(i));
      auto* one = group->AddComponent<town::OneRoadblock>();
      GameObject* b = GameObject::create("block", group);
      b->transform()->setPosition({0.5f + 2 * static_cast<float>(i), 0.5f, 0});
      b->AddComponent<engine::BoxCollider2D>()->size = {0.5f, 0.5f};
      one->oneRoadblock.emplace_back(b);
      roadblock->allRoadblocks.emplace_back(one);
      // The scene owns the objects; these lists only point at them, with the index equal to the
      // group number.
      blocks.push_back(b);
      shadows.push_back(GameObject::create("shadow" + std::to_string(i)));
      roadblock->shadow.emplace_back(shadows.back());
    }
    // The scan comes after the loop because it records the colliders present when it runs; done
    // earlier, it would find no blocks.
    grid->Scan();
  }
  void dispatch(const char* name, engine::ValueList args) { frame::LuaHelper::GetEventManager()->Dispatch(name, args); }
  // Draws the row as text, one character per node from x = 0: '#' is blocked, '.' is walkable.
  std::string blocked() const {
    std::string s;
    for (int x = 0; x < 10; ++x) s += grid->graph().walkable(x, 0) ? '.' : '#';
    return s;
  }
};

TEST_F(RoadblockTest, LevelsOpenBlockGroupsAndShadowsAndTheGridFollows) {
  EXPECT_EQ(blocked(), "#.#.#.#...");
  struct Case {
    const char *shadowLevel, *blockLevel;
    const char* grid;
    const char* shadowsShown;
  };
  // Group i stays while i + 3 > level; shadow i shows while level < i + 3; 5 counts as 4, 8 as 5.
  const Case cases[] = {
      {"0", "3", "..#.#.#...", "1111"},
      {"4", "5", "....#.#...", "0011"},  // 5 opens what 4 opens
      {"8", "8", "......#...", "0001"},  // 8 opens what 5 opens
      {"2", "0", "#.#.#.#...", "1111"},
  };
  // The cases run on one grid without a reset, so the last row also shows that groups opened
  // earlier close again. For block level 5, counted as 4, groups 0 and 1 open (3 and 4 are not
  // above 4) while 2 and 3 stay, which blocks nodes 4 and 6.
  for (const Case& c : cases) {
    dispatch("Roadblock", {c.shadowLevel, c.blockLevel});
    // No frame runs between the event and this check, so the handler must have rescanned before
    // Dispatch returned.
    EXPECT_EQ(blocked(), c.grid) << c.blockLevel;
    std::string shown;
    for (GameObject* s : shadows) shown += s->activeSelf() ? '1' : '0';
    EXPECT_EQ(shown, c.shadowsShown) << c.shadowLevel;
  }
  engine::log::Capture log;
  // Levels arrive as text; one that is not an integer is reported in the log.
  dispatch("Roadblock", {"x", "1"});
  EXPECT_TRUE(log.contains("Roadblock: expected a shadow level and a block level as integers"));
}

TEST_F(RoadblockTest, RefreshRoadblockScansAtOnceOrOverFrames) {
  // Switching the block off does not change the grid by itself; the event brings the rescan. Any
  // text other than "ScanAsync" is meant to scan at once.
  blocks[0]->SetActive(false);
  dispatch("RefreshRoadblock", {"anything"});
  EXPECT_EQ(blocked(), "..#.#.#...");
  blocks[1]->SetActive(false);
  dispatch("RefreshRoadblock", {});
  EXPECT_EQ(blocked(), "....#.#...") << "no text scans at once too";
  blocks[2]->SetActive(false);
  // The count is taken just before the event, so the last check proves that the asynchronous
  // request made exactly one full scan.
  const auto scansBefore = grid->fullScans();
  // Spread over frames, a step a frame (here one step does it all).
  dispatch("RefreshRoadblock", {"ScanAsync"});
  tw.frames(1);
  EXPECT_EQ(blocked(), "......#...");
  EXPECT_EQ(grid->fullScans(), scansBefore + 1);
}

TEST_F(RoadblockTest, UpdateScanKeepsTheGridUpToDateFromOneSecondOn) {
  grid->gameObject()->AddComponent<town::UpdateScan>();
  // The first frame lasts no time and later ones a quarter second each, so the checks below fall
  // at 0.5 s, before the first rescan, and at 1.25 s, after it.
  tw.frames(1);
  blocks[3]->transform()->setPosition({9.5f, 0.5f, 0});
  tw.frames(2);  // half a second
  EXPECT_EQ(blocked(), "#.#.#.#...");
  tw.frames(3);
  // The block has left node 6 for node 9, and one rescan both frees the old node and blocks the
  // new one.
  EXPECT_EQ(blocked(), "#.#.#....#");
  blocks[3]->transform()->setPosition({8.5f, 0.5f, 0});
  tw.frames(1);
  EXPECT_EQ(blocked(), "#.#.#...#.") << "every frame from then on";
}

}  // namespace
