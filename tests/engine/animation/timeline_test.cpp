// Timelines: reading assets, the order of clip notifications over frames, jumps, wrap modes,
// bindings, activation tracks and exposed references.
#include "engine/animation/timeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/scene_loader.h"
#include "engine/engine_types.h"
#include "tests/support/test_world.h"

namespace {

using engine::TimelineAsset;
using engine::TimelinePlayer;

// The clip behaviours are created from the asset's JSON, so a test cannot hand them a place to
// write; they share this one list instead. It lives as long as the process and would carry lines
// from one test into the next if the fixture did not clear it.
std::vector<std::string>& journal() {
  static std::vector<std::string> lines;
  return lines;
}

// Writes "<label> <notification>" for every notification; can pause or jump its player when it starts.
class RecClip : public engine::TimelineClipBehaviour {
 public:
  std::string label;
  bool pauseOnStart = false;
  // A negative value means no jump, because 0 is itself a valid place to jump to.
  double jumpOnStart = -1;

  void OnGraphStart(const Context&) override { journal().push_back(label + " graph-start"); }
  // The line is written before the player is touched. Pause() notifies the clips, so with the
  // other order a clip could be listed as paused before it was listed as started.
  void OnClipStart(const Context& c) override {
    journal().push_back(label + " start");
    if (pauseOnStart) c.player.Pause();
    if (jumpOnStart >= 0) c.player.setTime(jumpOnStart);
  }
  void OnClipPause(const Context&) override { journal().push_back(label + " pause"); }
  void OnGraphStop(const Context&) override { journal().push_back(label + " graph-stop"); }
  void OnClipDestroyed(const Context&) override { journal().push_back(label + " destroyed"); }

  // The names given here are the keys that a clip's "settings" object may use, and the member's
  // type decides which values are accepted. A key that is not bound makes the whole asset fail to
  // load, as the "nope" case further down expects.
  static void bind(engine::TypeRegistry::Builder<RecClip>& c) {
    c.base<engine::TimelineClipBehaviour>();
    c.field("label", &RecClip::label);
    c.field("pauseOnStart", &RecClip::pauseOnStart);
    c.field("jumpOnStart", &RecClip::jumpOnStart);
  }
};

// Writes "<label> <notification> <playing|paused>": what the player reads as in each notification.
class StateClip : public engine::TimelineClipBehaviour {
 public:
  std::string label;
  void OnClipStart(const Context& c) override { note(c, "start"); }
  void OnClipPause(const Context& c) override { note(c, "pause"); }
  void OnGraphStop(const Context& c) override { note(c, "graph-stop"); }
  void OnClipDestroyed(const Context& c) override { note(c, "destroyed"); }
  // Reads playing() at the moment of the call, so the journal shows on which side of the player's
  // own state change each notification falls.
  void note(const Context& c, const char* what) {
    journal().push_back(label + " " + what + (c.player.playing() ? " playing" : " paused"));
  }
  static void bind(engine::TypeRegistry::Builder<StateClip>& c) {
    c.base<engine::TimelineClipBehaviour>();
    c.field("label", &StateClip::label);
  }
};

// For example, clip("a", 0, 0.5) gives {"start": 0.000000, "duration": 0.500000, "type":
// "RecClip", "settings": {"label": "a"}}. The extra text is pasted in right after the label, so it
// has to begin with its own comma. The label is not escaped and must not contain quotes or
// backslashes.
std::string clip(const std::string& label, double start, double duration, const std::string& extra = "") {
  return R"({"start": )" + std::to_string(start) + R"(, "duration": )" + std::to_string(duration) +
         R"(, "type": "RecClip", "settings": {"label": ")" + label + "\"" + extra + "}}";
}

