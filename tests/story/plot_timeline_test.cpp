// The plot controller: the binding pass, dialogue holds and the scripts' triggers, skips (with and
// without effects still playing), the callbacks, the delayed slots, the end, and refused templates.
#include <gtest/gtest.h>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "story/eff_time_line_manager.h"
#include "story/plot_object.h"
#include "story/plot_timeline.h"
#include "tests/story/story_fixture.h"
#include "town/material_reset.h"
#include "town/random_loop_play.h"
#include "town/role.h"

using engine::GameObject;
using story::EffTimeLineManager;
using story::PlotTimeline;
using story_test::StoryTest;

namespace {

struct PlotTimelineTest : StoryTest {
  PlotTimelineTest() {
    run(R"(calls = {}
           function note(what)
             return function(...)
               local args = {}
               for i = 1, select("#", ...) do args[i] = tostring((select(i, ...))) end
               calls[#calls + 1] = what .. (#args > 0 and ":" .. table.concat(args, ",") or "")
             end
           end)");
  }
  // A role of the town's role manager with an idle looper.
  town::RandomLoopPlay* townRole(const std::string& name) {
    GameObject* manager = GameObject::Find("RoleManager");
    if (!manager) manager = make("RoleManager");
    GameObject* home = make(name + "Home", manager);
    GameObject* go = make(name, home);
    auto* role = go->AddComponent<town::Role>();
    role->_skin = make(name + "Skin", go)->AddComponent<engine::Animation>();
    role->_path = name;
    auto* loop = go->AddComponent<town::RandomLoopPlay>();
    loop->_defaultIdle = {"idle"};
    return loop;
  }
  // Registers every callback of the plot as note(name) through the scripts.
  void noteCallbacks(PlotTimeline* p) {
    run(fmt::format(R"(local p = GameObject.Find("{}"):GetComponent("PlotTimeline")
             p:toStoryDialogueBack(note("dialogue")) p:toBubbleBack(note("bubble"))
             p:TemporaryShowBack(note("show")) p:toClearBack(note("clear"))
             p:toBuildingFinishBack(note("building")) p:toCompleteBack(note("complete"))
             p:toUnLockScene(note("unlock")) p:toEndBack(note("end")) p:toPlayEndBack(note("playEnd"))
             p:toendPlayNext(note("next")) p:toRecordEndBack(note("record"))
             p:toHideSkipbtn(note("hide")) p:toShowSkipbtn(note("showSkip")))",
                    p->gameObject()->name()));
  }
  std::string calls() { return text("table.concat(calls, ' ')"); }
  void clearCalls() { run("calls = {}"); }
  // Plays the plot from its first frame: Start, Play, and the frame that starts it.
  void start(PlotTimeline* p) {
    tw.frames(1);
    p->Play();
    tw.frames(2);
  }
};

// ---- dialogue holds ----

std::string dialoguePlot(bool fixed, bool noIdle = false) {
  return StoryTest::track("Dialogue", StoryTest::clipAt("DialoguePoint", 1, 1,
                                                        fmt::format(R"("_DialogueID": "d1", "_isFixed": {}, "_noIdleAni": {})",
                                                                    fixed, noIdle))) +
         ", " + StoryTest::track("Ann", "") + ", " + StoryTest::track("Marks", StoryTest::clipAt("LoopPoint", 4, 1));
}
const char* kDialogueFields = R"("_pbKeys": ["Ann"], "_objPaths": ["RoleManager/AnnHome/Ann"],
                                 "_dialogueIDS": ["d1"], "_dialogueTime": [1], "_dialogueEndTime": [2])";

