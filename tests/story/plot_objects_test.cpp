// Plot slots, role hang points and the shared helpers: the scene path lookup among partial matches,
// track binding, slots loaded from templates or handed in, and what they give back.
#include <gtest/gtest.h>

#include "engine/animation/animation.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/animation/timeline.h"
#include "story/plot_hang_point.h"
#include "story/plot_object.h"
#include "story/plot_util.h"
#include "tests/story/story_fixture.h"
#include "town/role.h"

using engine::GameObject;
using story::PlotObject;
using story::PlotUtil;
using story_test::StoryTest;

namespace {

struct PlotObjectsTest : StoryTest {
  // A role object with a skin child.
  static town::Role* makeRole(const std::string& name, GameObject* parent, const std::string& skinName = "Skin") {
    GameObject* go = make(name, parent);
    GameObject* skin = make(skinName, go);
    auto* r = go->AddComponent<town::Role>();
    r->_skin = skin->AddComponent<engine::Animation>();
    r->_path = name;
    return r;
  }
  // A slot under `root` with its settings; Awake (the load of a slot that is not delayed) runs at once.
  static PlotObject* makeSlot(GameObject* root, const std::string& name, const std::string& path, bool delay = false) {
    GameObject* go = GameObject::createDetached(name).release();
    auto* slot = go->AddComponent<PlotObject>();
    slot->_path = path;
    slot->_isDelay = delay;
    slot->_roleName = "Plot" + name;
    slot->_skinName = "PlotSkin";
    GameObject::place(std::unique_ptr<GameObject>(go), root);
    return slot;
  }
};

TEST_F(PlotObjectsTest, PathLookupPrefersExactMatchesThenTheDeepestPartialOne) {
  GameObject* town = make("Town");
  GameObject* street = make("Street", town);
  make("House", street);
  GameObject* other = make("Other");
  make("Lamp", make("Street", other));
  make("Street", make("Hidden", nullptr, false));
  make("Ann", make("RoleManager"));

  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"Ann", "RoleManager/Ann"},                // a plain name: any active object so named
      {"Town/Street/House", "Town/Street/House"}, // exact
      {"Town/Street/Nope", "Town/Street"},       // the last part missing: the second
      {"Town/Nope/House", "Town"},               // the second missing too: the first
      {"Town/Street/Lamp", "Other/Street/Lamp"}, // an exact match under another root wins
      {"Nowhere/Street/Gate", "Town/Street"},    // best partial among the roots; a tie keeps the earlier
      {"Hidden/Street", "Town/Street"},          // inactive roots are not searched; Town/Street ends in the name
      {"Nowhere/Nothing", "none"},               // nothing followed at all
      {"Nowhere/Other", "Other"},                // a root named like the last part answers
      {"Ann/Skin", "RoleManager/Ann"},           // the first part names any active object, not only roots
  };
  for (const Case& c : cases) EXPECT_EQ(pathOf(PlotUtil::FindSceneObject(c.path)), c.want) << c.path;
}

TEST_F(PlotObjectsTest, AnimationTracksBindTheObjectsAnimatorAddingOne) {
  auto asset = engine::TimelineAsset::fromJson(
      R"({"tracks": [{"stream": "Hero", "kind": "animation", "clips": [{"start": 0, "duration": 1, "animation": "walk"}]},
                     {"stream": "Door", "kind": "activation"}]})",
      "bind.timeline");
  GameObject* root = make("Plot");
  auto* pd = root->AddComponent<engine::TimelinePlayer>();
  pd->setAsset(asset);
  GameObject* hero = make("Hero");
  GameObject* door = make("Door");
  const auto outputs = pd->outputs();
  PlotUtil::SetGenericBinding(pd, outputs[0], hero);
  PlotUtil::SetGenericBinding(pd, outputs[1], door);
  PlotUtil::SetGenericBinding(pd, outputs[1], nullptr);  // a missing object changes nothing
  auto* animator = hero->GetComponent<engine::Animator>();
  ASSERT_NE(animator, nullptr);
  EXPECT_EQ(pd->GetGenericBinding("Hero"), animator);
  EXPECT_EQ(pd->GetGenericBinding("Door"), door);
  // Binding again reuses the animator.
  PlotUtil::SetGenericBinding(pd, outputs[0], hero);
  EXPECT_EQ(hero->GetComponents(*engine::registry().find<engine::Animator>()).size(), 1u);
}