// A quarter is exact in binary, so the play head's times add up without rounding and meet clip
// borders such as 0.5 or 1.25 exactly; steps of 0.1 would not. The world is a member, so it exists
// before the constructor body creates objects in it.
struct TimelineTest : ::testing::Test {
  // Frames of a quarter second make the clip times below easy to follow.
  testing_support::TestWorld tw{0.25};
  engine::GameObject* host = nullptr;
  TimelinePlayer* player = nullptr;

  // Runs once for every test, so the types are registered again each time. That has to happen
  // before use() is called, because reading an asset checks each clip's "type" against the
  // registry.
  TimelineTest() {
    engine::registerEngineTypes();
    engine::registry().add<RecClip>("RecClip");
    engine::registry().add<StateClip>("StateClip");
    journal().clear();
    host = engine::GameObject::create("Plot");
    player = host->AddComponent<TimelinePlayer>();
  }

  // The tracks text is pasted between the brackets, so it may hold several track objects separated
  // by commas. The head text goes in front of "tracks" and has to end with its own comma.
  void use(const std::string& tracks, const std::string& head = "") {
    player->setAsset(TimelineAsset::fromJson("{" + head + R"("tracks": [)" + tracks + "]}", "test.timeline"));
  }
  // Empties the journal while returning it, so each expectation sees just the lines written since
  // the last call. A bare take() drops lines that the test does not care about.
  std::vector<std::string> take() { return std::exchange(journal(), {}); }
};

using Lines = std::vector<std::string>;

TEST_F(TimelineTest, ClipsStartAndPauseAsThePlayHeadPassesThemAcrossFrames) {
  // The times are chosen around the 0.25 steps: a and b share the border 0.5, nothing lies between
  // 1.0 and 1.05, the marker runs from 1.05 to 1.1 and so falls between the frames at 1.0 and
  // 1.25, and c begins exactly on a frame.
  use(R"({"stream": "Talk", "clips": [)" + clip("a", 0, 0.5) + "," + clip("b", 0.5, 0.5) + "," +
      clip("marker", 1.05, 0.05) + "," + clip("c", 1.25, 1) + "]}");
  player->Play();
  EXPECT_EQ(take(), (Lines{"a graph-start", "b graph-start", "marker graph-start", "c graph-start"}))
      << "the graph is built at once";
  tw.frames(1);  // the frame after Play: what lies under the play head starts; time stays 0
  EXPECT_EQ(take(), (Lines{"a start"}));
  EXPECT_DOUBLE_EQ(player->time(), 0.0);
  tw.frames(2);  // 0.5: a ends where b begins
  EXPECT_EQ(take(), (Lines{"a pause", "b start"}));
  tw.frames(2);  // 0.75, 1.0: b ends
  EXPECT_EQ(take(), (Lines{"b pause"}));
  tw.frames(1);  // 1.25: the marker lies wholly inside one frame and still fires, in time order
  EXPECT_EQ(take(), (Lines{"marker start", "marker pause", "c start"}));
  EXPECT_DOUBLE_EQ(player->time(), 1.25);
}

TEST_F(TimelineTest, PauseResumeAndStopNotifyTheClipsBeingPlayed) {
  use(R"({"stream": "T", "clips": [)" + clip("a", 0, 2) + "," + clip("b", 1.5, 1) + "]}");
  int stopped = 0;
  player->addStoppedListener([&](TimelinePlayer&) { ++stopped; });
  player->Play();
  // The first frame starts a at time 0 and the second moves to 0.25, which is the time the pause
  // below has to keep.
  tw.frames(2);
  take();
  player->Pause();
  EXPECT_EQ(take(), (Lines{"a pause"}));
  tw.frames(4);
  EXPECT_TRUE(take().empty()) << "a paused player holds its time";
  EXPECT_DOUBLE_EQ(player->time(), 0.25);
  player->Play();
  EXPECT_TRUE(take().empty()) << "no second graph start";
  tw.frames(1);
  EXPECT_EQ(take(), (Lines{"a start"})) << "resuming starts the clips under the play head again";
  player->Stop();
  // The notifications come in rounds: first a pause for the clips being played, then graph-stop
  // for each clip, then destroyed for each clip. Clip b begins at 1.5 and was not reached, so it
  // is missing from the first round but present in the other two.
  EXPECT_EQ(take(), (Lines{"a pause", "a graph-stop", "b graph-stop", "a destroyed", "b destroyed"}));
  EXPECT_EQ(stopped, 1);
  EXPECT_DOUBLE_EQ(player->time(), 0.0);
  EXPECT_FALSE(player->hasGraph());
  player->Stop();
  EXPECT_EQ(stopped, 1) << "stopping a stopped player tells nobody";
}