TEST_F(PlotTimelineTest, DialogueHoldsFollowTheirStateAndTheScriptsTriggers) {
  constexpr double kHeld = -1, kDuring = 1.5;
  struct Case {
    const char* what;
    bool fixed;
    double triggerAt;  // kHeld: once the timeline holds at the dialogue's end
    const char* name;
    int stateAfter;
    double resumesAt;  // the time one frame after the trigger
    bool playing;
    bool holdsAgain;   // the dialogue is played again and holds at its end again
  };
  const Case cases[] = {
      {"free, held: the id replays the dialogue", false, kHeld, "d1", 2, 1.0, true, true},
      {"free, held: +end goes on from its end", false, kHeld, "d1end", 2, 2.0, true, false},
      {"free, held: +skip goes on from its end", false, kHeld, "d1skip", 2, 2.0, true, false},
      {"free, during: +end jumps to its end", false, kDuring, "d1end", 2, 2.0, true, false},
      {"fixed, held: the id plays on from where it is", true, kHeld, "d1", 2, 2.0, true, false},
      {"fixed, during: the id releases it, the timeline untouched", true, kDuring, "d1", 2, 1.75, true, false},
      {"fixed, during: +skip jumps to its end", true, kDuring, "d1skip", 2, 2.0, true, false},
      {"free, held: another name changes nothing", false, kHeld, "d2", 0, 2.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    town::RandomLoopPlay* loop = townRole("Ann");
    PlotTimeline* p = plot("Talk", dialoguePlot(c.fixed), kDialogueFields);
    engine::TimelinePlayer* pd = p->_pd.get();
    start(p);
    EXPECT_EQ(pd->GetGenericBinding("Ann"), loop->gameObject());
    EXPECT_FALSE(loop->enabled());
    untilTime(pd, 1.5);
    EXPECT_EQ(p->_currentDialogueID, "d1");
    EXPECT_EQ(p->_isFixed, c.fixed ? 1 : 0);
    if (c.triggerAt == kHeld) {
      untilTime(pd, 2.0);
      tw.frames(2);
      EXPECT_FALSE(pd->playing());
      EXPECT_EQ(pd->time(), 2.0);
      EXPECT_TRUE(loop->enabled());  // the idle loop runs while the dialogue holds
      EXPECT_EQ(p->_isFixed, c.fixed ? 2 : 0);
    }
    p->trigger(c.name);
    EXPECT_EQ(p->_isFixed, c.stateAfter);
    tw.frames(1);
    EXPECT_EQ(pd->time(), c.resumesAt);
    EXPECT_EQ(pd->playing(), c.playing);
    EXPECT_EQ(loop->enabled(), !c.playing);
    // Released, the dialogue's end no longer holds the timeline.
    if (c.playing) {
      untilTime(pd, 2.5);
      EXPECT_EQ(pd->playing(), !c.holdsAgain);
      EXPECT_EQ(pd->time(), c.holdsAgain ? 2.0 : 2.5);
    }
    p->End();
    engine::Destroy(GameObject::Find("RoleManager"));
    tw.frames(1);
  }
}

TEST_F(PlotTimelineTest, HoldEdgeCases) {
  // A repeated id uses the last entry's times; a dialogue asking for no idle animation holds without it.
  town::RandomLoopPlay* loop = townRole("Ann");
  PlotTimeline* p = plot("Talk", dialoguePlot(false, true),
                         R"("_pbKeys": ["Ann"], "_objPaths": ["RoleManager/AnnHome/Ann"],
                            "_dialogueIDS": ["d1", "d1"], "_dialogueTime": [1, 0.5], "_dialogueEndTime": [2, 3])");
  engine::TimelinePlayer* pd = p->_pd.get();
  start(p);
  untilTime(pd, 2.0);
  tw.frames(1);
  EXPECT_FALSE(pd->playing());
  EXPECT_FALSE(loop->enabled());
  p->trigger("d1end");
  tw.frames(1);
  EXPECT_EQ(pd->time(), 3.0);
  EXPECT_TRUE(p->isFixed() == false);
}

TEST_F(PlotTimelineTest, TheStopOfAnEarlierDialogueAfterALaterOneWasRecordedIsIgnored) {
  PlotTimeline* p = plot("Talk",
                         track("A", clipAt("DialoguePoint", 1, 1, R"("_DialogueID": "d1")")) + ", " +
                             track("B", clipAt("DialoguePoint", 1.5, 1, R"("_DialogueID": "d2")")),
                         R"("_dialogueIDS": ["d1", "d2"], "_dialogueTime": [1, 1.5], "_dialogueEndTime": [2, 2.5])");
  engine::TimelinePlayer* pd = p->_pd.get();
  start(p);
  untilTime(pd, 2.25);
  EXPECT_TRUE(pd->playing());
  EXPECT_EQ(p->_currentDialogueID, "d2");
  untilTime(pd, 2.5);
  tw.frames(1);
  EXPECT_FALSE(pd->playing());
  EXPECT_EQ(pd->time(), 2.5);
}

// ---- skips ----

TEST_F(PlotTimelineTest, SkipsEndAtOnceJumpOrWaitForTheEffects) {
  // The timeline: an end point at 3.5 s (complete at its start, end when it is left) and a marker at 5.
  struct Case {
    const char* what;
    double skipTo;
    bool iskip;
    bool effect;    // an effect object is registered (still playing)
    double skipAt;  // the time of the skip
    const char* log;
    double timeAfter;
    const char* atSkip;       // callbacks fired by the skip
    const char* atEndPoint;   // by the end point, passed afterwards
    const char* effectGone;   // by the removal of the last effect
  };
  const Case cases[] = {
      {"no skip time: ends at once", 0, false, false, 1.0, "SKip  1------------", 1.0, "complete end", "complete end", ""},
      {"no skip time, effects: ends at once anyway", 0, false, true, 1.0, "SKip  1------------", 1.0, "complete end",
       "complete end", ""},
      {"jumps to the skip time", 3, false, false, 1.0, "SKip  3------------", 3.0, "", "complete end", ""},
      {"effects, skippable plot: jumps", 3, true, true, 1.0, "SKip  3------------", 3.0, "", "complete end", ""},
      {"effects: waits for them", 3, false, true, 1.0, "SKip  2------------", 3.0, "complete", "", "unlock end"},
      {"at the skip time: nothing", 3, false, false, 3.0, nullptr, 3.0, "", "complete end", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EffTimeLineManager::ResetAll();
    clearCalls();
    PlotTimeline* p = plot("Skip", track("End", clipAt("EndPoint", 3.5, 0.5)) + ", " + track("Marks", clipAt("LoopPoint", 5, 1)),
                           fmt::format(R"("SkipToEndTime": {}, "_iskip": {})", c.skipTo, c.iskip));
    engine::TimelinePlayer* pd = p->_pd.get();
    GameObject* effect = make("Effect");
    if (c.effect) EffTimeLineManager::AddEffTL(effect);
    start(p);
    noteCallbacks(p);
    untilTime(pd, c.skipAt);
    engine::log::Capture log;
    p->skipAll();
    EXPECT_TRUE(p->clickskip);
    if (c.log) EXPECT_TRUE(log.contains(c.log));
    else EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(pd->time(), c.timeAfter);
    EXPECT_EQ(calls(), c.atSkip);
    clearCalls();
    untilTime(pd, 4.5);
    EXPECT_EQ(calls(), c.atEndPoint);
    clearCalls();
    EffTimeLineManager::RemoveEffTL(effect);
    EXPECT_EQ(calls(), c.effectGone);
    p->End();
    engine::Destroy(effect);
    tw.frames(1);
  }
}

TEST_F(PlotTimelineTest, AfterASkipDialogueEndsNoLongerHold) {
  PlotTimeline* p = plot("Talk", dialoguePlot(false), kDialogueFields);
  engine::TimelinePlayer* pd = p->_pd.get();
  start(p);
  untilTime(pd, 1.5);
  p->skipAll();  // no skip time: the scripts end it; here they do not, and the timeline goes on
  untilTime(pd, 2.5);
  EXPECT_TRUE(pd->playing());
}

// ---- callbacks ----

TEST_F(PlotTimelineTest, TheClipsReachTheScriptsThroughTheCallbacks) {
  PlotTimeline* p = plot(
      "Calls",
      track("A", clipAt("BubblePoint", 0.5, 0.25, R"("_BubbleID": "b1", "_forceLeft": true)") + ", " +
                     clipAt("TemporaryShowPoint", 0.75, 0.25, R"("_isShow": true, "_temporaryId": 7)") + ", " +
                     clipAt("BuildingFinishPoint", 1, 0.25) + ", " + clipAt("RecordPoint", 1.25, 0.25, R"("_DialogueID": "r1")")) +
          ", " + track("B", clipAt("HideSkip", 0.5, 1) + ", " + clipAt("PlayNextPoint", 1.75, 0.25)) + ", " +
          track("C", clipAt("TimelineEndCallFun", 2, 0.25) + ", " + clipAt("GuideDataCount", 2.25, 0.25, R"("_gid": "g7")")) +
          ", " + track("Marks", clipAt("LoopPoint", 3, 0.5)),
      R"("_dialogueIDS": ["r1"], "_dialogueTime": [1.25], "_dialogueEndTime": [1.5])");
  run(R"(DataCount = {} function DataCount.SendFinishGuide(gid) calls[#calls + 1] = "guide:" .. gid end)");
  engine::TimelinePlayer* pd = p->_pd.get();
  start(p);
  noteCallbacks(p);
  untilTime(pd, 1.5);
  tw.frames(1);
  // The record point holds like a free dialogue.
  EXPECT_FALSE(pd->playing());
  EXPECT_EQ(calls(), "bubble:b1,true hide show:true,7 building record showSkip");
  clearCalls();
  p->trigger("r1end");
  untilTime(pd, 3.0);
  EXPECT_EQ(calls(), "next playEnd guide:g7");
  // The play-end callback leaves the player disabled outside authoring.
  EXPECT_FALSE(pd->enabled());
  clearCalls();
  p->ShowSkipbtn();
  p->HideSkipbtn();
  EXPECT_EQ(calls(), "showSkip hide");
}

// ---- binding ----

TEST_F(PlotTimelineTest, TheBindingPassUsesTheTownsRolesIgnoresStreamsAndRewritesPaths) {
  townRole("Ann");
  townRole("Bob");
  GameObject* house = make("House", make("Street"));
  GameObject* barn = make("Barn", make("Farm"));
  // Slot "AnnSlot" stands for the role Ann of the town; the track "Ann" asks for the role object,
  // "AnnSkin" for its skin, "AnnPlace" for the object the role stands under.
  const std::string children = R"([
      {"name": "AnnSlot", "transform": {"localPosition": [7, 0, 0]},
       "components": [{"type": "PlotObject", "fields": {"_path": "prefabs/Hollow/Roles/Ann"}}]}])";
  PlotTimeline* p = plot("Bind",
                         track("Ann", "") + ", " + track("AnnSkin", "") + ", " + track("AnnPlace", "") + ", " +
                             track("House", "") + ", " + track("Ignored", "") + ", " + track("Wrong", "") + ", " +
                             track("Keep", ""),
                         R"("_pbKeys": ["Ann", "AnnSkin", "AnnPlace", "House", "Ignored", "Wrong"],
                            "_objPaths": ["Bind/AnnSlot/Ann", "Bind/AnnSlot/AnnSkin", "Bind/AnnSlot", "Street/House",
                                          "Farm/Barn", "Street/Gate"])",
                         children);
  engine::TimelinePlayer* pd = p->_pd.get();
  GameObject* kept = make("Kept");
  pd->SetGenericBinding("Keep", kept);
  pd->SetGenericBinding("Ignored", kept);
  p->_ignoreStreamList = {"Ignored"};
  p->_selectedPath = {{"Street", "Farm"}, {"House", "Barn"}};
  EXPECT_EQ(p->GetSelectedPath("Street/House"), "Farm/House");  // only the first key that occurs
  p->_selectedPath.clear();
  tw.frames(1);

  GameObject* ann = GameObject::Find("Ann");
  EXPECT_EQ(pd->GetGenericBinding("Ann"), ann);
  EXPECT_EQ(pd->GetGenericBinding("AnnSkin"), GameObject::Find("AnnSkin"));
  EXPECT_EQ(pd->GetGenericBinding("AnnPlace"), GameObject::Find("AnnHome"));
  // The role's parent moves to the slot.
  EXPECT_EQ(GameObject::Find("AnnHome")->transform()->position(), glm::vec3(7, 0, 0));
  EXPECT_EQ(pd->GetGenericBinding("House"), house);
  EXPECT_EQ(pd->GetGenericBinding("Ignored"), nullptr);
  // A partial match is no binding (its name differs from the path's last part).
  EXPECT_EQ(pd->GetGenericBinding("Wrong"), nullptr);
  EXPECT_EQ(pd->GetGenericBinding("Keep"), kept);
  EXPECT_EQ(p->GetRoleByName("Bob"), GameObject::Find("Bob")->GetComponent<town::Role>());
  (void)barn;
}

