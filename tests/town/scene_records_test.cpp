// The town's scene records and helpers: what the scripts read of groups, cells and elements, views
// made when their placeholder shows, and the camera shake.
#include <gtest/gtest.h>

#include "engine/content/scene_loader.h"
#include "engine/render/camera.h"
#include "tests/town/town_fixture.h"
#include "town/scene_records.h"

using namespace town_test;
using engine::GameObject;

namespace {

// Covers the records that Lua scripts read, the swap between placeholder and real views, and the
// camera shake. Records are authored as JSON text, loaded into live objects and then read and
// written from Lua, with results passed back through Lua globals. The view and shake tests drive
// the C++ objects directly and step frames of 0.05 s, because replaced objects go away and a shake
// advances only as frames run. The shake switch is static, so it belongs to the class and not to
// one camera.
struct SceneRecordsTest : TownTest {
  SceneRecordsTest() : TownTest(0.05) {}
  GameObject* load(const std::string& json) { return engine::SceneLoader(content.path()).instantiateFromText(json, "t.json"); }
};

TEST_F(SceneRecordsTest, ScriptsReadTheRecordsAsAuthored) {
  // _groupList points at block/house, which appears later in the same text, so the reference can
  // be resolved only once that child has been built.
  load(R"({"name": "block", "components": [{"type": "VBlock", "fields": {"_id": 3, "_groupList": [{"ref": "block/house", "component": "VGroup"}]}}],
    "children": [{"name": "house", "components": [
      {"type": "VGroup", "fields": {"_itemID": 12, "_isCanInteractive": true, "_taskID": 5, "_showTaskId": "t9",
                                    "buildCDPos": {"ref": "block/house/cd"}}},
      {"type": "VCell", "fields": {"_type": 2, "_path": "a/b", "_id": "c7"}},
      {"type": "Element", "fields": {"_id": 4, "_PreviewObj": {"ref": "block/house/preview"}}},
      {"type": "ClickGame", "fields": {"_clicktag": 6}}],
      "children": [{"name": "cd"}, {"name": "preview"}]}]})");
  // Lists are indexed from 1 here. HideTaskId, Priority and IsCanChangeSkin aren't authored, so
  // the 0, false and true expected for them are defaults.
  run(R"(local b = GameObject.Find("block"):GetComponent("VBlock")
         local g = b.GropuList[1]
         group = string.format("%d %d %s %s %d %s %s %s", b.Id, g.ItemID, tostring(g.IsCanInteractive), g.ShowTaskId, g.TaskID,
                               g.HideTaskId, g:GetBuildCDPos().gameObject.name, tostring(g.Priority))
         g.IsCanInteractive = false
         local house = GameObject.Find("block/house")
         local c = house:GetComponent("VCell")
         c.Id = "c8"
         cell = string.format("%d %s %s", c.Type, c.Path, c.Id)
         local e = house:GetComponent("Element")
         e:SetPreviewObjActive(false)
         element = string.format("%d %s %s", e.ElementId, tostring(e.IsCanChangeSkin), e:getPreviewObj().name)
         local k = house:GetComponent("ClickGame")
         k.clicktag = 99
         click = k.clicktag)");
  EXPECT_EQ(text("group"), "3 12 true t9 5 0 cd false");
  // The assignment made in Lua lands in the C++ field, not in a script-side copy.
  EXPECT_FALSE(GameObject::Find("block/house")->GetComponent<town::VGroup>()->_isCanInteractive);
  EXPECT_EQ(text("cell"), "2 a/b c8");
  EXPECT_EQ(text("element"), "4 true preview");
  EXPECT_FALSE(GameObject::Find("block/house")->transform()->Find("preview")->gameObject()->activeSelf());
  EXPECT_EQ(eval("click").asInt(), 6) << "setting the click tag does nothing";
}