TEST_F(PlotObjectsTest, SlotsLoadTheirTemplateThroughTheScriptsOrTheBuiltInResources) {
  content.write("Resources/prefabs/Crate.json", R"({"name": "Crate", "children": [{"name": "Lid"}]})");
  content.write("Resources/prefabs/Hollow/Roles/Ann.json", R"({"name": "Ann"})");
  GameObject* barrel = make("Barrel");
  run(R"(asked = {}
         barrel = GameObject.Find("Barrel")
         ViewFactory = {}
         function ViewFactory.load(path, extra)
           asked[#asked + 1] = path
           if path == "fx/Barrel" then return barrel end
           if path == "fx/Number" then return 7 end
         end)");
  GameObject* root = make("Plot");
  PlotObject* fromScripts = makeSlot(root, "A", "fx/Barrel");
  PlotObject* fromResources = makeSlot(root, "B", "prefabs/Crate");
  PlotObject* refused = makeSlot(root, "C", "fx/Number");
  PlotObject* roleSlot = makeSlot(root, "D", "prefabs/Hollow/Roles/Ann");

  ASSERT_TRUE(fromScripts->_go);
  EXPECT_EQ(pathOf(fromScripts->_go.get()), "Plot/A/Barrel");
  EXPECT_NE(fromScripts->_go.get(), barrel);
  ASSERT_TRUE(fromResources->_go);
  EXPECT_EQ(pathOf(fromResources->_go.get()), "Plot/B/Crate");
  EXPECT_EQ(fromResources->_go->transform()->childCount(), 1u);
  // An answer that is not an object is no template, and the resources are not asked then.
  EXPECT_FALSE(refused->_go);
  // In play a role slot loads nothing; in authoring it loads like any other.
  EXPECT_FALSE(roleSlot->_go);
  EXPECT_TRUE(roleSlot->isRole());
  roleSlot->initPlotObject(true);
  ASSERT_TRUE(roleSlot->_go);
  EXPECT_EQ(roleSlot->_go->name(), "Ann");
  EXPECT_EQ(text("table.concat(asked, ',')"), "fx/Barrel,prefabs/Crate,fx/Number,prefabs/Hollow/Roles/Ann");

  // Loading again with an object does nothing; a fresh load clears the slot's old children first.
  fromResources->initPlotObject(false);
  EXPECT_EQ(fromResources->transform()->childCount(), 1u);
  make("leftover", fromScripts->gameObject());
  fromScripts->_go = nullptr;
  fromScripts->initPlotObject(false);
  tw.frames(1);
  ASSERT_EQ(fromScripts->transform()->childCount(), 1u);
  EXPECT_EQ(fromScripts->transform()->GetChild(0)->gameObject(), fromScripts->_go.get());
}

TEST_F(PlotObjectsTest, FixedSlotsBuildAtTheSceneRootAndKeepTheirObject) {
  content.write("Resources/prefabs/Sign.json", R"({"name": "Sign"})");
  GameObject* root = make("Plot");
  GameObject* go = GameObject::createDetached("F").release();
  auto* slot = go->AddComponent<PlotObject>();
  slot->_path = "prefabs/Sign";
  slot->_isFixed = true;
  GameObject::place(std::unique_ptr<GameObject>(go), root);
  ASSERT_TRUE(slot->_go);
  EXPECT_EQ(pathOf(slot->_go.get()), "Sign");
  slot->end();
  tw.frames(1);
  EXPECT_TRUE(slot->_go);
  EXPECT_FALSE(slot->_isEnd);
}

TEST_F(PlotObjectsTest, DelayedSlotsTakeHandedInObjectsAndGiveThemBack) {
  GameObject* manager = make("RoleManager");
  GameObject* home = make("Home", manager);
  home->transform()->setPosition({3, 4, 0});
  town::Role* ann = makeRole("Ann", home, "AnnSkin");
  ann->transform()->setLocalPosition({1, 0, 0});
  GameObject* root = make("Plot");
  root->transform()->setPosition({-10, 0, 0});
  PlotObject* notDelayed = makeSlot(root, "A", "");
  PlotObject* empty = makeSlot(root, "B", "", true);
  PlotObject* annSlot = makeSlot(root, "C", "", true);

  EXPECT_FALSE(notDelayed->pushGO(ann->gameObject()));
  EXPECT_FALSE(notDelayed->createGo("prefabs/None"));
  // No object consumes the slot and leaves it empty.
  EXPECT_TRUE(empty->pushGO(nullptr));
  EXPECT_FALSE(empty->_go);

  ASSERT_TRUE(annSlot->pushGO(ann->gameObject()));
  EXPECT_EQ(pathOf(ann->gameObject()), "Plot/C/PlotC");
  EXPECT_EQ(ann->skin()->gameObject()->name(), "PlotSkin");
  EXPECT_EQ(ann->transform()->position(), glm::vec3(4, 4, 0));  // world placement kept

  annSlot->end();
  EXPECT_EQ(pathOf(ann->gameObject()), "RoleManager/Home/Ann");
  EXPECT_EQ(ann->skin()->gameObject()->name(), "AnnSkin");
  EXPECT_EQ(ann->transform()->position(), glm::vec3(4, 4, 0));
  EXPECT_FALSE(annSlot->_go);
  // Released once for the life of the plot.
  annSlot->pushGO(ann->gameObject());
  EXPECT_TRUE(annSlot->_isEnd);
}

TEST_F(PlotObjectsTest, EndDestroysLoadedObjectsAndDetachesHandedInOrKeptOnes) {
  content.write("Resources/prefabs/Crate.json", R"({"name": "Crate"})");
  GameObject* root = make("Plot");
  root->transform()->setPosition({5, 0, 0});
  PlotObject* loaded = makeSlot(root, "A", "prefabs/Crate");
  PlotObject* kept = makeSlot(root, "B", "prefabs/Crate");
  kept->_iskeep = true;
  PlotObject* handed = makeSlot(root, "C", "", true);
  GameObject* box = make("Box");
  box->transform()->setPosition({1, 2, 0});
  handed->pushGO(box);

  engine::Ref<GameObject> loadedGo = loaded->_go, keptGo = kept->_go;
  loaded->end();
  kept->end();
  handed->end();
  handed->end();  // a second end does nothing
  tw.frames(1);
  EXPECT_FALSE(loadedGo);
  ASSERT_TRUE(keptGo);
  EXPECT_EQ(pathOf(keptGo.get()), "Crate");
  EXPECT_EQ(keptGo->transform()->position(), glm::vec3(5, 0, 0));
  EXPECT_EQ(pathOf(box), "Box");
  EXPECT_EQ(box->transform()->position(), glm::vec3(1, 2, 0));
}

TEST_F(PlotObjectsTest, CreateGoLoadsIntoADelayedSlotAndLendsTheRoleTheSlotsNames) {
  content.write("Resources/prefabs/Guest.json",
                R"({"name": "Guest", "components": [{"type": "Role", "fields": {"_path": "guest"}}],
                    "children": [{"name": "GuestSkin", "components": [{"type": "Animation"}]}]})");
  GameObject* root = make("Plot");
  PlotObject* slot = makeSlot(root, "A", "", true);
  ASSERT_TRUE(slot->createGo("prefabs/Guest"));
  ASSERT_TRUE(slot->_go);
  EXPECT_EQ(slot->_go->name(), "PlotA");
  ASSERT_TRUE(slot->_roleObj._role);
  EXPECT_EQ(slot->_roleObj._oldName, "Guest");
}

