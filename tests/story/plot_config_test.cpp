// Event-driven plots: a config gathers its objects and their receivers, broadcasts the names its
// clips' events trigger, moves objects through hanging points, controls its own clip, gives
// everything back at the end, and refuses clips that call what nothing answers.
#include <gtest/gtest.h>

#include "engine/animation/animation.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/log.h"
#include "story/config/plot_config.h"
#include "story/config/plot_manager.h"
#include "story/config/plot_play.h"
#include "tests/story/story_fixture.h"

using engine::GameObject;
using story::PlotConfig;
using story_test::StoryTest;

namespace {

struct PlotConfigTest : StoryTest {
  PlotConfigTest() {
    // The scripts' loader: objects made for the plot under the node they are given, clip names
    // mapped, and a log of what was asked.
    run(R"(asked = {}
           PlotLoader = {}
           function PlotLoader.load(path, parent)
             asked[#asked + 1] = "load " .. path
             if path ~= "Guest" then return nil end
             local go = GameObject.New("Guest")
             go.transform:SetParent(parent, false)
             return go
           end
           function PlotLoader.path(anim, name)
             asked[#asked + 1] = "path " .. name
             -- Only for animations that hold the clip: a mapped name stops the others first.
             if name == "greet" and not LuaHost.IsNull(anim:GetClip("wave")) then return "wave" end
           end
           function PlotLoader.loadObject(name, parent)
             asked[#asked + 1] = "loadObject " .. name .. " on " .. parent.gameObject.name
             local go = GameObject.New(name)
             go.transform:SetParent(parent, false)
             return go
           end
           calls = {}
           function note(what)
             return function(...)
               local args = {}
               for i = 1, select("#", ...) do args[i] = tostring((select(i, ...))) end
               calls[#calls + 1] = what .. ":" .. table.concat(args, ",")
             end
           end)");
  }

  // A clip whose events trigger names (or call other operations) at the given times.
  static std::shared_ptr<engine::AnimationClip> eventClip(const std::string& name, float length,
                                                          std::vector<engine::ClipEvent> events) {
    auto c = clip(name, length);
    for (auto& e : events) c->AddEvent(std::move(e));
    return c;
  }
  static engine::ClipEvent ev(float at, const std::string& fn, const std::string& text = {}) {
    return {at, fn, 0, 0, text};
  }

  // A plot root named `name` with its own clip of the same name (disabled until the plot starts),
  // made active now; its Start (and so Play) runs on the next frame.
  PlotConfig* makePlot(const std::string& name, std::shared_ptr<engine::AnimationClip> own,
                       std::vector<std::string> paths) {
    auto root = GameObject::createDetached(name);
    auto* anim = root->AddComponent<engine::Animation>();
    anim->AddClip(own, name);
    anim->clip = name;
    anim->setEnabled(false);
    auto* config = root->AddComponent<PlotConfig>();
    config->_objectPaths = std::move(paths);
    GameObject::place(std::move(root));
    return config;
  }
  // A receiver that plays clips: `clips` held by its animation.
  static story::PlotAnimation* actor(const std::string& name, std::initializer_list<const char*> clips) {
    GameObject* go = GameObject::create(name);
    auto* anim = go->AddComponent<engine::Animation>();
    for (const char* c : clips) anim->AddClip(TownTest::clip(c, 1), c);
    return go->AddComponent<story::PlotAnimation>();
  }
  static std::string playing(const story::PlotAnimation* a) {
    std::string out;
    for (const auto& s : a->_anim->states())
      if (s->enabled()) out += (out.empty() ? "" : ",") + s->name();
    return out.empty() ? "-" : out;
  }
};

TEST_F(PlotConfigTest, APlotGathersItsObjectsBroadcastsItsEventsAndGivesThemBack) {
  GameObject* home = make("Home");
  story::PlotAnimation* ann = actor("Ann", {"wave", "bow"});
  ann->transform()->SetParent(home->transform());
  PlotConfig* plot = makePlot("Intro",
                              eventClip("intro", 3, {ev(0.5f, "trigger", "wave"), ev(1.0f, "triggerStoryDialogue", "d1"),
                                                     ev(1.5f, "trigger", "greet"), ev(2.0f, "triggerComplete")}),
                              {"Ann", "Guest", "Nobody"});
  run("plot = GameObject.Find('Intro'):GetComponent('PlotConfig')");
  run("plot:toInitBack(note('init')) plot:toStoryDialogueBack(note('dialogue')) plot:toCompleteBack(note('complete'))");
  run("plot:toBack(note('back'))");
  GameObject* extra = make("Lantern");

  tw.frames(1);  // Start: the objects are gathered and the plot's own clip starts
  EXPECT_EQ(pathOf(ann->gameObject()), "Intro/Ann");
  ASSERT_TRUE(plot->_objects[1]);
  EXPECT_EQ(pathOf(plot->_objects[1].get()), "Intro/Guest");
  EXPECT_EQ(plot->_parents[1].get(), plot->transform());
  EXPECT_EQ(ann->executor.get(), plot);
  EXPECT_TRUE(plot->_behaviour->enabled());
  EXPECT_EQ(text("table.concat(asked, ' | ')"), "load Guest | load Nobody");
  plot->DelayAddPrefab(extra);

  tw.frames(3);  // 0.75 s: "wave" reached the actor (and the plot's own receiver, which has no such clip)
  EXPECT_EQ(playing(ann), "wave");
  tw.frames(4);  // 1.75 s: the dialogue callback, and "greet" mapped to "wave" by the scripts
  EXPECT_EQ(text("table.concat(asked, ' | ')"), "load Guest | load Nobody | path wave | path greet | path greet");
  tw.frames(3);
  EXPECT_EQ(text("table.concat(calls, ' ')"),
            "init: back:wave,false dialogue:d1,false back:greet,false complete:");

  engine::Ref<GameObject> guest = plot->_objects[1], copy = plot->_objects[3];
  plot->End();
  tw.frames(1);
  EXPECT_EQ(pathOf(ann->gameObject()), "Home/Ann");
  EXPECT_FALSE(guest);
  EXPECT_FALSE(copy);  // made by DelayAddPrefab under the plot
  EXPECT_FALSE(plot->_behaviour->enabled());
  EXPECT_TRUE(plot->_playList.empty());
  // Triggers after the end reach nobody.
  plot->trigger("bow");
  EXPECT_EQ(playing(ann), "-");
}

TEST_F(PlotConfigTest, ReceiversPlayHeldOrMappedClipsAndAnimatorsTakeKnownTriggers) {
  story::PlotAnimation* ann = actor("Ann", {"wave", "bow"});
  ann->_anim->Play("bow");
  ann->receive("nothing", false);  // neither held nor mapped: nothing changes
  EXPECT_EQ(playing(ann), "bow");
  ann->receive("greet", true);     // mapped, cross-faded without stopping the others
  EXPECT_EQ(playing(ann), "wave,bow");
  ann->receive("bow", 7);          // the integer form stops everything, and 7 plays nothing
  EXPECT_EQ(playing(ann), "-");
  ann->receive("bow", 1);
  EXPECT_EQ(playing(ann), "bow");
  EXPECT_EQ(ann->_anim->GetState("bow")->weight(), 1.0f);

  GameObject* door = make("Door");
  GameObject* leaf = make("Leaf", door);
  auto controller = engine::AnimatorController::create("door");
  controller->states = {{"shut", clip("shut", 1), 1, ""}, {"open", clip("open", 1), 1, ""}};
  controller->transitions = {{"shut", "open", "open", "", true}};
  auto* animator = leaf->AddComponent<engine::Animator>();
  animator->setRuntimeAnimatorController(controller);
  auto* receiver = door->AddComponent<story::PlotAnimator>();
  receiver->receive("knock", false);  // no such parameter
  tw.frames(1);
  EXPECT_EQ(animator->currentState(), "shut");
  receiver->receive("open", false);
  tw.frames(1);
  EXPECT_EQ(animator->currentState(), "open");
}

TEST_F(PlotConfigTest, HangingPointsBringObjectsInMoveThemAndRemoveThem) {
  GameObject* stage = make("Stage");
  GameObject* seat = make("Seat", stage);
  GameObject* other = make("Seat2", stage);
  auto* hang = stage->AddComponent<story::PlotHangingPoint>();
  hang->_parents = {other->transform(), seat->transform()};
  story::PlotAnimation* host = actor("Host", {});
  hang->executor = host;

  struct Case {
    const char* event;
    const char* want;  // where "Chair" is afterwards
  };
  const Case cases[] = {
      {"Stage/Seat/Chair", "Stage/Seat/Chair"},       // brought in onto the point
      {"Stage/Seat2/Chair@to", "Stage/Chair"},        // onto the hanging point itself
      {"Stage/Seat/Chair@go", "Stage/Seat/Chair"},    // onto the point the name frames
      {"Other/Seat/Chair@to", "Stage/Seat/Chair"},    // another hanging point's name: nothing
      {"Stage/Table/Chair@to", "Stage/Seat/Chair"},   // a point it does not have: nothing
      {"Stage/Seat/Chair@rem@to", "none"},            // a removal wins
  };
  for (const Case& c : cases) {
    hang->receive(c.event, false);
    tw.frames(1);
    GameObject* chair = hang->_gos.empty() ? nullptr : hang->_gos.back().get();
    EXPECT_EQ(pathOf(chair), c.want) << c.event;
    if (chair) {
      EXPECT_EQ(chair->transform()->localPosition(), glm::vec3(0)) << c.event;
    }
  }
  EXPECT_EQ(text("table.concat(asked, ' | ')"), "loadObject Chair on Seat");
}

TEST_F(PlotConfigTest, ThePlotsOwnClipIsPausedOnlyWhenOpenAndJumpsByFrames) {
  PlotConfig* plot = makePlot("Walk", clip("walk", 10), {});
  tw.frames(1);
  engine::AnimationState* s = plot->_behaviour->GetState("Walk");
  ASSERT_TRUE(s);
  plot->pauseAni(0);
  EXPECT_EQ(s->speed, 1.0f);
  plot->setOpenState(true);
  plot->pauseAni(0);
  EXPECT_EQ(s->speed, 0.0f);
  plot->jumpTargetFrame(45);
  EXPECT_FLOAT_EQ(s->time(), 1.5f);
  EXPECT_EQ(s->speed, 1.0f);
  plot->stopAni();
  EXPECT_FLOAT_EQ(s->time(), 8.0f);
}

TEST_F(PlotConfigTest, APlotWhoseEventsNameUnknownOperationsOrHangingPointsDoesNotStart) {
  struct Case {
    const char* what;
    engine::ClipEvent event;
    const char* message;
  };
  const Case cases[] = {
      {"unknown operation", ev(1.5f, "triggr", "wave"),
       R"(plot "Bad": clip "Bad" of Bad, event 1 at 1.5 s calls "triggr", which nothing on Bad answers)"},
      {"missing point", ev(1.5f, "trigger", "Stage/Table/Chair"),
       R"(plot "Bad": clip "Bad" of Bad, event 1 at 1.5 s triggers "Stage/Table/Chair": the hanging point "Stage" has no point "Table")"},
      {"missing hanging point", ev(1.5f, "trigger", "Shelf/Seat/Chair"),
       R"(plot "Bad": clip "Bad" of Bad, event 1 at 1.5 s triggers "Shelf/Seat/Chair": the plot has no hanging point "Shelf")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* home = make("Home");
    GameObject* stage = make("Stage", home);
    make("Seat", stage);
    stage->AddComponent<story::PlotHangingPoint>()->_parents = {stage->transform()->Find("Seat")};
    PlotConfig* plot = makePlot("Bad", eventClip("bad", 3, {ev(0.5f, "trigger", "wave"), c.event}), {"Stage"});
    run("calls = {} bad = GameObject.Find('Bad'):GetComponent('PlotConfig')");
    run("bad:toInitBack(note('init')) bad:toEndBack(note('end'))");
    engine::log::Capture log;
    tw.frames(1);
    EXPECT_EQ(plot->refusal, c.message);
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_EQ(text("table.concat(calls, ' ')"), "end:");
    EXPECT_EQ(text("bad.refusal"), c.message);
    EXPECT_FALSE(plot->_behaviour->enabled());
    EXPECT_EQ(pathOf(stage), "Home/Stage");  // given back
    engine::Destroy(home);
    engine::Destroy(plot->gameObject());
    tw.frames(1);
  }
}

TEST_F(PlotConfigTest, TheManagerKeepsOneControllerAtATime) {
  GameObject* host = GameObject::Find("GameManager");
  auto* manager = host->AddComponent<story::PlotManager>();
  story::PlotController* first = manager->CreatePlot();
  ASSERT_TRUE(first);
  engine::Ref<GameObject> firstObject = first->gameObject();
  story::PlotController* second = manager->CreatePlot();
  tw.frames(1);
  EXPECT_FALSE(firstObject);
  EXPECT_EQ(manager->controller(), second);
  manager->ReleasePlot();
  tw.frames(1);
  EXPECT_EQ(manager->controller(), nullptr);
}

TEST_F(PlotConfigTest, APlaySequencePlaysEachClipForItsLengthThenWaits) {
  content.write("Resources/Clips/a.anim", R"({"name": "a", "length": 0.5})");
  content.write("Resources/Clips/b.anim", R"({"name": "b", "length": 0.5})");
  auto root = GameObject::createDetached("Seq");
  root->AddComponent<engine::Animation>();
  auto* seq = root->AddComponent<story::PlotPlay>();
  seq->_clips = {"Clips/a", "Clips/missing", "Clips/b"};
  seq->_wait = 0.5f;
  engine::log::Capture log;
  GameObject* placed = GameObject::place(std::move(root));
  auto* anim = placed->GetComponent<engine::Animation>();
  std::vector<std::string> seen;
  for (int i = 0; i < 10; ++i) {
    tw.frames(1);
    std::string now;
    for (const auto& s : anim->states())
      if (s->enabled()) now = s->name();
    seen.push_back(now.empty() ? "-" : now);
  }
  // a for its 0.5 s and 0.5 s of waiting (the missing clip is skipped), then b; a clip shows until
  // the frame that reaches its end.
  EXPECT_EQ(town_test::joined(seen), "a a - - b - - - - -");
  EXPECT_TRUE(log.contains("[[[play]]] >>>>>>>>>>>>> a"));
}

}  // namespace
