// The plot clips of sounds, effects, jumps, bindings and object state, each through the timeline's
// notifications; clips that never start, and a plot destroyed while a clip runs.
#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "frame/data_manager.h"
#include "input_sound/sound_manager.h"
#include "story/eff_time_line_manager.h"
#include "story/plot_timeline.h"
#include "tests/story/story_fixture.h"
#include "tests/support/sound_file.h"
#include "town/role.h"

using engine::GameObject;
using story::EffTimeLineManager;
using story::PlotTimeline;
using story_test::StoryTest;

namespace {

// Each test here builds a plot from JSON track text, plays it with start(), steps it to chosen
// times with untilTime() and looks at the scene, the effect manager, the bindings or the script
// callbacks. The sampling times fall inside or just past a clip's span, so a clip's start and its
// leaving are checked apart. End() closes a plot, and tests that loop over cases then step a frame
// before the next plot is built in the same scene. The data store is closed before and after every
// test, while the effect manager is static and is reset by the tests that use it.
struct PlotClipsTest : StoryTest {
  PlotClipsTest() { frame::DataManager::closeStore(); }
  ~PlotClipsTest() override { frame::DataManager::closeStore(); }
  void start(PlotTimeline* p) {
    // Callers first look at the plot after these frames. The effects test needs the timeline to be
    // still short of 0.5 s at that point, so extra frames here would break its hidden-effect
    // check.
    tw.frames(1);
    p->Play();
    tw.frames(2);
  }
  // The clip names of the one-shot sounds and tied effects now in the scene.
  static std::string sounds() {
    std::string out;
    for (GameObject* root : engine::World::current().activeScene().rootObjects()) {
      std::string what;
      if (root->name() == "One shot audio") what = "once ";
      else if (root->name() == "Soundeff") what = "tied ";
      else continue;
      // A missing source or clip is listed as "?", so it fails the string comparison instead of
      // dereferencing null.
      auto* s = root->GetComponent<engine::AudioSource>();
      out += (out.empty() ? "" : ", ") + what + (s && s->clip ? s->clip->name : std::string("?"));
    }
    return out.empty() ? "-" : out;
  }
};

TEST_F(PlotClipsTest, SoundsPickTheWalkersVoiceAndHonourTheEffectsSwitch) {
  // Two seconds outlast the clip, which runs from 0.5 to 1.5 s. A tied sound that is gone at 1.75
  // s was therefore removed by the clip's end, not by running out.
  for (const char* name : {"bell", "bell_gou", "bell_mao_nan", "bell_mao_nv"})
    testing_support::writeWav(engine::BuiltinResources::folder() / "Sound" / (std::string(name) + ".wav"), 2.0f);
  make("Well");
  struct Case {
    const char* what;
    const char* settings;
    const char* walker;  // the PlayerRole's _path under the plot, or none
    bool effectsOn;
    const char* want;
  };
  const Case cases[] = {
      {"a one-shot", R"("soundname": "bell")", nullptr, true, "once bell"},
      {"the dog's voice", R"("soundname": "bell", "nvsound": true)", "murl", true, "once bell_gou"},
      {"the cat's", R"("soundname": "bell", "nvsound": true)", "roswen", true, "once bell_mao_nv"},
      {"no walker in the plot", R"("soundname": "bell", "nvsound": true)", nullptr, true, "-"},
      {"a walker without a voice", R"("soundname": "bell", "nvsound": true)", "ann", true, "-"},
      {"tied to an object", R"("soundname": "bell", "goname": "Well", "Value": 0.5)", nullptr, true, "tied bell"},
      {"effects switched off", R"("soundname": "bell", "goname": "Well")", nullptr, false, "-"},
      {"no such clip", R"("soundname": "gong")", nullptr, true, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the plot is built and on every pass, because the switched-off case would
    // otherwise carry over to the next one.
    frame::DataManager::store().SetInt(input_sound::SoundManager::kSoundEffectKey, c.effectsOn ? 1 : 0);
    // The walker is a child of the plot itself, and its _path decides the suffix: "murl" turns
    // "bell" into "bell_gou". Doubled braces are fmt's escape for literal ones.
    const std::string children =
        c.walker ? fmt::format(R"([{{"name": "Walker", "components": [{{"type": "PlayerRole", "fields": {{"_path": "{}"}}}}]}}])",
                               c.walker)
                 : "[]";
    PlotTimeline* p = plot("Noise", track("Sound", clipAt("SoundPoint", 0.5, 1, c.settings)), "", children);
    start(p);
    untilTime(p->_pd.get(), 1.0);
    EXPECT_EQ(sounds(), c.want);
    // Leaving the clip takes a tied sound away.
    untilTime(p->_pd.get(), 1.75);
    tw.frames(1);
    // Looks for "tied" rather than expecting "-", since a two-second one-shot may still be playing
    // here.
    EXPECT_EQ(sounds().find("tied"), std::string::npos);
    // The scene is shared by all cases, so a sound left over from this one would show up in the
    // next case's list.
    p->End();
    tw.frames(1);
  }
}

// An effect whose own timeline plays for a second and then removes and destroys it.
void writeSpark(const testing_support::TempDir& content) {
  content.write("Resources/fx/spark.timeline", R"({"tracks": [{"stream": "Life", "clips": [)" +
                                                   StoryTest::clipAt("DestroyPlayEnd", 0, 1) + "]}]}");
  // playOnAwake runs the effect's timeline without the plot driving it, and "pd" refers back to
  // the Spark object itself.
  content.write("Resources/fx/Spark.json", R"({"name": "Spark", "components": [
      {"type": "TimelinePlayer", "fields": {"timelineName": "fx/spark", "playOnAwake": true,
        "referenceNames": ["pd"], "referenceObjects": [{"ref": "Spark"}]}}]})");
}

