// The town's walkers under a plot: the walker switch while a plot holds them, their release to the
// scripts by an unbinding clip, their depth at the end, the depth-monitoring clip, and roles seated on
// the town's equipment by the equipment clips.
#include <gtest/gtest.h>

#include "engine/animation/animation.h"
#include "engine/core/type_registry.h"
#include "story/plot_object.h"
#include "story/plot_timeline.h"
#include "story/town_walkers.h"
#include "tests/story/story_fixture.h"
#include "town/equipment_time_line.h"
#include "town/role.h"

using engine::GameObject;
using story::PlotTimeline;
using story::TownWalkers;
using story_test::StoryTest;

namespace {

// A walker as plots see it, for a town that registers none: depth monitoring on or off, and a depth
// reset that puts the walker back at z 0.
class TestWalker : public engine::Behaviour {
 public:
  TestWalker() : Behaviour(NoFrameHooks) {}
  // Starts on, so a test that expects monitoring off sees a change made by the plot or by its own
  // setup, not the default.
  bool isSetOrder = true;
  void SetIsMonitorOrder(bool on) { isSetOrder = on; }
  bool GetIsMonitorOrder() const { return isSetOrder; }
  // Works on the world position and keeps x and y: a walker at (1, 2, 3) ends at (1, 2, 0).
  void roleResetZ() {
    const glm::vec3 p = transform()->position();
    transform()->setPosition({p.x, p.y, 0});
  }
  // The strings are the names under which the registry knows these methods. The C++ name alone
  // does not make a method reachable through the registry, so a method added to this class needs
  // its own entry here.
  static void bind(engine::TypeRegistry::Builder<TestWalker>& c) {
    c.base<engine::Behaviour>();
    c.method("SetIsMonitorOrder", &TestWalker::SetIsMonitorOrder);
    c.method("GetIsMonitorOrder", &TestWalker::GetIsMonitorOrder);
    c.method("roleResetZ", &TestWalker::roleResetZ);
  }
};

// An equipment block of the town.
class TestBlock : public engine::Behaviour {
 public:
  TestBlock() : Behaviour(NoFrameHooks) {}
  // Registers the base type and no methods: the tests need a block to be present on an object, not
  // to do anything.
  static void bind(engine::TypeRegistry::Builder<TestBlock>& c) { c.base<engine::Behaviour>(); }
};

// Fixture for plots that borrow walkers. It registers the walker and block types under the names
// "Player" and "VBlock", and gives the scripts a `note` function whose records `calls()` reads
// back as one string, separated by spaces.
struct PlotWalkersTest : StoryTest {
  PlotWalkersTest() {
    engine::TypeRegistry& r = engine::registry();
    // GoogleTest builds a new fixture for every test while the registry may already hold the
    // types, so each name is looked up before it is added. A type already registered under the
    // name stays in use, which is why the tests add these components through the registry and not
    // by C++ class.
    if (!r.find("Player")) r.add<TestWalker>("Player");
    if (!r.find("VBlock")) r.add<TestBlock>("VBlock");
    // `note("clear")` returns a callback that appends one entry per call. Objects are written by
    // the name they have at the moment of the call, other values through tostring, so a call with
    // an object named Visitor records "clear:Visitor". A later renaming does not alter the entry.
    run(R"(calls = {}
           function note(what)
             return function(...)
               local args = {}
               for i = 1, select("#", ...) do
                 local v = select(i, ...)
                 args[i] = type(v) == "userdata" and v.name or tostring(v)
               end
               calls[#calls + 1] = what .. (#args > 0 and ":" .. table.concat(args, ",") or "")
             end
           end)");
  }
  // A walker of the town's role manager standing at z 3, its skin somewhere else than the skin
  // position.
  engine::Component* walker(const std::string& name) {
    // The manager is shared: a second walker in the same test joins the existing one, so paths
    // such as "RoleManager/Ann" and "RoleManager/Bob" both resolve.
    GameObject* manager = GameObject::Find("RoleManager");
    if (!manager) manager = make("RoleManager");
    GameObject* go = make(name, manager);
    go->transform()->setPosition({1, 2, 3});
    auto* role = go->AddComponent<town::Role>();
    role->_skin = make(name + "Skin", go)->AddComponent<engine::Animation>();
    role->_path = name;
    return go->AddComponent(*engine::registry().find("Player"));
  }
  // Reads the local position, so moving the walker itself does not affect the result. The walker's
  // object must carry a Role with its skin set.
  static glm::vec3 skinOf(engine::Component* w) { return w->gameObject()->GetComponent<town::Role>()->skin()->transform()->localPosition(); }
  // The frame before Play lets the plot start up and bind its tracks; the two after it get the
  // timeline running before a test checks anything.
  void start(PlotTimeline* p) {
    tw.frames(1);
    p->Play();
    tw.frames(2);
  }
  std::string calls() { return text("table.concat(calls, ' ')"); }
  // A clip from 4 s to 5 s that keeps the timeline going past the latest time these tests wait
  // for, 2.5 s.
  static std::string marks() { return StoryTest::track("Marks", StoryTest::clipAt("LoopPoint", 4, 1)); }
};

TEST_F(PlotWalkersTest, APlotSwitchesItsWalkersOutOfTheTownAndBack) {
  struct Case {
    const char* what;
    // Appended to the JSON fields inside the same object, so it is either empty or begins with a
    // comma.
    const char* fields;
    bool monitoringDuring;
  };
  const Case cases[] = {
      {"depth monitoring off while the plot runs", "", false},
      {"a plot that leaves the colliders on", R"(, "isCloseCollider2D": false)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Component* ann = walker("Ann");
    // Puts the skin at the origin, so the position expected below can only come from the plot's
    // switch.
    ann->gameObject()->GetComponent<town::Role>()->skin()->transform()->setLocalPosition({0, 0, 0});
    PlotTimeline* p = plot("Walk", track("Ann", "") + ", " + marks(),
                           std::string(R"("_pbKeys": ["Ann"], "_objPaths": ["RoleManager/Ann"])") + c.fields);
    start(p);
    EXPECT_EQ(p->_pd->GetGenericBinding("Ann"), ann->gameObject());
    EXPECT_EQ(TownWalkers::GetIsMonitorOrder(ann), c.monitoringDuring);
    // Expected in both cases: leaving the colliders on spares the depth monitoring but not the
    // move of the skin.
    EXPECT_EQ(skinOf(ann), glm::vec3(0, 5.8f, -10));
    p->End();
    // Checked before another frame runs, so the walkers must be handed back within End itself and
    // not when the plot's object is destroyed.
    EXPECT_TRUE(TownWalkers::GetIsMonitorOrder(ann));
    EXPECT_EQ(ann->transform()->localPosition().z, 0);  // handed back at depth 0
    tw.frames(1);
    // The next case builds its own Ann. Without this, the old manager would be reused and hold two
    // objects of that name.
    engine::Destroy(GameObject::Find("RoleManager"));
    tw.frames(1);
  }
}

TEST_F(PlotWalkersTest, AStoryTimelineAlsoResetsTheWalkersDepthAtTheSwitch) {
  engine::Component* ann = walker("Ann");
  PlotTimeline* p = plot("Walk", track("Ann", "") + ", " + marks(), R"("_pbKeys": ["Ann"], "_objPaths": ["RoleManager/Ann"])");
  // Has to come before start, because the flag is read when the plot switches its walkers.
  p->setIsStoryTimeline(true);
  start(p);
  // The walker was made at z 3 and the plot is still running, so this reset comes from the switch
  // and not from End.
  EXPECT_EQ(ann->transform()->position().z, 0);
  // Switched off twice, skins move to the skin position only the first time; switched on, always.
  ann->gameObject()->GetComponent<town::Role>()->skin()->transform()->setLocalPosition({1, 1, 1});
  // Starting the plot was the first switch off, so this is the second and must leave the skin at
  // (1, 1, 1).
  p->playerState(false);
  EXPECT_EQ(skinOf(ann), glm::vec3(1, 1, 1));
  p->playerState(true);
  EXPECT_EQ(skinOf(ann), glm::vec3(0, 5.8f, -10));
}

TEST_F(PlotWalkersTest, AnUnbindingClipHandsWalkersToTheScriptsAndReleasesTheirSlot) {
  engine::Component* bob = walker("Bob");
  const std::string children =
      R"([{"name": "S", "components": [{"type": "PlotObject", "fields": {"_isDelay": true, "_roleName": "Visitor"}}]}])";
  // Only Bob is listed in _pbKeys. The Guest track has no path of its own and is bound by hand
  // below, while Bob shows that the clip leaves streams it does not name alone.
  PlotTimeline* p = plot("Free",
                         track("Bob", "") + ", " +
                             track("Clear", clipAt("ClearGenericBinding", 1, 1, R"("_key": ["Guest"], "_isReturnOver": true)")) +
                             ", " + track("Guest", "") + ", " + marks(),
                         R"("_pbKeys": ["Bob"], "_objPaths": ["RoleManager/Bob"])", children);
  run(R"(GameObject.Find("Free"):GetComponent("PlotTimeline"):toClearBack(note("clear")))");
  GameObject* guest = make("Guest");
  guest->transform()->setPosition({0, 0, 4});
  auto* guestRole = guest->AddComponent<town::Role>();
  (void)guestRole;
  guest->AddComponent(*engine::registry().find("Player"));
  start(p);
  // The delayed slot S takes the guest and, while it holds it, gives it the slot's role name,
  // Visitor.
  p->injectionObject({engine::Value(guest->id())});
  p->_pd->SetGenericBinding("Guest", guest);
  untilTime(p->_pd.get(), 1.5);
  // The callback therefore runs before the slot gives the guest its own name back; in the opposite
  // order the record would read "clear:Guest".
  EXPECT_EQ(calls(), "clear:Visitor");  // under the slot's name while the plot held it
  EXPECT_EQ(p->_pd->GetGenericBinding("Guest"), nullptr);
  EXPECT_EQ(pathOf(guest), "Guest");  // its slot gave it back, with its own name
  // The guest was placed at z 4, so its depth was reset on release.
  EXPECT_EQ(guest->transform()->localPosition().z, 0);
  // The clip spans 1 s to 2 s, so this looks at the binding after the clip has been left.
  untilTime(p->_pd.get(), 2.5);
  EXPECT_EQ(p->_pd->GetGenericBinding("Guest"), nullptr);  // not bound again
  EXPECT_EQ(p->_pd->GetGenericBinding("Bob"), bob->gameObject());
}

TEST_F(PlotWalkersTest, TheMonitoringClipSwitchesItsStreamsWalkersAndMayPutBackWhatTheyHad) {
  struct Case {
    const char* what;
    bool endReset;
    // Ann enters the clip with monitoring off and Bob with it on. Putting back gives false and
    // true; without it both stay on as the clip set them.
    bool annAfter, bobAfter;
  };
  const Case cases[] = {
      {"kept after the clip", false, true, true},
      {"put back after the clip", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Component* ann = walker("Ann");
    engine::Component* bob = walker("Bob");
    GameObject* lamp = make("Lamp");  // a stream without a walker counts as one that was off
    // Lamp stands between the two walkers in _streams on purpose. The states to put back are off,
    // off, on, so if the lamp's entry were dropped, Bob's would no longer line up with his place
    // in the list.
    PlotTimeline* p = plot(
        "Order",
        track("Ann", "") + ", " + track("Bob", "") + ", " + track("Lamp", "") + ", " +
            track("Order", clipAt("RoleSetMonitorOrder", 1, 1,
                                  fmt::format(R"("_streams": ["Ann", "Lamp", "Bob"], "_isMonitorOrder": true, "_endReset": {})",
                                              c.endReset))) +
            ", " + marks(),
        R"("_pbKeys": ["Ann", "Bob", "Lamp"], "_objPaths": ["RoleManager/Ann", "RoleManager/Bob", "Lamp"],
           "isCloseCollider2D": false)");
    // Set before the plot starts, and the plot leaves the colliders on, so its own switch does not
    // touch monitoring and the clip meets exactly this difference between Ann and Bob.
    TownWalkers::SetIsMonitorOrder(ann, false);
    start(p);
    untilTime(p->_pd.get(), 1.5);
    EXPECT_TRUE(TownWalkers::GetIsMonitorOrder(ann));
    EXPECT_TRUE(TownWalkers::GetIsMonitorOrder(bob));
    untilTime(p->_pd.get(), 2.5);
    EXPECT_EQ(TownWalkers::GetIsMonitorOrder(ann), c.annAfter);
    EXPECT_EQ(TownWalkers::GetIsMonitorOrder(bob), c.bobAfter);
    p->End();
    engine::Destroy(GameObject::Find("RoleManager"));
    engine::Destroy(lamp);
    tw.frames(1);
  }
}

TEST_F(PlotWalkersTest, EquipmentClipsSeatARoleOnAPointOfTheTownsEquipmentForTheirSpan) {
  // The town: a block with a bench whose point "seat" is at (5, 0); Ann stands at home.
  GameObject* block = make("Block");
  block->AddComponent(*engine::registry().find("VBlock"));
  GameObject* bench = make("Bench", make("Props", block, false));
  auto* equipment = bench->AddComponent<town::EquipmentTimeLine>();
  GameObject* seat = make("seat", bench);
  seat->transform()->setPosition({5, 0, 0});
  // The clip's target is looked up among these points, so "seat" can be used and "bed" cannot.
  equipment->_points = {seat->transform()};
  GameObject* manager = make("RoleManager");
  GameObject* home = make("AnnHome", manager);
  GameObject* ann = make("Ann", home);
  // Away from both the origin and the seat at x 5, so the check after the clip proves that her old
  // position was restored.
  ann->transform()->setPosition({-2, 0, 0});
  auto* role = ann->AddComponent<town::Role>();
  role->_skin = make("AnnSkin", ann)->AddComponent<engine::Animation>();
  struct Case {
    const char* what;
    std::string settings;
    const char* during;
    bool homeActiveDuring;
  };
  // The second case names a path that no object has, yet Ann is still found as a role. The third
  // names a missing point, and nothing moves: she stays at home and her home stays active.
  const Case cases[] = {
      {"by path", R"("_object": "RoleManager/AnnHome/Ann", "_equip": "Bench", "_target": "seat")", "Block/Props/Bench/seat/Ann",
       false},
      {"by the plot's role name", R"("_object": "Somewhere/Ann", "_equip": "Bench", "_target": "seat", "_isResetAngle": true,
                                     "_endAngle": 90)",
       "Block/Props/Bench/seat/Ann", false},
      {"a point the bench lacks", R"("_object": "RoleManager/AnnHome/Ann", "_equip": "Bench", "_target": "bed")",
       "RoleManager/AnnHome/Ann", true},
  };
  // All cases share one town, so each must leave Ann as it found her for the next one to start
  // correctly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlotTimeline* p = plot("Sit", track("Seat", clipAt("PlayEquipmentTL", 1, 1, c.settings)) + ", " + marks(), "");
    start(p);
    untilTime(p->_pd.get(), 1.5);
    EXPECT_EQ(pathOf(ann), c.during);
    // The role's home is switched off while she sits elsewhere, and is expected to stay on when no
    // seat was taken.
    EXPECT_EQ(home->activeSelf(), c.homeActiveDuring);
    untilTime(p->_pd.get(), 2.5);
    EXPECT_EQ(pathOf(ann), "RoleManager/AnnHome/Ann");
    EXPECT_TRUE(home->activeSelf());
    EXPECT_EQ(ann->transform()->position(), glm::vec3(-2, 0, 0));
    p->End();
    tw.frames(1);
  }
  // The angle comes from the second case, the one with _endAngle 90. It outlasts both that clip
  // and the third case, which seats nobody.
  EXPECT_EQ(role->skin()->transform()->localEulerAngles().y, 90);
}

TEST_F(PlotWalkersTest, ASeatedRoleGoesBackWhenThePlotEndsMidClip) {
  GameObject* block = make("Block");
  block->AddComponent(*engine::registry().find("VBlock"));
  GameObject* bench = make("Bench", block);
  auto* equipment = bench->AddComponent<town::EquipmentTimeLine>();
  GameObject* seat = make("seat", bench);
  equipment->_points = {seat->transform()};
  GameObject* ann = make("Ann", make("AnnHome", make("RoleManager")));
  ann->AddComponent<town::Role>();
  // The clip runs from 1 s to 3 s and the plot ends at 1.5 s, so the clip never reaches its own
  // end and the return must come from ending the plot.
  PlotTimeline* p = plot("Sit",
                         track("Seat", clipAt("PlayEquipmentTL", 1, 2,
                                              R"("_object": "RoleManager/AnnHome/Ann", "_equip": "Bench", "_target": "seat")")) +
                             ", " + marks(),
                         "");
  start(p);
  untilTime(p->_pd.get(), 1.5);
  EXPECT_EQ(pathOf(ann), "Block/Bench/seat/Ann");
  p->End();
  tw.frames(1);
  // Read after the frame in which the plot's object goes away: Ann must be back under her home by
  // then, not left on the bench.
  EXPECT_EQ(pathOf(ann), "RoleManager/AnnHome/Ann");
}

}  // namespace
