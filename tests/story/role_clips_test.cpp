// The clips of roles: attaching objects to attachment points, choosing objects and paths, animation
// lists, loops and turns, visitor animations and the equipment's event clip; roles destroyed or
// bound anew while their clip runs.
#include <gtest/gtest.h>

#include "engine/animation/animation.h"
#include "engine/animation/animation_event.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "story/plot_hang_point.h"
#include "story/plot_timeline.h"
#include "tests/story/story_fixture.h"
#include "town/equipment_time_line.h"
#include "town/play_animation_list.h"
#include "town/random_loop_play.h"
#include "town/role.h"

using engine::GameObject;
using story::PlotTimeline;
using story_test::StoryTest;

namespace {

// Each test builds a small scene, lets a plot's timeline run clips authored as JSON settings, and
// compares the scene with what is expected at chosen play head times. ann() makes the role,
// start() gets the plot going, and marks() keeps the timeline alive beyond the clip under test.
// Loops that make Ann anew for each case end the plot, destroy her manager and step a frame first,
// because the clips find their objects by name and a leftover of the same name could be found
// instead.
struct RoleClipsTest : StoryTest {
  // Set anew by each ann() call; a plain pointer, good only as long as that role lives.
  GameObject* hand = nullptr;

  // Ann of the town's role manager, with an attachment point "hand" two units to her right.
  town::Role* ann() {
    // A manager already in the scene is reused, so a second role would join it instead of bringing
    // a second root with the same name.
    GameObject* manager = GameObject::Find("RoleManager");
    if (!manager) manager = make("RoleManager");
    GameObject* go = make("Ann", manager);
    go->transform()->setPosition({10, 0, 0});
    hand = make("hand", go);
    // Ann stands at x 10, so the hand is at world (12, 0, 0), and a cup attached with local
    // position (0, 1, 0) lies at (12, 1, 0).
    hand->transform()->setLocalPosition({2, 0, 0});
    auto* role = go->AddComponent<town::Role>();
    // The skin is a child with its own Animation. Role animations and turns are checked on it, not
    // on Ann's own object.
    role->_skin = make("AnnSkin", go)->AddComponent<engine::Animation>();
    role->_path = "ann";
    // Clips pick a point by its name, here "hand". A name that matches none, like "foot" in the
    // first test, leaves the object where it was.
    go->AddComponent<story::PlotHangPoint>()->_hangPoint = {hand->transform()};
    return role;
  }
  // The frame before Play lets the plot bind its authored paths, which the path map test checks
  // separately. The two after it let the graph start before a test samples the scene.
  void start(PlotTimeline* p) {
    tw.frames(1);
    p->Play();
    tw.frames(2);
  }
  // A clip at 4 of length 1 stretches the timeline to 5, so a clip ending at 2 can be seen to end
  // while the graph still plays. A test that wants the timeline to run out leaves this track off.
  static std::string marks() { return StoryTest::track("Marks", StoryTest::clipAt("LoopPoint", 4, 1)); }
  // A prop under the plot's child "Props": a cup with a child.
  static constexpr const char* kProps = R"([{"name": "Props", "children": [
      {"name": "Cup", "transform": {"localPosition": [1, 1, 0]}, "children": [{"name": "Handle",
        "transform": {"localPosition": [0.5, 0, 0]}}]}]}])";
};