TEST_F(PlotClipsTest, PushedEffectsRegisterUntilTheirOwnTimelineEndsThem) {
  writeSpark(content);
  make("Lamp");
  make("Dark", nullptr, false);
  struct Case {
    const char* what;
    const char* only;  // _selecteOneOnThere
    bool pushed;
  };
  const Case cases[] = {{"pushed", "", true}, {"only there: an active object", "Lamp", true}, {"only there: inactive", "Dark", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Registrations are static and outlive a plot; one left from an earlier case would make
    // HaveEfftl() answer for the wrong effect.
    EffTimeLineManager::ResetAll();
    // The mark at 3 s stretches the timeline to 4 s. Without it the timeline would end at 0.75 s,
    // while the effect still plays.
    PlotTimeline* p = plot("Fx", track("Fx", clipAt("PushEffect", 0.5, 0.25,
                                                    fmt::format(R"("_effPath": "fx/Spark", "_selecteOneOnThere": "{}")", c.only))) +
                               ", " + track("Marks", clipAt("LoopPoint", 3, 1)),
                           "");
    start(p);
    // Made at graph start, hidden until the clip starts.
    GameObject* spark = nullptr;
    for (GameObject* root : engine::World::current().activeScene().rootObjects())
      if (root->name() == "Spark") spark = root;
    EXPECT_EQ(spark != nullptr, c.pushed);
    if (spark) {
      EXPECT_FALSE(spark->activeSelf());
    }
    untilTime(p->_pd.get(), 0.75);
    // The clip spans 0.5 to 0.75 s, so the registration is seen to last to the clip's end; from
    // here the effect's own timeline decides.
    EXPECT_EQ(EffTimeLineManager::HaveEfftl(), c.pushed);
    engine::log::Capture log;
    // The effect is destroyed below, which would leave the raw pointer dangling; the Ref can still
    // be asked afterwards.
    engine::Ref<GameObject> ref(spark);
    // The limit turns an effect that never ends into a failed check instead of an endless loop.
    for (int i = 0; i < 8 && EffTimeLineManager::HaveEfftl(); ++i) tw.frames(1);
    EXPECT_FALSE(EffTimeLineManager::HaveEfftl());
    if (c.pushed) {
      EXPECT_TRUE(log.contains("EFF  DES--------------"));
      // Unregistering comes first; the object itself is checked a frame later.
      tw.frames(1);
      EXPECT_FALSE(ref);
    }
    p->End();
    tw.frames(1);
  }
}

TEST_F(PlotClipsTest, ASkippablePlotTakesItsEffectsAwayWhenItsTimelineEnds) {
  writeSpark(content);
  for (const bool skippable : {true, false}) {
    SCOPED_TRACE(skippable ? "skippable" : "not skippable");
    EffTimeLineManager::ResetAll();
    // The plot's timeline ends while its effect still plays (the effect lives a second).
    PlotTimeline* p = plot("Fx", track("Fx", clipAt("PushEffect", 0.25, 0.25, R"("_effPath": "fx/Spark")")),
                           fmt::format(R"("_iskip": {})", skippable));
    start(p);
    untilTime(p->_pd.get(), 0.25);
    EXPECT_TRUE(EffTimeLineManager::HaveEfftl());
    // This frame carries the timeline from 0.25 to 0.5 s, the end of its single clip, so the graph
    // goes while the effect has most of its second left.
    tw.frames(1);
    EXPECT_FALSE(p->_pd->hasGraph());
    EXPECT_EQ(EffTimeLineManager::HaveEfftl(), !skippable);
    for (int i = 0; i < 6; ++i) tw.frames(1);
    EXPECT_FALSE(EffTimeLineManager::HaveEfftl());  // a kept effect ends itself
    p->End();
    tw.frames(1);
  }
}

TEST_F(PlotClipsTest, GotoTimeRepeatsTheSectionBeforeIt) {
  PlotTimeline* p = plot("Loop", track("Jump", clipAt("GotoTime", 2, 0.25, R"("_gotoTime": 1)")) + ", " +
                                     track("Marks", clipAt("LoopPoint", 3, 1)),
                         "");
  start(p);
  engine::TimelinePlayer* pd = p->_pd.get();
  double latest = 0;
  // Without the repeated jump from 2 back to 1, this many frames would run the timeline past its
  // end at 4 s.
  for (int i = 0; i < 40; ++i) {
    tw.frames(1);
    latest = std::max(latest, pd->time());
  }
  EXPECT_TRUE(pd->playing());
  EXPECT_LE(latest, 2.0);
  EXPECT_GE(pd->time(), 1.0);
}

TEST_F(PlotClipsTest, ClearedBindingsComeBackUnlessTheClipSaysOtherwise) {
  struct Case {
    const char* settings;
    bool during, after;  // bound during the clip, after it
  };
  const Case cases[] = {
      {R"("_key": ["Door"])", false, true},
      {R"("_key": ["Door"], "_resetEnd": false)", false, false},
      {R"("_key": ["Door"], "_isReturnOver": true)", false, false},
      {R"("_key": ["Gate"])", true, true},
  };
  GameObject* door = make("Door");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // The clip runs from 1 to 2 s, so 1.5 falls inside it and 2.5 after it. The Door track has no
    // clips; it is there to be bound. "Gate" names no track, so clearing it leaves Door bound.
    PlotTimeline* p = plot("Bindings", track("Clear", clipAt("ClearGenericBinding", 1, 1, c.settings)) + ", " + track("Door", "") +
                                           ", " + track("Marks", clipAt("LoopPoint", 3, 1)),
                           R"("_pbKeys": ["Door"], "_objPaths": ["Door"])");
    start(p);
    engine::TimelinePlayer* pd = p->_pd.get();
    EXPECT_EQ(pd->GetGenericBinding("Door"), door);
    untilTime(pd, 1.5);
    EXPECT_EQ(pd->GetGenericBinding("Door") == door, c.during);
    untilTime(pd, 2.5);
    EXPECT_EQ(pd->GetGenericBinding("Door") == door, c.after);
    p->End();
    tw.frames(1);
  }
}