TEST_F(SceneRecordsTest, ViewsAreMadeWhileTheirPlaceholderShowsAndDroppedWhenItHides) {
  content.write("Resources/views/House.json", R"({"name": "HouseView", "children": [{"name": "roof"}]})");
  GameObject* town = GameObject::create("town");
  GameObject* street = GameObject::create("street", town);
  auto* list = town->AddComponent<town::ARViewList>();
  std::vector<GameObject*> spots;
  for (int i = 0; i < 3; ++i) {
    GameObject* spot = GameObject::create("house" + std::to_string(i), street);
    spot->transform()->setPosition({static_cast<float>(i), 0, 0});
    auto* v = spot->AddComponent<town::GroupView>();
    v->_path = "views/House";
    list->_viewList.emplace_back(v);
    spots.push_back(spot);
  }
  spots[1]->SetActive(false);
  list->refresh();
  tw.frames(1);
  // refresh() without paths leaves the new view in the list entry. The entry is tested before it
  // is followed, so a lost one fails the test instead of crashing it.
  ASSERT_TRUE(list->_viewList[0] && list->_viewList[0]->_isInstance);
  EXPECT_NE(list->_viewList[0]->transform()->Find("roof"), nullptr) << "the real view, copied from its template";
  // The template is called HouseView, so this name comes from the placeholder.
  EXPECT_EQ(list->_viewList[0]->gameObject()->name(), "house0");
  EXPECT_EQ(list->_viewList[0]->transform()->position(), glm::vec3(0, 0, 0));
  EXPECT_FALSE(list->_viewList[1]->_isInstance) << "inactive: stays a placeholder";
  // Hidden again when its object goes inactive.
  list->_viewList[0]->gameObject()->SetActive(false);
  list->refresh();
  tw.frames(1);
  ASSERT_TRUE(list->_viewList[0]);
  EXPECT_FALSE(list->_viewList[0]->_isInstance);
  EXPECT_EQ(list->_viewList[0]->transform()->Find("roof"), nullptr);

  // By path (house1, inactive, is still a placeholder): the placeholders under the paths show; the
  // list keeps its entries.
  struct Case {
    std::vector<std::string> paths;
    bool match;
  };
  // The node's own path is town/street/house1. It matches an entry that equals it or goes on after
  // it with a slash; town/street and town/street/house are shorter, so neither matches even though
  // the node's path begins with them.
  const Case cases[] = {
      {{"town/street/house1"}, true},
      {{"town/street/house1/door"}, true},  // an entry below the node
      {{"town/street"}, false},             // above it
      {{"town/street/house"}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(town::ARViewList::isPath(spots[1]->transform(), c.paths), c.match) << c.paths.size();
  EXPECT_FALSE(town::ARViewList::isPath(nullptr, {"town"}));
  list->refresh({"town/street/house1/x"});
  tw.frames(1);
  EXPECT_FALSE(list->_viewList[1]) << "the entry's placeholder was replaced; the list is not changed";
  bool madeReal = false;
  // The list has lost this view, so it is looked for among the street's children. The name alone
  // would also fit a placeholder; the roof comes only from the template.
  for (std::size_t i = 0; i < street->transform()->childCount(); ++i) {
    engine::Transform* t = street->transform()->GetChild(i);
    madeReal = madeReal || (t->gameObject()->name() == "house1" && t->Find("roof"));
  }
  EXPECT_TRUE(madeReal);
}

TEST_F(SceneRecordsTest, TheCameraShakesWhileTheSwitchIsOnAndSettlesAfterwards) {
  auto* camGo = GameObject::create("cam");
  auto* cam = camGo->AddComponent<engine::Camera>();
  auto* shake = camGo->AddComponent<town::CameraShakeEffect>();
  shake->cam = cam;
  tw.frames(1);
  EXPECT_FLOAT_EQ(shake->shakeTime, 1.5f);
  tw.frames(5);
  EXPECT_EQ(cam->rect, (engine::Rect{0, 0, 1, 1})) << "still while the switch is off";
  town::CameraShakeEffect::isshakeCamera = true;
  bool moved = false;
  // The limit holds in each frame, but movement is required in just one, so a frame with a zero
  // offset doesn't fail the test.
  for (int f = 0; f < 20; ++f) {
    tw.frames(1);
    EXPECT_LE(std::abs(cam->rect.x), 0.005f);
    EXPECT_LE(std::abs(cam->rect.y), 0.005f);
    moved = moved || cam->rect.x != 0 || cam->rect.y != 0;
  }
  EXPECT_TRUE(moved);
  // Switching it on again while it runs only continues the running shake.
  const float left = shake->shakeTime;
  town::CameraShakeEffect::isshakeCamera = true;
  tw.frames(1);
  // Twenty frames have used about 1 s of the 1.5, so left is about 0.5. A restart would put the
  // time back near 1.5 and fail here.
  EXPECT_NEAR(shake->shakeTime, left - 0.05f, 1e-5f);
  // Another 1 s outlasts the roughly 0.45 s left, so the shake ends by itself, clears the switch
  // and restores the rect.
  tw.frames(20);
  EXPECT_FALSE(town::CameraShakeEffect::isshakeCamera);
  EXPECT_EQ(cam->rect, (engine::Rect{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(shake->shakeTime, 1.5f) << "ready for the next shake";
}

}  // namespace