TEST_F(TimelineTest, AJumpSkipsTheClipsInBetweenAndANotificationThatPausesEndsTheFrame) {
  use(R"({"stream": "T", "clips": [)" + clip("a", 0, 1) + "," + clip("skipped", 1, 1) + "," + clip("far", 3, 1) +
      "]}, {\"stream\": \"U\", \"clips\": [" + clip("hold", 3.25, 0.5, R"(, "pauseOnStart": true)") + "," +
      clip("after", 3.5, 0.5) + "]}");
  player->Play();
  tw.frames(1);
  take();
  // The frame after a jump is evaluated at the new time itself, without adding its quarter second.
  // So far starts at 3.0 in that frame, and hold, which begins at 3.25, has to wait for the next
  // one.
  player->setTime(3.0);
  tw.frames(1);
  EXPECT_EQ(take(), (Lines{"a pause", "far start"})) << "a jump fires nothing for the clips it passes";
  tw.frames(1);  // 3.25: "hold" pauses the player from its start
  // The pause asked for inside hold's start reaches both clips being played, including hold
  // itself, which already counts as started. The play head stays at 3.25, so after, due at 3.5, is
  // not reached by the three further frames.
  EXPECT_EQ(take(), (Lines{"hold start", "far pause", "hold pause"}));
  tw.frames(3);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(player->playing());
  EXPECT_DOUBLE_EQ(player->time(), 3.25);
}