TEST_F(PlotClipsTest, StateClipsActivateAncestorsOrOnlyTheObjectAndEndResetsPlacement) {
  // Lookups start at active roots; below them inactive objects are found too.
  GameObject* top = make("Top", make("Town"), false);
  GameObject* mid = make("Mid", top, false);
  GameObject* leaf = make("Leaf", mid, false);
  GameObject* other = make("Other", nullptr, false);
  GameObject* sign = make("Sign");
  // SelfResetState runs at 0.5 s, ResetState at 1 s and EndResetState at 0.25 s, each for a
  // quarter second.
  PlotTimeline* p = plot("States",
                         track("A", clipAt("SelfResetState", 0.5, 0.25, R"("_path": "Town/Top/Mid/Leaf", "_state": true)") + ", " +
                                        clipAt("ResetState", 1, 0.25,
                                               R"("_path": "Town/Top/Mid/Leaf", "_state": true,
                                                  "_beanList": [{"_path": "Other", "_state": true}, {"_path": "", "_state": true}])")) +
                             ", " +
                             track("B", clipAt("EndResetState", 0.25, 0.25,
                                               R"("_paramList": [{"_path": "Sign", "_active": false, "_point": [1, 2, 3],
                                                                  "_rotation": [0, 0, 0, 1], "_scale": [2, 2, 2]}])")) +
                             ", " + track("Marks", clipAt("LoopPoint", 3, 1)),
                         "");
  start(p);
  // Leaf's own flag is set by now, but its ancestors are still off, so it stays hidden in the
  // hierarchy.
  untilTime(p->_pd.get(), 0.75);
  EXPECT_TRUE(leaf->activeSelf());
  EXPECT_FALSE(mid->activeSelf());
  EXPECT_FALSE(leaf->activeInHierarchy());
  untilTime(p->_pd.get(), 1.25);
  EXPECT_TRUE(top->activeSelf() && mid->activeSelf() && leaf->activeInHierarchy());
  // "Other" has no "/": the lookup by name finds only active objects, so it stays hidden.
  EXPECT_FALSE(other->activeSelf());
  // The EndResetState clip ended at 0.5 s, yet nothing has been applied to Sign.
  EXPECT_TRUE(sign->activeSelf());
  p->End();  // the graph ends: the end-reset applies
  // No frame is stepped after End(), so the placement has to be applied within the call.
  EXPECT_FALSE(sign->activeSelf());
  EXPECT_EQ(sign->transform()->localPosition(), glm::vec3(1, 2, 3));
  EXPECT_EQ(sign->transform()->localScale(), glm::vec3(2));
}