TEST_F(PlotTimelineTest, DelayedSlotsTakeObjectsAndPathsFromTheScripts) {
  content.write("Resources/prefabs/Crate.json", R"({"name": "Crate"})");
  const std::string children = R"([
      {"name": "Fixed", "components": [{"type": "PlotObject", "fields": {"_roleName": "Nobody"}}]},
      {"name": "A", "components": [{"type": "PlotObject", "fields": {"_isDelay": true, "_roleName": "Guest"}}]},
      {"name": "B", "components": [{"type": "PlotObject", "fields": {"_isDelay": true, "_roleName": "Host"}}]}])";
  GameObject* root = plotObject("Slots", track("Crate", ""), R"("_pbKeys": ["Crate"], "_objPaths": ["Slots/B/Crate"],
                                                                 "_childs": [{"ref": "Slots/A"}, {"ref": "Slots/B"}])",
                                children);
  auto* p = root->GetComponent<PlotTimeline>();
  tw.frames(1);
  EXPECT_EQ(p->GetShowNpc(), "&&Guest&&Host");
  GameObject* inside = make("Inside", root->transform()->Find("Fixed")->gameObject());
  GameObject* box = make("Box");
  run("plot = GameObject.Find('Slots'):GetComponent('PlotTimeline')");
  run("plot:injectionObject({GameObject.Find('Inside'), GameObject.Find('Box')})");
  // The object inside the plot is passed over, the slot that is not delayed refuses, A takes the box.
  EXPECT_EQ(pathOf(box), "Slots/A/Box");
  EXPECT_EQ(pathOf(inside), "Slots/Fixed/Inside");
  run("plot:createPlotObject({'prefabs/Crate', 'prefabs/Crate'})");
  // Each delayed slot takes an entry, also A, which has its object already; B loads the crate, and
  // the new object is bound.
  GameObject* crate = root->transform()->Find("B/Crate") ? root->transform()->Find("B/Crate")->gameObject() : nullptr;
  ASSERT_TRUE(crate);
  EXPECT_EQ(p->_pd->GetGenericBinding("Crate"), crate);
}