TEST_F(PlotObjectsTest, HangPointsAnswerByNameAndGoBackToTheirFirstFramePlacement) {
  GameObject* role = make("Ann");
  GameObject* hand = make("hand", role);
  GameObject* head = make("head", role);
  GameObject* unnamed = make("", role);
  hand->transform()->setLocalPosition({1, 0, 0});
  auto* hang = role->AddComponent<story::PlotHangPoint>();
  hang->_hangPoint = {hand->transform(), head->transform()};
  hang->Awake();
  tw.frames(1);
  EXPECT_TRUE(hang->_isInit);

  struct Case {
    const char* name;
    const char* temp;
    const char* want;
  };
  const Case cases[] = {
      {"hand", "", "hand"}, {"hand", "head", "head"}, {"hand", "foot", "hand"}, {"foot", "", "none"},
  };
  for (const Case& c : cases) {
    engine::Transform* t = hang->GetParent(c.name, c.temp);
    EXPECT_EQ(t ? t->gameObject()->name() : std::string("none"), c.want) << c.name << "/" << c.temp;
  }
  // An empty temp finds an unnamed point once it is listed.
  hang->_hangPoint.push_back(unnamed->transform());
  EXPECT_EQ(hang->GetParent("hand", ""), unnamed->transform());

  hand->transform()->setLocalPosition({9, 9, 9});
  hand->transform()->setLocalEulerAngles({0, 90, 0});
  hang->ResetState();
  EXPECT_EQ(hand->transform()->localPosition(), glm::vec3(1, 0, 0));
  EXPECT_NEAR(hand->transform()->localEulerAngles().y, 0.0f, 1e-4f);
}

TEST_F(PlotObjectsTest, PathOfANodeListsItsAncestors) {
  GameObject* leaf = make("Leaf", make("B", make("A")));
  EXPECT_EQ(PlotUtil::GetPath(leaf->transform()), "A/B/");
  EXPECT_EQ(PlotUtil::GetPath(make("Root")->transform()), "");
}

}  // namespace
