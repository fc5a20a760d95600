// Animation event relays: clip events reaching script listeners, and the decorations that run their
// own animation loops on an animator or a skeletal animation.
#include <gtest/gtest.h>

#include "engine/animation/animation_skeleton.h"
#include "engine/animation/animation_state_machine.h"
#include "tests/town/town_fixture.h"
#include "town/anim_event_relays.h"
#include "town/clip_behaviour.h"

using namespace town_test;
using engine::GameObject;
using engine::WrapMode;

namespace {

// Helpers for animator tests: a controller with a single state named after its clip, and a new
// object whose animator runs a given controller. Passing one controller to two objects makes them
// share the clip and its events.
struct RelayTest : TownTest {
  static std::shared_ptr<engine::AnimatorController> controllerOf(std::shared_ptr<engine::AnimationClip> c) {
    auto controller = engine::AnimatorController::create("c");
    controller->states.push_back({c->name, c, 1, ""});
    return controller;
  }
  engine::Animator* animated(const std::string& name, std::shared_ptr<engine::AnimatorController> controller) {
    auto* a = GameObject::create(name)->AddComponent<engine::Animator>();
    a->setRuntimeAnimatorController(std::move(controller));
    return a;
  }
};

// Two objects share one clip, and three callbacks are registered for the same moment. The test
// checks that the clip gains a single event, that each object's callbacks run once per pass, and
// that an unknown clip name or a nil object is refused.
TEST_F(RelayTest, ScriptListenersHearTheirClipEventOncePerPass) {
  auto open = clip("open", 1.0f, WrapMode::Loop);
  auto controller = controllerOf(open);
  animated("mill", controller);
  animated("mill2", controller);  // shares the clip
  run(R"(calls = {}
         local l = BuildingsAnimEventListener.Get(GameObject.Find("mill"))
         ok1 = l:AddEvent("open", 0.5, function(e) calls[#calls + 1] = "f1:" .. e.stringParameter end)
         ok2 = l:AddEvent("open", 0.50, function(e) calls[#calls + 1] = "f2" end)
         bad = l:AddEvent("shut", 0.5, function(e) calls[#calls + 1] = "never" end)
         local l2 = BuildingsAnimEventListener.Get(GameObject.Find("mill2"))
         ok3 = l2:AddEvent("open", 0.5, function(e) calls[#calls + 1] = "g" end)
         none = BuildingsAnimEventListener.Get(nil))");
  EXPECT_TRUE(eval("ok1 and ok2 and ok3 and not bad and none == nil").asBool());
  // 0.5 and 0.50 give the same key, and the second object finds the event already on the shared
  // clip. An event per registration would make callbacks run several times in a pass.
  EXPECT_EQ(open->events().size(), 1u);
  // Eight frames of 0.25 s, the first of which lasts no time, reach 1.75 s. That passes the event
  // at 0.5 s and again at 1.5 s.
  tw.frames(8);  // two passes
  EXPECT_EQ(text("table.concat(calls, ',')"), "f1:open_0.5,f2,g,f1:open_0.5,f2,g");
  // The key is the clip name and the time without trailing zeros, the same text that the callback
  // received as stringParameter.
  EXPECT_EQ(town::BuildingsAnimEventListener::eventKey("open", 0.50f), "open_0.5");
  EXPECT_EQ(town::BuildingsAnimEventListener::eventKey("open", 2.0f), "open_2");
}

TEST_F(RelayTest, AnimationEventRelaysTheEndAndMakesEffects) {
  GameObject* door = GameObject::create("door");
  GameObject* fx = GameObject::create("fx", door);
  GameObject* spark = GameObject::create("spark");
  auto* relay = door->AddComponent<engine::AnimationEvent>();
  relay->_eff = spark;
  relay->_parent = fx->transform();
  auto close = clip("close", 0.5f);
  // The events name the relay's own methods, and the 3 on playEnd is the number the script
  // callback should receive. Four frames reach 0.75 s, past both events.
  close->AddEvent({0.25f, "createEff", 0, 0, ""});
  close->AddEvent({0.5f, "playEnd", 3, 0, ""});
  auto* anim = door->AddComponent<engine::Animation>();
  anim->AddClip(close);
  run(R"(ended = nil
         GameObject.Find("door"):GetComponent("AnimationEvent").onPlayEnd = function(n) ended = n end)");
  anim->Play("close");
  tw.frames(4);
  EXPECT_EQ(eval("ended").asInt(), 3);
  ASSERT_EQ(fx->transform()->childCount(), 1u);
  EXPECT_EQ(fx->transform()->GetChild(0)->gameObject()->name(), "spark");
  // Without an effect to make, createEff must do nothing, so the child count stays at one.
  relay->_eff = nullptr;
  relay->createEff();
  EXPECT_EQ(fx->transform()->childCount(), 1u);
}

// Follows the animator's on and off changes over 400 frames, or 100 s. Each start must come after
// at least 12 idle frames of 0.25 s, which is 3 s, and at each stop the looper's wait must be 0
// and isplay false.
TEST_F(RelayTest, ALongAnimationWaitsThreeIdleSecondsAndStopsAtItsEnd) {
  auto longClip = clip("long", 1.0f);
  longClip->AddEvent({1.0f, "playEnd", 0, 0, ""});
  engine::Animator* animator = animated("tower", controllerOf(longClip));
  // The animator begins switched off, so the first start is held to the idle time as well.
  animator->setEnabled(false);
  GameObject* tower = animator->gameObject();
  tower->AddComponent<engine::AnimationEvent>();
  auto* looper = tower->AddComponent<town::longAnimation>();
  int idleFrames = 0, starts = 0, ends = 0;
  bool wasOn = false;
  for (int frame = 0; frame < 400; ++frame) {
    tw.frames(1);
    const bool on = animator->enabled();
    if (on && !wasOn) {
      ++starts;
      EXPECT_GE(idleFrames, 12) << "started after " << idleFrames * 0.25 << " s idle";
    }
    if (!on && wasOn) {
      ++ends;
      EXPECT_EQ(looper->wait, 0);
      EXPECT_FALSE(looper->isplay);
    }
    // Updated only after the checks above, so that a start still sees the length of the idle
    // stretch it ended.
    idleFrames = on ? 0 : idleFrames + 1;
    wasOn = on;
  }
  EXPECT_GE(starts, 3);
  // The last run may still be going when the loop ends, so there can be one stop fewer than there
  // are starts.
  EXPECT_GE(ends, starts - 1);
}

TEST_F(RelayTest, PlayAnimEndStopsTheAnimatorAfterOnePass) {
  // The clip loops, so it would never end by itself; only the playEnd event at 0.5 s can switch
  // the animator off. Frames 1, 2 and 3 stand at 0, 0.25 and 0.5 s, so the third is the one that
  // stops it.
  auto once = clip("pop", 0.5f, WrapMode::Loop);
  once->AddEvent({0.5f, "playEnd", 0, 0, ""});
  engine::Animator* animator = animated("popper", controllerOf(once));
  animator->gameObject()->AddComponent<engine::AnimationEvent>();
  animator->gameObject()->AddComponent<town::playanimend>();
  tw.frames(2);
  EXPECT_TRUE(animator->enabled());
  tw.frames(1);
  EXPECT_FALSE(animator->enabled());
}

TEST_F(RelayTest, TheSkeletalDecorationAlternatesPosesAndTransitions) {
  GameObject* owl = GameObject::create("owl");
  auto* skeleton = owl->AddComponent<engine::SkeletonAnimation>();
  // The names fall into two groups. A watching pose is registered as it is, the others with
  // variant 1 or 2, and there is a transition for each pair across the groups in both directions:
  // 8 animations here and 12 in the next loop.
  const std::vector<std::string> watch{"kanwanjia1", "kanwanjia2"}, look{"kanshang", "kanyou", "sikao"};
  for (const auto& w : watch) {
    skeleton->addAnimation({"idle_" + w, 0.5f, {}});
    for (const auto& l : look) skeleton->addAnimation({"idle_" + w + "_" + l, 0.5f, {}});
  }
  for (const auto& l : look) {
    for (const char* v : {"1", "2"}) skeleton->addAnimation({"idle_" + l + v, 0.5f, {}});
    for (const auto& w : watch) skeleton->addAnimation({"idle_" + l + "_" + w, 0.5f, {}});
  }
  skeleton->animationName = "idle_kanwanjia1";
  owl->AddComponent<town::spineAnim>();
  std::vector<std::string> played{"idle_kanwanjia1"};
  skeleton->addCompleteListener([&](engine::TrackEntry&) {});
  {
    // The log is captured so that the check after the loop can tell whether the decoration asked
    // for an animation that was not registered.
    engine::log::Capture muted;
    for (int i = 0; i < 80; ++i) {
      tw.frames(1);
      const auto current = skeleton->GetCurrent(0);
      ASSERT_NE(current, nullptr);
      // Only changes of name are recorded, so played holds the sequence of animations and not one
      // entry per frame.
      if (current->animationName() != played.back()) played.push_back(current->animationName());
    }
    EXPECT_FALSE(muted.contains("no animation named"));
  }
  ASSERT_GE(played.size(), 20u);
  auto isWatch = [&](const std::string& p) { return std::find(watch.begin(), watch.end(), p) != watch.end(); };
  // The first entry is a pose, so even places hold poses and odd places transitions. A valid run
  // is kanwanjia1, kanwanjia1_sikao, sikao2, sikao_kanwanjia2, kanwanjia2.
  for (std::size_t i = 0; i + 1 < played.size(); ++i) {
    // Drops the five characters of "idle_". An underscore that is left then marks a transition.
    const std::string a = played[i].substr(5), b = played[i + 1].substr(5);
    const auto sep = b.find('_');
    if (i % 2 == 0) {
      // From a pose to a transition out of it, into the other group.
      ASSERT_NE(sep, std::string::npos) << a << " -> " << b;
      const std::string from = b.substr(0, sep), to = b.substr(sep + 1);
      // A prefix test, because the pose may carry a variant number that the transition leaves out:
      // sikao2 goes with sikao.
      EXPECT_EQ(a.rfind(from, 0), 0u) << a << " -> " << b;
      EXPECT_NE(isWatch(from), isWatch(to)) << b;
    } else {
      // From a transition to the pose it led to (a watching pose as it is, others with a variant).
      const std::string to = a.substr(a.find('_') + 1);
      EXPECT_EQ(sep, std::string::npos) << a << " -> " << b;
      EXPECT_TRUE(isWatch(to) ? b == to : (b == to + "1" || b == to + "2")) << a << " -> " << b;
    }
  }
}

TEST_F(RelayTest, ClipListsKeepOneClipPerName) {
  town::ClipList list;
  auto a = clip("a", 1), a2 = clip("a", 2), b = clip("b", 1), c = clip("c", 1);
  struct Step {
    std::shared_ptr<engine::AnimationClip> add;
    const char* after;  // names, "-" for an empty place
  };
  list._list = {a, nullptr, nullptr};
  // The steps build on one another: a second "a" and a null change nothing, "b" and "c" fill the
  // empty places in order, and "d" is appended once no place is empty.
  const Step steps[] = {{a2, "a - -"}, {nullptr, "a - -"}, {b, "a b -"}, {c, "a b c"}, {clip("d", 1), "a b c d"}};
  for (const Step& s : steps) {
    list.addClip(s.add);
    std::vector<std::string> names;
    for (const auto& e : list._list) names.push_back(e ? e->name : "-");
    EXPECT_EQ(joined(names), s.after);
  }
  // Both "a" clips look alike in the name check, so the pointer is compared to show that the first
  // one was kept.
  EXPECT_EQ(list.getClip("a"), a.get());
  EXPECT_EQ(list.getClip("z"), nullptr);
}

}  // namespace