TEST_F(PlotClipsTest, AuthoredEntryListsAreCheckedWhenTheTimelineIsRead) {
  // Capturing must begin before plot(), because the misspelt "_pth" is reported while the timeline
  // is read, without any Play.
  engine::log::Capture log;
  PlotTimeline* p = plot("Typo", track("A", clipAt("ResetState", 0, 1, R"("_beanList": [{"_pth": "Top"}])")), "");
  EXPECT_FALSE(p->refusal.empty());
  EXPECT_TRUE(log.contains("setting \"_beanList\""));
}

TEST_F(PlotClipsTest, ClipsThatNeverStartHearNothingAndADestroyedPlotEndsItsClips) {
  make("Sign");
  // HideSkip spans 0.5 to 2.5 s, the dialogue 3 to 4 and the end point 4.5 to 5. Skipping at 1 s
  // goes to SkipToEndTime, 4, which leaves HideSkip early and passes the dialogue.
  PlotTimeline* p = plot("Never",
                         track("A", clipAt("HideSkip", 0.5, 2) + ", " + clipAt("DialoguePoint", 3, 1, R"("_DialogueID": "d9")")) +
                             ", " +
                             track("B", clipAt("EndResetState", 0.25, 0.25, R"("_paramList": [{"_path": "Sign", "_active": false}])")) +
                             ", " + track("C", clipAt("EndPoint", 4.5, 0.5)),
                         R"("SkipToEndTime": 4, "_dialogueIDS": ["d9"], "_dialogueTime": [3], "_dialogueEndTime": [4])");
  // The callbacks are registered before start() and share one list, so the order of calls is
  // checked along with their number.
  run(R"(calls = {}
         local p = GameObject.Find("Never"):GetComponent("PlotTimeline")
         p:toHideSkipbtn(function() calls[#calls + 1] = "hide" end)
         p:toShowSkipbtn(function() calls[#calls + 1] = "show" end)
         p:toStoryDialogueBack(function(id) calls[#calls + 1] = "dialogue " .. id end)
         p:toCompleteBack(function() calls[#calls + 1] = "complete" end))");
  start(p);
  untilTime(p->_pd.get(), 1.0);
  // A skip jumps over the dialogue: it never starts, so it neither shows nor holds.
  p->skipAll();
  untilTime(p->_pd.get(), 4.75);
  EXPECT_TRUE(p->_pd->playing());
  // "show" comes from leaving HideSkip through the skip, and "complete" from the end point, which
  // is running at 4.75 s.
  EXPECT_EQ(text("table.concat(calls, ' ')"), "hide show complete");
  // Destroyed while the end point runs: its graph ends with the player.
  engine::Ref<GameObject> root = p->gameObject();
  engine::Destroy(p->gameObject());
  tw.frames(1);
  EXPECT_FALSE(root);
  // Find by name sees active objects, so finding nothing means that Sign was switched off.
  EXPECT_FALSE(GameObject::Find("Sign"));  // the end-reset applied as the graph went
}

}  // namespace