// ---- end ----

TEST_F(PlotTimelineTest, EndRestoresWhatThePlotBorrowedAndDestroysIt) {
  town::RandomLoopPlay* loop = townRole("Ann");
  GameObject* ann = loop->gameObject();
  auto* reset = make("Look", ann)->AddComponent<town::MaterialReset>();
  (void)reset;
  const std::string children = R"([{"name": "S", "components": [{"type": "PlotObject", "fields": {"_isDelay": true}}]}])";
  PlotTimeline* p = plot("Ending", dialoguePlot(false), kDialogueFields, children);
  engine::TimelinePlayer* pd = p->_pd.get();
  GameObject* guest = make("Guest");
  start(p);
  p->injectionObject({engine::Value(guest->id())});
  EXPECT_EQ(pathOf(guest), "Ending/S/Guest");
  untilTime(pd, 1.5);
  noteCallbacks(p);
  engine::Ref<GameObject> root = p->gameObject();
  p->End();
  p->End();       // a second end does nothing
  p->skipAll();   // nor does a skip after it
  p->trigger("d1");
  EXPECT_FALSE(loop->enabled());
  EXPECT_EQ(pd->GetGenericBinding("Ann"), nullptr);
  EXPECT_EQ(pd->asset(), nullptr);
  EXPECT_EQ(pathOf(guest), "Guest");  // handed in: detached, not destroyed
  tw.frames(1);
  EXPECT_FALSE(root);
  EXPECT_TRUE(GameObject::Find("Guest"));
  EXPECT_EQ(calls(), "");
}