TEST_F(TimelineTest, TheEndStopsHoldsOrLoopsByTheWrapMode) {
  struct Case {
    TimelinePlayer::WrapMode mode;
    Lines afterEnd;
    bool playing;
    double time;
  };
  // Four frames bring the play head to 0.75 and two more would bring it to 1.25 on a clip that
  // ends at 1.0. None ends the graph and resets the time to 0, Hold stays at 1.0 and still counts
  // as playing, and Loop is 0.25 into its second round, with z started again.
  const std::vector<Case> cases{
      {TimelinePlayer::WrapMode::None, {"z pause", "z graph-stop", "z destroyed"}, false, 0.0},
      {TimelinePlayer::WrapMode::Hold, {"z pause"}, true, 1.0},
      {TimelinePlayer::WrapMode::Loop, {"z pause", "z start"}, true, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    player->wrapMode = c.mode;
    use(R"({"stream": "T", "clips": [)" + clip("z", 0, 1) + "]}");
    player->Play();
    tw.frames(4);  // starts, then 0.25 .. 0.75
    take();
    tw.frames(2);  // 1.0 is the end; the loop goes on to 0.25 within the same frame
    EXPECT_EQ(take(), c.afterEnd);
    EXPECT_EQ(player->playing(), c.playing);
    EXPECT_DOUBLE_EQ(player->time(), c.time);
    // Hold and Loop leave their graph running. Taking the asset away ends it, and the take() after
    // it drops the resulting lines so that they do not show up in the next case.
    player->setAsset(nullptr);
    take();
  }
}

// The two rules the story clips stand on: a clip hears a pause only after its own start (each start is
// followed by exactly one pause), and ending the graph keeps `playing` as it was through graph stop.
TEST_F(TimelineTest, ClipsThatNeverStartedHearNoPauseAndGraphStopSeesThePlayerAsItWas) {
  auto state = [](const std::string& label, double start, double duration) {
    return R"({"start": )" + std::to_string(start) + R"(, "duration": )" + std::to_string(duration) +
           R"(, "type": "StateClip", "settings": {"label": ")" + label + "\"}}";
  };
  use(R"({"stream": "T", "clips": [)" + state("a", 0, 1) + "," + state("later", 3, 1) + "]}");
  // Played and paused (or stopped) before the next timeline phase: nothing started, nothing pauses.
  player->Play();
  // The second Play() goes on with the graph built by the first one, which is why the lists below
  // hold a single graph-stop and a single destroyed line for each clip.
  player->Pause();
  player->Play();
  player->Stop();
  EXPECT_EQ(take(), (Lines{"a graph-stop playing", "later graph-stop playing", "a destroyed paused",
                           "later destroyed paused"}));
  struct Case {
    const char* name;
    std::function<void(TimelinePlayer&)> end;
    Lines expected;
  };
  // Pause() switches playing off before it notifies, so its own "a pause" already reads paused.
  // Stop() and setAsset() notify first and switch it off between graph-stop and destroyed, so
  // their pause and graph-stop lines still read playing.
  const std::vector<Case> cases{
      {"stopped while playing", [](TimelinePlayer& p) { p.Stop(); },
       {"a pause playing", "a graph-stop playing", "later graph-stop playing", "a destroyed paused",
        "later destroyed paused"}},
      {"another asset while playing", [](TimelinePlayer& p) { p.setAsset(nullptr); },
       {"a pause playing", "a graph-stop playing", "later graph-stop playing", "a destroyed paused",
        "later destroyed paused"}},
      {"paused, then stopped", [](TimelinePlayer& p) { p.Pause(); p.Stop(); },
       {"a pause paused", "a graph-stop paused", "later graph-stop paused", "a destroyed paused",
        "later destroyed paused"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The asset is set afresh for every case because the "another asset" case leaves the player
    // with none.
    use(R"({"stream": "T", "clips": [)" + state("a", 0, 1) + "," + state("later", 3, 1) + "]}");
    player->Play();
    tw.frames(2);
    EXPECT_EQ(take(), (Lines{"a start playing"}));
    c.end(*player);
    EXPECT_EQ(take(), c.expected);
    EXPECT_FALSE(player->playing());
  }
  // The end of an asset without wrap: the last clip pauses while playing, and so does graph stop.
  use(R"({"stream": "T", "clips": [)" + state("a", 0, 0.5) + "," + state("jumped", 0.75, 0.5) + "," +
      state("last", 1.25, 0.25) + "]}");
  // Two frames reach 0.25, still inside a, so its pause comes from the jump and not from its own
  // end. The next frame is evaluated at 1.25 and starts last, the one after reaches 1.5, the
  // asset's end, and stops the player, and the third finds nothing left to do.
  player->Play();
  tw.frames(2);
  player->setTime(1.25);
  tw.frames(3);
  EXPECT_EQ(take(), (Lines{"a start playing", "a pause playing", "last start playing", "last pause playing",
                           "a graph-stop playing", "jumped graph-stop playing", "last graph-stop playing",
                           "a destroyed paused", "jumped destroyed paused", "last destroyed paused"}))
      << "the clip jumped over never started and never pauses";
}

TEST_F(TimelineTest, BindingsActivationTracksAndExposedNamesComeFromTheScene) {
  engine::SceneLoader loader(".");
  // The entries are paired by position: bindingKeys[0] "door" goes with bindingObjects[0], and
  // referenceNames[0] "pd" with referenceObjects[0]. The door is inactive in the scene, so the
  // true values seen later can only come from the activation track.
  loader.loadSceneFromText("plot", R"({"objects": [
    {"name": "Door", "active": false},
    {"name": "Hero"},
    {"name": "Stage", "components": [{"type": "TimelinePlayer", "fields": {
      "bindingKeys": ["door", "hero"], "bindingObjects": [{"ref": "Door"}, {"ref": "Hero"}],
      "referenceNames": ["pd"], "referenceObjects": [{"ref": "Stage"}]}}]}
  ]})", "plot.json");
  engine::GameObject* stage = engine::GameObject::Find("Stage");
  ASSERT_NE(stage, nullptr);
  TimelinePlayer* p = stage->GetComponent<TimelinePlayer>();
  ASSERT_NE(p, nullptr);
  p->setAsset(TimelineAsset::fromJson(R"({"tracks": [
    {"stream": "Door", "key": "door", "kind": "activation", "clips": [{"start": 0.5, "duration": 0.5}]},
    {"stream": "Hero", "key": "hero", "clips": []}]})", "t.timeline"));
  // The binding is found by the track's key "door", not by its stream name "Door". It comes back
  // as a more general type, hence the cast before its name can be read.
  auto* door = dynamic_cast<engine::GameObject*>(p->GetGenericBinding("door"));
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->name(), "Door");
  EXPECT_EQ(p->GetGenericBinding("hero"), engine::GameObject::Find("Hero"));
  EXPECT_EQ(p->resolve("pd"), stage);
  EXPECT_EQ(p->resolve("nobody"), nullptr);
  p->Play();
  std::vector<bool> seen;
  for (int i = 0; i < 6; ++i) {
    tw.frames(1);
    seen.push_back(door->activeSelf());
  }
  // The six frames stand at 0, 0.25, 0.5, 0.75, 1.0 and beyond. The clip covers 0.5 up to but not
  // including 1.0, so the door is active in the third and fourth frame.
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, false, false}));
  p->ClearGenericBinding("hero");
  EXPECT_EQ(p->GetGenericBinding("hero"), nullptr);
  // Outputs follow the asset's tracks in their order, so clearing the hero's binding does not
  // remove its output.
  ASSERT_EQ(p->outputs().size(), 2u);
  EXPECT_EQ(p->outputs()[1].streamName, "Hero");
  EXPECT_EQ(p->outputs()[0].kind, engine::TrackKind::Activation);
}