// The clip covers 1 to 2, so 1.5 samples it running and 2.25 samples what it left behind.
// Attachment is checked through the cup's path in the scene, which changes with its parent.
TEST_F(RoleClipsTest, ParentPointsAttachForTheClipsSpanAndPutBack) {
  // Equal paths in during and after mean one of two things: the cup was never attached (the "foot"
  // case), or it was kept because _isReset is false.
  struct Case {
    const char* what;
    const char* type;
    const char* settings;
    const char* during;  // where the cup is while the clip runs
    const char* after;   // after the play head left it
  };
  // The text "null" as target moves the cup to the scene root, hence the bare path "Cup".
  // ParentPoint is given the object's name alone, while ParentPoint2 takes its whole path from the
  // scene root.
  const Case cases[] = {
      {"onto the role's hand", "ParentPoint", R"("_object": "Cup", "_target": "Ann", "_parent": "hand", "_localPosition": [0, 1, 0])",
       "RoleManager/Ann/hand/Cup", "Plot/Props/Cup"},
      {"to the scene root", "ParentPoint", R"("_object": "Cup", "_target": "null")", "Cup", "Plot/Props/Cup"},
      {"a point the role lacks", "ParentPoint", R"("_object": "Cup", "_target": "Ann", "_parent": "foot")", "Plot/Props/Cup",
       "Plot/Props/Cup"},
      {"kept", "ParentPoint", R"("_object": "Cup", "_target": "Ann", "_parent": "hand", "_isReset": false)",
       "RoleManager/Ann/hand/Cup", "RoleManager/Ann/hand/Cup"},
      {"by a scene path", "ParentPoint2", R"("_object": "Plot/Props/Cup", "_target": "Ann", "_parent": "hand")",
       "RoleManager/Ann/hand/Cup", "Plot/Props/Cup"},
      {"every time", "ParentPointExtra", R"("_object": "Cup", "_target": "Ann", "_parent": "hand")", "RoleManager/Ann/hand/Cup",
       "Plot/Props/Cup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    town::Role* role = ann();
    PlotTimeline* p = plot("Plot", track("Attach", clipAt(c.type, 1, 1, c.settings)) + ", " + marks(), "", kProps);
    start(p);
    GameObject* cup = p->transform()->Find("Props/Cup")->gameObject();
    // Noted before the clip starts, in world space: a cup back under the right parent but with a
    // wrong local position would pass the path check and fail this one.
    const glm::vec3 before = cup->transform()->position();
    // Opened before the play head reaches the clip and kept until the end of the case, since the
    // play and pause messages come at opposite edges of the clip.
    engine::log::Capture log;
    untilTime(p->_pd.get(), 1.5);
    EXPECT_EQ(pathOf(cup), c.during);
    EXPECT_TRUE(log.contains("Plot <<<< OnBehaviourPlay"));
    // Only the first case sets _localPosition, so the checks are tied to its label; changing the
    // label in the table without changing it here would silently skip them.
    if (std::string(c.during) == "RoleManager/Ann/hand/Cup" && std::string(c.type) == "ParentPoint" &&
        std::string(c.what) == "onto the role's hand") {
      EXPECT_EQ(cup->transform()->localPosition(), glm::vec3(0, 1, 0));
      EXPECT_EQ(cup->transform()->Find("Handle")->localPosition(), glm::vec3(0));  // children zeroed
    }
    if (std::string(c.type) == "ParentPointExtra") {
      EXPECT_EQ(cup->transform()->Find("Handle")->localPosition(), glm::vec3(0.5f, 0, 0));  // left alone
    }
    untilTime(p->_pd.get(), 2.25);
    EXPECT_EQ(pathOf(cup), c.after);
    if (std::string(c.after) == "Plot/Props/Cup") {
      EXPECT_EQ(cup->transform()->position(), before);
    }
    // Both messages are expected in the "foot" case too, so they mark the edges of the clip and do
    // not prove that anything was attached.
    EXPECT_TRUE(log.contains("Plot <<<< OnBehaviourPause"));
    p->End();
    // Destroying the manager takes Ann with it, and in the "kept" case the cup under her hand as
    // well.
    engine::Destroy(role->transform()->parent()->gameObject());
    tw.frames(1);
  }
}

// The attaching clip runs from 1 to 1.5 and the jump clip at 2 sends the play head back to 0.5, so
// one graph passes the attaching clip twice.
TEST_F(RoleClipsTest, APlainParentPointAttachesOncePerGraphAndTheExtraOneEveryTime) {
  for (const char* type : {"ParentPoint", "ParentPointExtra"}) {
    SCOPED_TRACE(type);
    town::Role* role = ann();
    PlotTimeline* p = plot("Plot",
                           track("Attach", clipAt(type, 1, 0.5, R"("_object": "Cup", "_target": "Ann", "_parent": "hand")")) +
                               ", " + track("Jump", clipAt("GotoTime", 2, 0.25, R"("_gotoTime": 0.5)")) + ", " + marks(),
                           "", kProps);
    start(p);
    GameObject* cup = p->transform()->Find("Props/Cup")->gameObject();
    untilTime(p->_pd.get(), 1.25);
    EXPECT_EQ(pathOf(cup), "RoleManager/Ann/hand/Cup");
    untilTime(p->_pd.get(), 2.0);   // the jump back to 0.5
    // This frame gives the jump time to move the head from 2.0 to 0.5; only then does waiting for
    // 1.25 mean the second pass.
    tw.frames(1);
    untilTime(p->_pd.get(), 1.25);  // the second pass
    // The first attachment was undone at 1.5. On the second pass the plain type leaves the cup in
    // the plot, and the extra type attaches it again.
    EXPECT_EQ(pathOf(cup), std::string(type) == "ParentPoint" ? "Plot/Props/Cup" : "RoleManager/Ann/hand/Cup");
    p->End();
    engine::Destroy(role->transform()->parent()->gameObject());
    tw.frames(1);
  }
}

TEST_F(RoleClipsTest, AnAttachedObjectGoesBackWhenTheTimelineEndsPlayingButStaysWhenThePlotEndsIt) {
  for (const bool runsOut : {true, false}) {
    SCOPED_TRACE(runsOut ? "the timeline runs out under the clip" : "the plot ends while the clip runs");
    town::Role* role = ann();
    // The clip lasts to the timeline's end.
    PlotTimeline* p = plot("Plot", track("Attach", clipAt("ParentPoint", 1, 1, R"("_object": "Cup", "_target": "Ann", "_parent": "hand")")),
                           "", kProps);
    engine::Ref<GameObject> cup = p->transform()->Find("Props/Cup")->gameObject();
    start(p);
    untilTime(p->_pd.get(), 1.5);
    EXPECT_EQ(pathOf(cup.get()), "RoleManager/Ann/hand/Cup");
    if (runsOut) {
      // These frames carry the head from 1.5 past the end at 2. The graph being gone before End is
      // called shows that the timeline finished by itself.
      for (int i = 0; i < 4; ++i) tw.frames(1);
      EXPECT_FALSE(p->_pd->hasGraph());
      EXPECT_EQ(pathOf(cup.get()), "Plot/Props/Cup");
      p->End();
    } else {
      // End pauses first: the clip is left as it was, and the cup stays with Ann.
      p->End();
      EXPECT_EQ(pathOf(cup.get()), "RoleManager/Ann/hand/Cup");
    }
    tw.frames(1);
    engine::Destroy(role->transform()->parent()->gameObject());
    tw.frames(1);
  }
}

TEST_F(RoleClipsTest, SelectionsBindTheFirstActiveObjectAndReplaceThePathMap) {
  GameObject* cart = make("Cart", make("Yard"));
  // The inactive boat stands for a path that exists but must be passed over.
  make("Boat", make("Dock"))->SetActive(false);
  GameObject* barrow = make("Barrow", make("Shed"));
  auto* equip = barrow->AddComponent<town::EquipmentTimeLine>();
  struct Case {
    const char* what;
    const char* settings;
    GameObject* bound;
    bool equipment;  // the plot's injected equipment is the barrow's
  };
  // The cart carries no equipment, so choosing it clears the plot's. In the second case the
  // _beanList entry is applied after the clip's own paths, and the barrow wins over the cart. In
  // the third nothing is bound, and the equipment set beforehand stays.
  const Case cases[] = {
      {"the first path is inactive, the second binds", R"("_streamName": "Ride", "_equipPaths": ["Dock/Boat", "Yard/Cart"])", cart,
       false},
      {"entries after it decide the equipment",
       R"("_streamName": "Ride", "_equipPaths": ["Yard/Cart"], "_beanList": [{"_streamName": "Ride", "_equipPaths": ["Shed/Barrow"]}])",
       barrow, true},
      {"nothing active: nothing changes", R"("_streamName": "Ride", "_equipPaths": ["Dock/Boat"])", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlotTimeline* p = plot("Pick", track("Choose", clipAt("MultipleSelection", 0.5, 0.25, c.settings)) + ", " +
                                       track("Ride", "") + ", " + marks(),
                           "");
    // Set before the run so that clearing it and leaving it alone give different results.
    p->_dynamicEquip = equip;
    start(p);
    untilTime(p->_pd.get(), 0.75);
    EXPECT_EQ(p->_pd->GetGenericBinding("Ride"), c.bound);
    EXPECT_EQ(p->_dynamicEquip.get(), c.equipment ? equip : nullptr);
    p->End();
    tw.frames(1);
  }

  // The path map of the graph start replaces one the scripts injected; the binding pass uses it.
  GameObject* dryBoat = make("Boat", make("Beach"));
  PlotTimeline* p = plot("Paths",
                         track("Choose", clipAt("PathMultipleSelection", 0, 0.25,
                                                R"("_beanList": [{"_editPath": "Dock/Boat", "_equipPaths": ["Dock/Boat", "Beach/Boat"]},
                                                                 {"_editPath": "Dock/Boat", "_equipPaths": ["Shed/Barrow"]}])")) +
                             ", " + track("Ride", "") + ", " + marks(),
                         R"("_pbKeys": ["Ride"], "_objPaths": ["Dock/Boat"])");
  run("local p = GameObject.Find('Paths'):GetComponent('PlotTimeline') p:injectionPath({Harbour = 'Shed'})");
  // The injected map swaps the leading "Harbour" for "Shed" and keeps the rest of the path.
  EXPECT_EQ(p->GetSelectedPath("Harbour/Barrow"), "Shed/Barrow");
  tw.frames(1);
  // The first frame binds the authored path: the boat at the dock, inactive as it is.
  EXPECT_EQ(p->_pd->GetGenericBinding("Ride"), GameObject::Find("Dock")->transform()->Find("Boat")->gameObject());
  // start() is not used here, because the binding made before Play has to be checked on its own.
  p->Play();
  tw.frames(1);
  // With the injected map replaced, a path that has no entry comes back unchanged.
  EXPECT_EQ(p->GetSelectedPath("Harbour/Barrow"), "Harbour/Barrow");
  // Both entries share the _editPath "Dock/Boat". In the first, the dock's boat is inactive, so
  // the beach's is taken; the second, which names the barrow, does not override it.
  EXPECT_EQ(p->GetSelectedPath("Dock/Boat"), "Beach/Boat");
  EXPECT_EQ(p->_pd->GetGenericBinding("Ride"), dryBoat);
}

// A PlayAnimationList component on the bound object is the sign that a clip took effect. Ann and
// Bob live through all the cases, so the component has to be gone again before the next case
// starts.
TEST_F(RoleClipsTest, AnimationListsGoOnTheNamedRolesForTheClipsSpan) {
  content.write("Resources/Clips/walk.anim", R"({"name": "walk", "length": 0.5})");
  content.write("Resources/Clips/wave.anim", R"({"name": "wave", "length": 0.5})");
  GameObject* annGo = make("Ann");
  annGo->AddComponent<engine::Animation>();
  GameObject* bobGo = make("Bob");
  bobGo->AddComponent<engine::Animation>();
  struct Case {
    const char* what;
    std::string clip;
    bool annList, bobList;
  };
  // Names and lists pair up by position: Carl has walk, Bob has wave, and Ann, the third name, has
  // no list and gets no component. Carl is bound by no track but still uses up the first list,
  // which is why Bob must end up with "wave".
  const Case cases[] = {
      {"one role", clipAt("PlayAnimList", 0.5, 1, R"("_name": "Ann", "_list": ["Clips/walk", "Clips/wave"], "_type": 1)"), true,
       false},
      {"a name no track binds", clipAt("PlayAnimList", 0.5, 1, R"("_name": "Carl", "_list": ["Clips/walk"])"), false, false},
      {"several roles", clipAt("MultiRolePlayAniList", 0.5, 1,
                               R"("_names": ["Carl", "Bob", "Ann"], "_type": 2,
                                  "_list": [{"_acList": ["Clips/walk"]}, {"_acList": ["Clips/wave"]}])"),
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clips name a track's stream, not a scene object. _pbKeys and _objPaths, matched by
    // position, decide which object each stream stands for.
    PlotTimeline* p = plot("Lists", track("List", c.clip) + ", " + track("Ann", "") + ", " + track("Bob", "") + ", " + marks(),
                           R"("_pbKeys": ["Ann", "Bob"], "_objPaths": ["Ann", "Bob"])");
    start(p);
    untilTime(p->_pd.get(), 0.75);
    auto* annList = annGo->GetComponent<town::PlayAnimationList>();
    auto* bobList = bobGo->GetComponent<town::PlayAnimationList>();
    EXPECT_EQ(annList != nullptr, c.annList);
    EXPECT_EQ(bobList != nullptr, c.bobList);
    if (annList) {
      // The settings give _type as the number 1, which has to arrive as Loop.
      EXPECT_EQ(annList->type, town::PlayAnimationListType::Loop);
      EXPECT_EQ(annList->list.size(), 2u);
    }
    if (bobList) {
      EXPECT_EQ(bobList->list.front()->name, "wave");
    }
    // The lists come off when the graph ends.
    p->End();
    tw.frames(1);
    EXPECT_EQ(annGo->GetComponent<town::PlayAnimationList>(), nullptr);
    EXPECT_EQ(bobGo->GetComponent<town::PlayAnimationList>(), nullptr);
  }
}

TEST_F(RoleClipsTest, LoopsTurnsAndVisitorAnimationsAreAskedOfThePlotAndItsRoles) {
  content.write("Resources/Clips/dance.anim", R"({"name": "dance", "length": 1, "wrapMode": "loop"})");
  // The clips below ask for "sit" alone; what gets loaded onto the skin and played is
  // youke_ann_sit from this folder.
  content.write("Resources/Anims/ann_skin/youke_ann_sit.anim", R"({"name": "youke_ann_sit", "length": 1})");
  town::Role* role = ann();
  auto* loop = role->gameObject()->AddComponent<town::RandomLoopPlay>();
  GameObject* dancer = make("Dancer");
  dancer->AddComponent<engine::Animation>();
  // Five short clips start half a second apart, from 0.5 to 2.5, and each check looks shortly
  // after its clip's start or end. The order matters, as the last clip stops the timeline.
  PlotTimeline* p = plot("Moves",
                         track("A", clipAt("PlayRoleAnim", 0.5, 0.25, R"("_streamName": "Ann", "_animName": "sit")") + ", " +
                                        clipAt("PlayAnimLoop", 1, 0.25, R"("anim": ["sit"], "player": "Ann")") + ", " +
                                        clipAt("RoleRotation", 1.5, 0.25, R"("_streamName": "Ann", "_angle": 90)") + ", " +
                                        clipAt("PlayAnimation", 2, 0.25, R"("_name": "Dancer", "_loopClip": "Clips/dance")") + ", " +
                                        clipAt("LoopAnimation", 2.5, 0.25, R"("_player": "Dancer", "_clip": "Clips/dance")")) +
                             ", " + track("Ann", "") + ", " + track("Dancer", "") + ", " + marks(),
                         R"("_pbKeys": ["Ann", "Dancer"], "_objPaths": ["RoleManager/Ann", "Dancer"],
                            "_dialogueIDS": ["after"], "_dialogueTime": [3], "_dialogueEndTime": [3.5])");
  start(p);
  engine::TimelinePlayer* pd = p->_pd.get();
  // Loaded at graph start, played when the clip starts.
  EXPECT_TRUE(role->skin()->GetClip("youke_ann_sit"));
  untilTime(pd, 0.75);
  EXPECT_TRUE(role->skin()->IsPlaying("youke_ann_sit"));
  // The idle loop plays the clip's names at its pause.
  untilTime(pd, 1.25);
  // The loop clip ends at 1.25, so one more frame makes sure that its pause has run.
  tw.frames(1);
  EXPECT_TRUE(loop->enabled());
  EXPECT_EQ(loop->_anims, std::vector<std::string>{"sit"});
  // The turn lands at the end of the frame, after the animation.
  untilTime(pd, 1.75);
  // Euler angles are worked out from a rotation, so the comparison allows a small error.
  EXPECT_NEAR(role->skin()->transform()->localEulerAngles().y, 90.0f, 1e-3f);
  untilTime(pd, 2.25);
  EXPECT_TRUE(dancer->GetComponent<engine::Animation>()->IsPlaying("dance"));
  // The test gave the dancer only an Animation, so the AnimationEvent was added during the run.
  EXPECT_TRUE(dancer->GetComponent<engine::AnimationEvent>());
  // A looping clip holds the plot until the scripts move it on (a Play would start the clip under the
  // play head again, and so pause again); a trigger jumps past it.
  untilTime(pd, 2.5);
  // Frames that would move a playing timeline on; the time staying at exactly 2.5 shows that it is
  // held.
  tw.frames(2);
  EXPECT_FALSE(pd->playing());
  EXPECT_EQ(pd->time(), 2.5);
  p->trigger("after");
  tw.frames(2);
  EXPECT_TRUE(pd->playing());
  // The trigger goes to the _dialogueTime of "after", 3, and the two frames bring the head to
  // 3.25, short of its end time 3.5.
  EXPECT_EQ(pd->time(), 3.25);
}

TEST_F(RoleClipsTest, EquipmentEventClipsTellTheEquipmentsScripts) {
  // The only clip ends at 0.5, and so does the timeline, so the stop follows directly on the
  // second event.
  content.write("Resources/Equip/seat.timeline", R"({"tracks": [{"stream": "Events", "clips": [)" +
                                                     clipAt("TimeLineEvent", 0.25, 0.25, R"("_index": 3)") + "]}]}");
  content.write("Resources/Equip/Seat.json", R"({"name": "Seat", "components": [
      {"type": "TimelinePlayer", "fields": {"timelineName": "Equip/seat", "referenceNames": ["pd"],
        "referenceObjects": [{"ref": "Seat"}]}},
      {"type": "EquipmentTimeLine", "fields": {"_points": [{"ref": "Seat/P", "component": "Transform"}]}}], "children": [{"name": "P"}]})");
  auto* seat = engine::Instantiate(engine::BuiltinResources::Load<GameObject>("Equip/Seat"));
  // The callbacks are set before play() so that no event is missed. Both write to one list, which
  // checks their order as well as their number.
  run(R"(events = {}
         local e = GameObject.Find("Seat"):GetComponent("EquipmentTimeLine")
         e.eventBack = function(i, isEnd) events[#events + 1] = i .. ":" .. tostring(isEnd) end
         e.stopBack = function() events[#events + 1] = "stop" end)");
  seat->GetComponent<town::EquipmentTimeLine>()->play();
  for (int i = 0; i < 8; ++i) tw.frames(1);
  // Start and pause each tell the event; the end of the equipment's own timeline is told once.
  EXPECT_EQ(text("table.concat(events, ' ')"), "3:false 3:false stop");
}

// Both clips run from 0.5 to 2.5. The binding and the role change after 1.0, while the clips are
// active, and the scene is looked at again at 3.0, after both have ended.
TEST_F(RoleClipsTest, ARoleDestroyedOrBoundAnewWhileItsClipRuns) {
  content.write("Resources/Clips/walk.anim", R"({"name": "walk", "length": 0.5})");
  GameObject* walker = make("Walker");
  walker->AddComponent<engine::Animation>();
  GameObject* other = make("Other");
  town::Role* role = ann();
  PlotTimeline* p = plot("Plot",
                         track("A", clipAt("PlayAnimList", 0.5, 2, R"("_name": "Walker", "_list": ["Clips/walk"], "_type": 1)")) +
                             ", " + track("B", clipAt("ParentPoint", 0.5, 2, R"("_object": "Cup", "_target": "Ann", "_parent": "hand")")) +
                             ", " + track("Walker", "") + ", " + marks(),
                         R"("_pbKeys": ["Walker"], "_objPaths": ["Walker"])", kProps);
  // A Ref turns false once its object is destroyed, so it can still be asked after the cup has
  // gone with Ann.
  engine::Ref<GameObject> cup = p->transform()->Find("Props/Cup")->gameObject();
  start(p);
  untilTime(p->_pd.get(), 1.0);
  EXPECT_EQ(pathOf(cup.get()), "RoleManager/Ann/hand/Cup");
  ASSERT_TRUE(walker->GetComponent<town::PlayAnimationList>());
  // The track is bound anew while the list runs: the list stays on the object it was put on.
  p->_pd->SetGenericBinding("Walker", other);
  // The role holding the cup goes, and the cup with it.
  engine::Destroy(role->gameObject());
  // By now the attaching clip has ended with both its object and its target gone, and the plot
  // must still be playing.
  untilTime(p->_pd.get(), 3.0);
  EXPECT_TRUE(p->_pd->playing());
  EXPECT_FALSE(cup);
  // The list stays until the graph ends, then comes off the object it was put on.
  EXPECT_TRUE(walker->GetComponent<town::PlayAnimationList>());
  // Taken before End, because p belongs to the object that End brings down and cannot be used
  // afterwards.
  engine::Ref<GameObject> root = p->gameObject();
  p->End();
  tw.frames(1);
  EXPECT_FALSE(root);
  EXPECT_FALSE(walker->GetComponent<town::PlayAnimationList>());
  // Other was bound only after the clip had put its list on Walker, so it must end without one.
  EXPECT_FALSE(other->GetComponent<town::PlayAnimationList>());
}

}  // namespace