TEST_F(PlotTimelineTest, ABoundRoleDestroyedMidPlotLeavesThePlotRunningAndEndingCleanly) {
  town::RandomLoopPlay* loop = townRole("Ann");
  PlotTimeline* p = plot("Talk", dialoguePlot(false), kDialogueFields);
  engine::TimelinePlayer* pd = p->_pd.get();
  start(p);
  untilTime(pd, 0.5);
  engine::Destroy(loop->gameObject());
  untilTime(pd, 2.0);
  tw.frames(1);
  EXPECT_FALSE(pd->playing());  // the hold runs without the looper
  p->trigger("d1end");
  tw.frames(2);
  engine::Ref<GameObject> root = p->gameObject();
  p->End();
  tw.frames(1);
  EXPECT_FALSE(root);
}

// ---- refused templates ----

TEST_F(PlotTimelineTest, TemplatesWithUnreadableTimelinesOrMissingSlotsAreRefused) {
  struct Case {
    const char* what;
    std::string tracks;
    const char* fields;
    const char* message;
  };
  const Case cases[] = {
      {"unknown clip class", track("Talk", R"({"start": 0, "duration": 1, "type": "NoSuchPoint"})"), R"("_iskip": true)",
       nullptr},
      {"missing slot", track("Hero", ""), R"("_pbKeys": ["Hero"], "_objPaths": ["Bad/Slot9/Hero"])",
       R"(plot "Bad": track "Hero" names the slot "Bad/Slot9", which the template does not have)"},
      {"key without a path", track("Hero", ""), R"("_pbKeys": ["Hero"])",
       R"(plot "Bad": track "Hero" is bound (entry 0 of _pbKeys) but has no object path)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::log::Capture log;
    PlotTimeline* p = plot("Bad", c.tracks, c.fields);
    const std::string message =
        c.message ? c.message : fmt::format(R"(plot "Bad": its timeline "{}" could not be read)", p->_pd->assetName());
    EXPECT_EQ(p->refusal, message);
    EXPECT_TRUE(log.contains(message));
    if (!c.message) {
      // The reader names the file and the place of the bad clip.
      EXPECT_TRUE(log.contains("tracks[0].clips[0]")) << (log.lines().empty() ? "" : log.lines().front());
    }
    noteCallbacks(p);
    tw.frames(1);
    EXPECT_FALSE(p->_pd->enabled());
    run("bad = GameObject.Find('Bad'):GetComponent('PlotTimeline')");
    EXPECT_EQ(text("bad.refusal"), message);
    run("bad:Play()");
    tw.frames(2);
    EXPECT_FALSE(p->_pd->playing());
    EXPECT_EQ(calls(), "end");
    clearCalls();
    engine::Ref<GameObject> root = p->gameObject();
    run("bad:End()");
    tw.frames(1);
    EXPECT_FALSE(root);
  }
}

}  // namespace