TEST_F(TimelineTest, EnablingAPlayerThatPlaysOnAwakeStartsItAndSettingsReachTheBehaviours) {
  use(R"({"stream": "T", "clips": [)" + clip("first", 0, 1, R"(, "jumpOnStart": 0.5)") + "]}");
  player->playOnAwake = true;
  // The component was already enabled when the fixture added it, before playOnAwake was set.
  // Switching it off and on again makes it go through enabling with the flag in place.
  player->setEnabled(false);
  player->setEnabled(true);
  EXPECT_TRUE(player->playing());
  ASSERT_EQ(player->behaviours().size(), 1u);
  const auto* rec = dynamic_cast<const RecClip*>(player->behaviours()[0].get());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->label, "first");
  EXPECT_DOUBLE_EQ(rec->jumpOnStart, 0.5);
  tw.frames(1);
  EXPECT_DOUBLE_EQ(player->time(), 0.5) << "the clip's own setting moved the play head";
}

TEST_F(TimelineTest, APlayerFindsItsAssetByNameAmongTheBuiltInResources) {
  testing_support::TempDir dir;
  dir.write("Resources/Plots/intro.timeline", R"({"tracks": [{"stream": "T", "clips": [)" + clip("r", 0, 1) + "]}]}");
  // The content folder has to point at the temporary directory before the name is looked up. The
  // name is relative to Resources and has no extension, so "Plots/intro" finds
  // Resources/Plots/intro.timeline.
  tw->platform().contentFolder = dir.str();
  player->setAssetName("Plots/intro");
  ASSERT_NE(player->asset(), nullptr);
  EXPECT_EQ(player->assetName(), "Plots/intro") << "named after its path when the file gives no name";
  player->Play();
  tw.frames(1);
  EXPECT_EQ(take(), (Lines{"r graph-start", "r start"}));
  player->setAssetName("Plots/missing");
  EXPECT_EQ(player->asset(), nullptr);
  EXPECT_EQ(take(), (Lines{"r pause", "r graph-stop", "r destroyed"})) << "another asset ends the running graph";
}

TEST(TimelineAsset, MalformedAssetsAreRefusedWithTheFileAndThePlace) {
  // There is no fixture here, so the types are registered by hand. Without RecClip, the cases
  // about start, duration and settings could fail over the type instead of the mistake they are
  // meant to show.
  engine::registerEngineTypes();
  engine::registry().add<RecClip>("RecClip");
  // Each pair holds an asset text and a fragment its error message must contain. Some mistakes
  // follow from defaults or sums: two tracks with stream "a" and no key both get the key "a", and
  // a clip from 0.5 lasting 1 ends at 1.5, past the stated duration of 1.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"([])", "top level"},
      {R"({"tracks": [], "extra": 1})", "unknown key \"extra\""},
      {R"({"tracks": [{"clips": []}]})", "tracks[0]: needs a \"stream\""},
      {R"({"tracks": [{"stream": "a", "kind": "audio"}]})", "unknown track kind \"audio\""},
      {R"({"tracks": [{"stream": "a"}, {"stream": "a"}]})", "tracks[1]: the key \"a\" is used twice"},
      {R"({"tracks": [{"stream": "a", "clips": [{"start": -1, "duration": 1, "type": "RecClip"}]}]})",
       "tracks[0].clips[0]: \"start\" must be"},
      {R"({"tracks": [{"stream": "a", "clips": [{"start": 0, "duration": 0, "type": "RecClip"}]}]})",
       "\"duration\" must be above 0"},
      {R"({"tracks": [{"stream": "a", "clips": [{"start": 0, "duration": 1, "type": "GameObject"}]}]})",
       "\"GameObject\" is not a registered clip behaviour"},
      {R"({"tracks": [{"stream": "a", "clips": [{"start": 0, "duration": 1, "type": "RecClip", "settings": {"nope": 1}}]}]})",
       "unknown setting \"nope\" of RecClip"},
      {R"({"tracks": [{"stream": "a", "clips": [{"start": 0, "duration": 1, "type": "RecClip", "settings": {"label": 3}}]}]})",
       "setting \"label\" expects string"},
      {R"({"tracks": [{"stream": "a", "kind": "animation", "clips": [{"start": 0, "duration": 1}]}]})",
       "needs a \"animation\" string"},
      {R"({"duration": 1, "tracks": [{"stream": "a", "kind": "activation", "clips": [{"start": 0.5, "duration": 1}]}]})",
       "after the timeline's end"},
      {R"({"tracks": [ )", "malformed JSON"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    try {
      TimelineAsset::fromJson(text, "bad.timeline");
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const engine::ContentError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("bad.timeline"), std::string::npos) << what;
      EXPECT_NE(what.find(expected), std::string::npos) << what;
    }
  }
  // The clip written first starts last, so this covers both the sorting and the computed duration:
  // the latest end is 2 + 1 = 3. Neither clip has "settings", which shows that they may be left
  // out.
  const auto good = TimelineAsset::fromJson(
      R"({"name": "p", "tracks": [{"stream": "a", "clips": [{"start": 2, "duration": 1, "type": "RecClip"},
         {"start": 0, "duration": 0.5, "type": "RecClip"}]}]})",
      "good.timeline");
  EXPECT_EQ(good->name, "p");
  EXPECT_DOUBLE_EQ(good->duration, 3.0) << "without a duration the last clip's end";
  EXPECT_DOUBLE_EQ(good->tracks[0].clips[0].start, 0.0) << "clips in time order";
  EXPECT_EQ(good->tracks[0].sourceKey, "a") << "the key defaults to the stream name";
}

}  // namespace
