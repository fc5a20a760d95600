/*
 * Steps small worlds frame by frame and checks what animation clips, animators, skeleton tracks
 * and timelines do to transforms and which events they fire. Most tests add clips to a player,
 * start it, advance a fixed-step clock and compare a log of "<what>@<frame>" entries with an
 * expected string. The first frame of a world has no duration, so with a step of 0.25 s frame n
 * shows time (n - 1) * 0.25, and the expected frame numbers all rest on that. The fixture supplies
 * a world and an object with a player and an event log; tests that need another step or a fresh
 * frame count build a second world.
 */
#include "engine/animation/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/animation/animation_skeleton.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/animation/animation_types.h"
#include "engine/animation/timeline.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "tests/support/test_world.h"

using namespace engine;

namespace {

std::string joined(const std::vector<std::string>& xs) {
  std::string out;
  for (const auto& x : xs) out += (out.empty() ? "" : " ") + x;
  return out;
}

// Receives clip events: each call is written down as "<what>@<frame>".
class EventLog : public Behaviour {
 public:
  EventLog() : Behaviour(NoFrameHooks) {}
  std::vector<std::string> seen;
  // The frame is read from the current world at the moment of the call, so an entry shows when the
  // event was delivered, not the time written in the clip.
  void note(const std::string& what) { seen.push_back(what + "@" + std::to_string(World::current().time().frameCount)); }
  void A(int i) { note("A" + std::to_string(i)); }
  void B(const std::string& s) { note("B" + s); }
  // The event arrives as a table. Its time is logged in hundredths, cut to an integer, so an event
  // at 1 s reads C100; a table without a time would log nothing.
  void C(const Value& e) {
    for (const auto& [k, v] : e.asMap())
      if (k.asString() == "time") note("C" + std::to_string(static_cast<int>(v.asNumber() * 100)));
  }
  // The entry is written before the callback runs, so a callback that restarts or disables the
  // player cannot keep D out of the log. With no callback set, D only logs.
  void D() {
    note("D");
    if (onD) onD();
  }
  std::function<void()> onD;
  // The names given here are those that clips use in "function"; an event can reach a method of
  // this class only through them.
  static void bind(TypeRegistry::Builder<EventLog>& c) {
    c.base<Behaviour>();
    c.method("A", &EventLog::A);
    c.method("B", &EventLog::B);
    c.method("C", &EventLog::C);
    c.method("D", &EventLog::D);
  }
};

// A one-second clip: A(1) at 0, B("b") at 0.5, C(event table) at 1.
std::shared_ptr<AnimationClip> abc(WrapMode mode) {
  // The events are listed out of time order on purpose, while the tests expect them in time order.
  // Each call parses a new clip, so a test may change its wrap mode or frame rate without touching
  // another's.
  auto clip = AnimationClip::parse(R"({"name": "abc", "length": 1, "events": [
      {"time": 1, "function": "C"}, {"time": 0, "function": "A", "int": 1},
      {"time": 0.5, "function": "B", "string": "b"}]})", "abc.anim");
  clip->wrapMode = mode;
  return clip;
}

struct AnimationTest : ::testing::Test {
  // Declared first because the constructor body below creates objects, which needs a world. The
  // pointers that follow refer to objects in this world and are not deleted here.
  testing_support::TestWorld tw{0.25};
  GameObject* go = nullptr;
  Animation* anim = nullptr;
  EventLog* events = nullptr;
  AnimationTest() {
    // The types are registered before the first AddComponent. The second worlds that some tests
    // build rely on this registration too and do not repeat it.
    registerAnimationTypes();
    registry().add<EventLog>("test.EventLog");
    // Frames in these tests may be long on purpose.
    tw->time().maximumDeltaTime = 100;
    go = GameObject::create("skin");
    events = go->AddComponent<EventLog>();
    anim = go->AddComponent<Animation>();
  }
};

TEST_F(AnimationTest, ClipEventsFireOnceEachAtTheFrameThatPassesThem) {
  struct Case {
    const char* what;
    WrapMode mode;
    double step;
    int frames;
    const char* expected;
  };
  // With quarter steps 0.5 s falls on frame 3 and 1 s on frame 5; eighth steps double the
  // distance, giving frames 5 and 9. The 2.5 s loop frame runs from 0 to 2.5 and so passes B C,
  // then A B C, then A B, all logged at frame 2. Ping-pong is back at 0.5 on frame 7 and at 0 on
  // frame 9.
  const Case cases[] = {
      {"once, quarter steps", WrapMode::Once, 0.25, 8, "A1@1 Bb@3 C100@5"},
      {"once, eighth steps", WrapMode::Once, 0.125, 12, "A1@1 Bb@5 C100@9"},
      {"once, one frame over the whole clip", WrapMode::Once, 2.0, 3, "A1@1 Bb@2 C100@2"},
      {"loop: the end and the next start both fire", WrapMode::Loop, 0.25, 9, "A1@1 Bb@3 C100@5 A1@5 Bb@7 C100@9 A1@9"},
      {"loop: one frame over two and a half passes", WrapMode::Loop, 2.5, 2,
       "A1@1 Bb@2 C100@2 A1@2 Bb@2 C100@2 A1@2 Bb@2"},
      {"ping-pong: backwards on the way back, the turn once", WrapMode::PingPong, 0.25, 9, "A1@1 Bb@3 C100@5 Bb@7 A1@9"},
      {"clamp forever: once, then it holds", WrapMode::ClampForever, 0.25, 9, "A1@1 Bb@3 C100@5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A world for each case restarts the frame count at 1 and uses the step of that case. Its
    // longest frame has to be raised again, since the fixture raised only its own world's and the
    // steps here go up to 2.5 s.
    testing_support::TestWorld w(c.step);
    w->time().maximumDeltaTime = 100;
    GameObject* o = GameObject::create("o");
    auto* log = o->AddComponent<EventLog>();
    auto* a = o->AddComponent<Animation>();
    a->AddClip(abc(c.mode));
    ASSERT_TRUE(a->Play("abc"));
    w.frames(c.frames);
    EXPECT_EQ(joined(log->seen), c.expected);
  }
}

TEST_F(AnimationTest, WrapModesDecideWhatTheStateReportsAfterTheEnd) {
  struct Case {
    WrapMode mode;
    bool enabled;
    float normalized;
    bool reachedEnd;
  };
  // 9 frames of 0.25 s: 2 s of playback of a 1 s clip.
  const Case cases[] = {{WrapMode::Once, false, 0, true},
                        {WrapMode::Default, false, 0, true},
                        {WrapMode::Loop, true, 2, false},
                        {WrapMode::ClampForever, true, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(wrapModeName(c.mode)));
    testing_support::TestWorld w(0.25);
    auto* a = GameObject::create("o")->AddComponent<Animation>();
    // Added under the name "x", which the calls below use in place of the clip's own name "abc".
    a->AddClip(abc(c.mode), std::string("x"));
    a->Play("x");
    w.frames(9);
    AnimationState* s = a->GetState("x");
    EXPECT_EQ(s->enabled(), c.enabled);
    EXPECT_FLOAT_EQ(s->normalizedTime(), c.normalized);
    EXPECT_EQ(s->reachedEnd(), c.reachedEnd);
    EXPECT_EQ(a->IsPlaying("x"), c.enabled);
  }
}

TEST_F(AnimationTest, CrossFadeFadesTheOthersOutAndStopsThem) {
  anim->AddClip(abc(WrapMode::Loop), std::string("idle"));
  anim->AddClip(abc(WrapMode::Loop), std::string("walk"));
  anim->Play("idle");
  tw.frames(2);  // idle at 0.25 s
  // The fade lasts 0.5 s, two frames. After the first, both weights are 0.25 / 0.5 = 0.5; after
  // the second, walk has 1 and idle is stopped and rewound to 0.
  anim->CrossFade("walk", 0.5f);
  AnimationState* idle = anim->GetState("idle");
  AnimationState* walk = anim->GetState("walk");
  EXPECT_TRUE(walk->enabled());
  EXPECT_EQ(walk->time(), 0);
  tw.frames(1);
  EXPECT_FLOAT_EQ(walk->weight(), 0.5f);
  EXPECT_FLOAT_EQ(idle->weight(), 0.5f);
  EXPECT_TRUE(anim->IsPlaying("idle"));
  tw.frames(1);
  EXPECT_FLOAT_EQ(walk->weight(), 1);
  EXPECT_FALSE(anim->IsPlaying("idle"));
  EXPECT_EQ(idle->time(), 0);
  // A cross-fade to the clip that plays goes on from where it is.
  anim->CrossFade("walk", 0.5f);
  // Two frames of 0.25 s have passed since walk started; a restart would show 0 here.
  EXPECT_FLOAT_EQ(walk->time(), 0.5f);

  anim->Stop();
  EXPECT_FALSE(anim->isPlaying());
  EXPECT_EQ(walk->normalizedTime(), 0);
  EXPECT_FALSE(anim->Play("missing"));
}

TEST_F(AnimationTest, AHandlerThatRestartsTheClipEndsThatFramesEvents) {
  // A at 0, D at 0.25, B at 0.5; D plays the clip again from its start.
  anim->AddClip(AnimationClip::parse(R"({"name": "r", "length": 1, "events": [{"time": 0, "function": "A", "int": 7},
      {"time": 0.25, "function": "D"}, {"time": 0.5, "function": "B", "string": "x"}]})", "r.anim"));
  // Restarting from inside an event changes the player while it is still delivering the events of
  // that frame.
  events->onD = [&] { anim->Play("r"); };
  anim->Play("r");
  tw.frames(1);
  // The frame's own step is added to this: frame 2 covers 0.75 s and would pass both D and B. D
  // restarts the clip, so B is dropped. Frame 3 then plays from 0 to 0.25 and fires A and D again.
  tw.clock().advance(0.5);  // one frame over D and B
  tw.frames(2);
  EXPECT_EQ(joined(events->seen), "A7@1 D@2 A7@3 D@3");
}

TEST_F(AnimationTest, MalformedClipsAreRefusedNamingTheFileAndPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A syntax error is placed by file and line, "walk.anim:1:". An error in the content is placed
  // by the path to the value, with list positions counted from 0, so /events/1/time is the time of
  // the second event. The messages are matched as substrings, and some leave out the file name.
  const Case cases[] = {
      {R"({"name": "a", "length": 1,})", "walk.anim:1:"},
      {R"({"name": "a"})", "walk.anim: /: the clip has no \"length\""},
      {R"({"name": "a", "length": -1})", "walk.anim: /length: the length is negative"},
      {R"({"name": "a", "length": 1, "frameRate": 0})", "walk.anim: /frameRate:"},
      {R"({"name": "a", "length": 1, "wrapMode": "forever"})", "walk.anim: /wrapMode: unknown wrap mode"},
      {R"({"name": "a", "length": 1, "speed": 2})", "walk.anim: /speed: unknown key"},
      {R"({"name": "a", "length": 1, "events": {}})", "walk.anim: /events: expected a list"},
      {R"({"name": "a", "length": 1, "events": [{"time": 0.5}]})", "walk.anim: /events/0: the event has no \"function\""},
      {R"({"name": "a", "length": 1, "events": [{"time": 0, "function": "F"}, {"time": 2, "function": "F"}]})",
       "walk.anim: /events/1/time: 2 is outside the clip"},
      {R"({"name": "a", "length": 1, "events": [{"time": 0, "function": 3}]})", "walk.anim: /events/0/function: expected a text"},
      {R"({"name": "a", "length": 1, "events": [{"time": 0, "function": "F", "int": 1.5}]})",
       "walk.anim: /events/0/int: expected an integer"},
      {R"([1, 2])", "walk.anim: /: expected a clip object"},
      {R"({"name": "a", "length": 1, "curves": [{"property": "color.a", "keys": [[0, 1]]}]})",
       "walk.anim: /curves/0/property: unknown property"},
      {R"({"name": "a", "length": 1, "curves": [{"property": "localScale.x", "keys": [[0, 1], [2, 1]]}]})",
       "walk.anim: /curves/0/keys/1/0: 2 is outside the clip"},
      {R"({"name": "a", "length": 1, "curves": [{"property": "localScale.x", "keys": [[0.5, 1], [0.5, 2]]}]})",
       "/curves/0/keys/1/0: key times must increase"},
      {R"({"name": "a", "length": 1, "curves": [{"property": "localScale.x", "keys": [[0, 1, 0, 0], [1, 2]]}]})",
       "/curves/0/keys/1: every key of a curve has slopes, or none has"},
      {R"({"name": "a", "length": 1, "curves": [{"property": "localScale.x", "keys": []}]})", "/curves/0/keys: expected a list"},
      {R"({"name": "a", "length": 1, "curves": [{"keys": [[0, 1]]}]})", "/curves/0: the curve has no \"property\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      AnimationClip::parse(c.text, "walk.anim");
      // Reached only if parse did not throw. The failure is recorded and the loop goes on, so one
      // run reports every case that was accepted.
      ADD_FAILURE() << "accepted";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(AnimationTest, ClipsComeFromBuiltInResourcesNamedInContent) {
  testing_support::TempDir content;
  content.write("Resources/Anims/wave.anim",
                R"({"name": "wave", "length": 0.5, "wrapMode": "loop", "events": [{"time": 0.25, "function": "B", "string": "w"}]})");
  // Set before the object is loaded, because "Anims/wave" is looked up below Resources in this
  // folder, with the .anim ending added.
  tw->platform().contentFolder = content.str();
  SceneLoader loader(content.path());
  GameObject* o = loader.instantiateFromText(R"({"name": "waver", "components": [
      {"type": "test.EventLog"},
      {"type": "Animation", "fields": {"clips": ["Anims/wave"], "clip": "wave"}}]})", "waver.json");
  auto* a = o->GetComponent<Animation>();
  ASSERT_NE(a->GetClip("wave"), nullptr);
  EXPECT_EQ(a->GetClip("wave")->wrapMode, WrapMode::Loop);
  // Frame 2 is at 0.25 s and frame 4 at 0.75 s, which is 0.25 s into the second pass of the 0.5 s
  // loop, so B fires on both.
  tw.frames(4);  // plays automatically: 0.75 s
  EXPECT_EQ(joined(o->GetComponent<EventLog>()->seen), "Bw@2 Bw@4");
}

TEST_F(AnimationTest, CurvesMoveTheTransformsAlongTheirKeysAndLoopWithTheClip) {
  GameObject* arm = GameObject::create("Arm", go);
  // A curve without a path moves the player's own object, one with a path moves the child of that
  // name. Keys of two numbers are joined by straight lines; the extra two are slopes.
  anim->AddClip(AnimationClip::parse(R"({"name": "wave", "length": 2, "wrapMode": "loop", "curves": [
      {"property": "localPosition.x", "keys": [[0, 0], [1, 2], [2, 0]]},
      {"path": "Arm", "property": "localScale.y", "keys": [[0, 1, 0, 0], [1, 2, 0, 0], [2, 1, 0, 0]]},
      {"property": "localEulerAngles.z", "keys": [[0, 0], [2, 90]]},
      {"path": "NoSuchChild", "property": "localPosition.y", "keys": [[0, 5]]}]})", "wave.anim"));
  anim->Play("wave");
  // At 0.25 s the arm's scale is a quarter of the way to its second key. With zero slopes the
  // eased share is 3 * 0.0625 - 2 * 0.015625 = 0.15625, so it reads 1.15625, where a straight line
  // would give 1.25. The angle is 90 * 0.25 / 2 = 11.25. The ninth sample is at 2 s, where the
  // loop already shows its start, so the angle is 0 and not 90.
  const struct {
    float x, armY, angle;
  } samples[] = {{0.0f, 1.0f, 0.0f},  // the world's first frame has no duration
                 {0.5f, 1.15625f, 11.25f}, {1.0f, 1.5f, 22.5f}, {1.5f, 1.84375f, 33.75f}, {2.0f, 2.0f, 45.0f},
                 {1.5f, 1.84375f, 56.25f}, {1.0f, 1.5f, 67.5f},   {0.5f, 1.15625f, 78.75f}, {0.0f, 1.0f, 0.0f},
                 {0.5f, 1.15625f, 11.25f}};
  for (const auto& smp : samples) {
    tw.frames(1);
    SCOPED_TRACE(anim->GetState("wave")->time());
    EXPECT_NEAR(go->transform()->localPosition().x, smp.x, 1e-5f);
    EXPECT_NEAR(arm->transform()->localScale().y, smp.armY, 1e-5f) << "zero slopes ease in and out";
    EXPECT_NEAR(go->transform()->localEulerAngles().z, smp.angle, 1e-3f);
  }
  EXPECT_EQ(go->transform()->localPosition().y, 0.0f) << "a path that finds nothing moves nothing";
}

// A lone looping clip whose curves all move the object's own transform is the common player: its
// frames between events take a short way that must write and fire exactly what the general one does.
TEST_F(AnimationTest, ALoneLoopingClipOnItsOwnTransformKeepsCurvesEventsJumpsAndSpeed) {
  anim->AddClip(AnimationClip::parse(R"({"name": "bob", "length": 1, "wrapMode": "loop",
      "events": [{"time": 0.5, "function": "B", "string": "mid"}],
      "curves": [{"property": "localPosition.x", "keys": [[0, 0], [0.5, 4], [1, 0]]},
                 {"property": "localScale.y", "keys": [[0, 1], [1, 3]]},
                 {"property": "localEulerAngles.z", "keys": [[0, 0], [1, 40]]}]})", "bob.anim"));
  // No curve writes y, so the 7 must survive each frame. Writing the whole position instead of the
  // x axis alone would lose it.
  go->transform()->setLocalPosition({0, 7, 0});
  anim->Play("bob");
  // time after the frame -> x, scale y, angle z
  const struct {
    float x, sy, angle;
  } looped[] = {{0, 1, 0}, {2, 1.5f, 10}, {4, 2, 20}, {2, 2.5f, 30}, {0, 1, 0}, {2, 1.5f, 10}};
  for (const auto& smp : looped) {
    tw.frames(1);
    SCOPED_TRACE(anim->GetState("bob")->time());
    EXPECT_NEAR(go->transform()->localPosition().x, smp.x, 1e-5f);
    EXPECT_EQ(go->transform()->localPosition().y, 7.0f) << "an axis no curve writes keeps its value";
    EXPECT_NEAR(go->transform()->localScale().y, smp.sy, 1e-5f);
    EXPECT_NEAR(go->transform()->localEulerAngles().z, smp.angle, 1e-3f);
  }
  EXPECT_EQ(joined(events->seen), "Bmid@3");
  // A jump fires what lies at the new time; double speed passes the event every other frame.
  events->seen.clear();
  // Each frame now covers 0.5 s. Frame 7 starts at the jump's own time, 0.5, and fires the event
  // there; the following frames end at 1.5, 2 and 2.5 s, so it fires on 8 and 10 but not on 9. At
  // 2.5 s the clip is at its middle again, with x 4 and scale 2.
  anim->GetState("bob")->setTime(0.5f);
  anim->GetState("bob")->speed = 2;
  tw.frames(4);
  EXPECT_EQ(joined(events->seen), "Bmid@7 Bmid@8 Bmid@10");
  EXPECT_NEAR(go->transform()->localPosition().x, 4, 1e-5f);
  EXPECT_NEAR(go->transform()->localScale().y, 2, 1e-5f);
}

TEST_F(AnimationTest, CrossFadesBlendTheCurvesByWeight) {
  // Builds a clip whose curve holds x at one value throughout, so the position depends on the
  // weights alone and not on how far each clip has played.
  auto at = [](const char* name, float x) {
    return AnimationClip::parse(std::string(R"({"name": ")") + name + R"(", "length": 1, "wrapMode": "loop",
        "curves": [{"property": "localPosition.x", "keys": [[0, )" + std::to_string(x) + "], [1, " + std::to_string(x) + "]]}]}",
                                "blend.anim");
  };
  anim->AddClip(at("left", 0));
  anim->AddClip(at("right", 10));
  anim->Play("left");
  tw.frames(1);
  EXPECT_EQ(go->transform()->localPosition().x, 0.0f);
  anim->CrossFade("right", 0.5f);
  // Half of the 0.5 s fade has passed: 0 * 0.5 + 10 * 0.5 = 5.
  tw.frames(1);
  EXPECT_NEAR(go->transform()->localPosition().x, 5.0f, 1e-5f);
  tw.frames(1);
  EXPECT_NEAR(go->transform()->localPosition().x, 10.0f, 1e-5f);
  // A clip fading in over a pose that no clip wrote keeps the rest of the weight on that pose.
  go->transform()->setLocalPosition({4, 0, 0});
  anim->Stop();
  anim->CrossFade("right", 1.0f);
  tw.frames(1);
  // After 0.25 s of a 1 s fade the clip weighs 0.25 and the pose set by hand keeps 0.75: 4 * 0.75
  // + 10 * 0.25 = 5.5.
  EXPECT_NEAR(go->transform()->localPosition().x, 4 * 0.75f + 10 * 0.25f, 1e-4f);
}

TEST_F(AnimationTest, CopiedFramesKeepTheirEvents) {
  auto clip = abc(WrapMode::Once);
  clip->frameRate = 10;
  // At 10 frames a second, frames 4 to 10 are 0.4 to 1 s, a length of 0.6 s. Event times move back
  // by 0.4: B goes from 0.5 to 0.1, and C at 1 s lies on the last frame and is kept. A at 0 falls
  // before the range.
  auto part = clip->copyFrames(4, 10, "tail");
  EXPECT_EQ(part->name, "tail");
  EXPECT_FLOAT_EQ(part->length, 0.6f);
  ASSERT_EQ(part->events().size(), 2u);
  EXPECT_FLOAT_EQ(part->events()[0].time, 0.1f);
  EXPECT_EQ(part->events()[1].functionName, "C");
  // And their curves over the range.
  auto moving = AnimationClip::parse(R"({"name": "m", "length": 1, "frameRate": 10,
      "curves": [{"property": "localPosition.x", "keys": [[0, 0], [0.5, 5], [1, 0]]}]})", "m.anim");
  // The range runs from 0.2 to 0.8 s, between the old keys, so both ends must be worked out: x is
  // 2 at each of them. The old peak at 0.5 s moves to 0.3 s.
  auto middle = moving->copyFrames(2, 8, "middle");
  ASSERT_EQ(middle->curves.size(), 1u);
  std::uint32_t cursor = 0;
  EXPECT_NEAR(middle->curves[0].evaluate(0.0f, cursor), 2.0f, 1e-5f);
  EXPECT_NEAR(middle->curves[0].evaluate(0.3f, cursor), 5.0f, 1e-5f);
  EXPECT_NEAR(middle->curves[0].evaluate(0.6f, cursor), 2.0f, 1e-5f);
}

TEST_F(AnimationTest, AnimatorRestartsItsDefaultStateWhenEnabledAndTakesTriggers) {
  auto controller = AnimatorController::create("door");
  controller->states.push_back({"idle", abc(WrapMode::Loop), 1, ""});
  auto swing = AnimationClip::parse(R"({"name": "swing", "length": 0.5, "events": [{"time": 0.5, "function": "D"}]})", "swing.anim");
  // The last field names the state that follows when the clip ends, so swing returns to idle
  // without a trigger.
  controller->states.push_back({"swing", swing, 1, "idle"});
  controller->transitions.push_back({"idle", "swing", "open", "", true});
  auto* animator = go->AddComponent<Animator>();
  // No default state was named, and the first in the list, idle, is entered at once, before a
  // frame runs.
  animator->setRuntimeAnimatorController(controller);
  EXPECT_EQ(animator->currentState(), "idle");
  tw.frames(3);  // idle to 0.5 s
  EXPECT_EQ(joined(events->seen), "A1@1 Bb@3");
  animator->SetTrigger("open");
  tw.frames(3);  // swing from frame 4, its end event at frame 5, then idle again from its start
  // D at frame 5 means that swing has played its 0.5 s by then, so frame 4 already counts as 0.25
  // s of it. Idle begins on the next frame, where A fires again.
  EXPECT_EQ(joined(events->seen), "A1@1 Bb@3 D@5 A1@6");
  EXPECT_EQ(animator->currentState(), "idle");
  // Moves idle off its start, so that the zero time checked below can only come from the restart.
  tw.frames(1);
  animator->setEnabled(false);
  // Played while disabled: the state chosen here is dropped when the animator is enabled, and idle
  // starts over.
  animator->Play("swing", 0.5f);
  animator->setEnabled(true);
  EXPECT_EQ(animator->currentState(), "idle");
  EXPECT_EQ(animator->normalizedTime(), 0);
  ASSERT_EQ(controller->animationClips().size(), 2u);
}

TEST_F(AnimationTest, AnimatorControllersFromContentNameTheirProblem) {
  struct Case {
    Value description;
    const char* error;
  };
  const Case cases[] = {
      {Value(3), "not a table"},
      {Value(ValueMap{{Value("states"), Value(ValueList{Value(ValueMap{})})}}), "/states/0: the state has no name"},
      {Value(ValueMap{{Value("states"), Value(ValueList{Value(ValueMap{{Value("name"), Value("a")}, {Value("clip"), Value("Anims/none")}})})}}),
       "/states/0/clip: no clip at Anims/none"},
      {Value(ValueMap{{Value("defaultState"), Value("b")}}), "/defaultState: no state \"b\""},
  };
  for (const Case& c : cases) {
    std::string error;
    // Unlike the clip parser, which throws, this returns null and puts the place and the problem
    // in the string.
    EXPECT_EQ(AnimatorController::fromValue(c.description, &error), nullptr);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST_F(AnimationTest, SkeletonTracksReportEventsAndEveryCompletion) {
  auto* skeleton = go->AddComponent<SkeletonAnimation>();
  skeleton->addAnimation({"blink", 1.0f, {{0.5f, "half", 0, 0, ""}}});
  std::vector<std::string> seen;
  skeleton->addCompleteListener([&](TrackEntry& e) {
    seen.push_back("done:" + e.animationName() + "@" + std::to_string(tw->time().frameCount));
  });
  skeleton->addEventListener([&](TrackEntry&, const SkeletonEvent& e) {
    seen.push_back(e.name + "@" + std::to_string(tw->time().frameCount));
  });
  {
    log::Capture muted;
    // An unknown name gives null and a log message, which the capture holds for the next check.
    // Nothing is set on the track, so the listeners stay silent.
    EXPECT_EQ(skeleton->SetAnimation(0, "wink", false), nullptr);
    EXPECT_TRUE(muted.contains("no animation named wink"));
  }
  ASSERT_NE(skeleton->SetAnimation(0, "blink", false), nullptr);
  // More frames than the one-second animation needs: it is complete at frame 5, and the three
  // after that show that completion is reported once when it does not loop.
  tw.frames(8);
  EXPECT_EQ(joined(seen), "half@3 done:blink@5");
  seen.clear();
  skeleton->SetAnimation(0, "blink", true);
  tw->time().maximumDeltaTime = 100;
  // The frame's own 0.25 s is added to this, 2.5 s in all. That reaches the event at 0.5, 1.5 and
  // 2.5 s and the ends at 1 and 2 s, and each one is reported in that order within frame 9.
  tw.clock().advance(2.25);  // one long frame over two and a quarter passes
  tw.frames(1);
  EXPECT_EQ(joined(seen), "half@9 done:blink@9 half@9 done:blink@9 half@9");
}

TEST_F(AnimationTest, APlayerThatStopsItselfInThePhaseLeavesNothingBehindForTheNextWorld) {
  // The last player stops inside the phase (its end event disables it), then its world goes.
  for (int world = 0; world < 3; ++world) {
    SCOPED_TRACE(world);
    testing_support::TestWorld w(0.25);
    GameObject* o = GameObject::create("o");
    auto* log = o->AddComponent<EventLog>();
    auto* a = o->AddComponent<Animation>();
    a->AddClip(AnimationClip::parse(R"({"name": "x", "length": 0.5, "events": [{"time": 0.5, "function": "D"}]})", "x.anim"));
    // Runs while the player is being sampled, so the player leaves the set of sampled ones in the
    // middle of the pass over it.
    log->onD = [a] { a->setEnabled(false); };
    a->Play("x");
    w.frames(3);
    EXPECT_EQ(joined(log->seen), "D@3");
    // The count is read without reference to a world, so an entry left by one round would still be
    // there for the next. The fixture's own player never starts and adds nothing.
    EXPECT_EQ(AnimationSampled::samplingCount(), 0u);
  }
}

TEST_F(AnimationTest, TimelineAnimationTracksPlayTheirClipOnTheBoundObject) {
  anim->AddClip(abc(WrapMode::Once));
  auto* player = GameObject::create("director")->AddComponent<TimelinePlayer>();
  player->setAsset(TimelineAsset::fromJson(R"({"name": "t", "duration": 3, "tracks": [
      {"stream": "Hero", "key": "hero", "kind": "animation", "clips": [{"start": 0.5, "duration": 1, "animation": "abc"}]}]})",
      "t.timeline"));
  // The track names its target only by the key "hero"; this ties the key to the object whose
  // player holds the clip "abc".
  player->SetGenericBinding("hero", go);
  player->Play();
  // After two frames the timeline is at 0.25 s, before the start at 0.5 s. It gets there on frame
  // 3, which becomes the clip's time 0, so B follows at frame 5 and C at frame 7.
  tw.frames(2);
  EXPECT_FALSE(anim->IsPlaying("abc"));
  tw.frames(6);
  EXPECT_EQ(joined(events->seen), "A1@3 Bb@5 C100@7");
}

TEST_F(AnimationTest, ATinyLoopInAHugeFrameFiresABoundedNumberOfPasses) {
  auto tiny = AnimationClip::parse(R"({"name": "t", "length": 1e-6, "wrapMode": "loop", "events": [{"time": 0, "function": "D"}]})", "t.anim");
  anim->AddClip(tiny);
  anim->Play("t");
  // About 1e18 passes: at that size neighbouring doubles lie more than 1 apart, so a loop that
  // counts up one pass at a time would never move on.
  anim->GetState("t")->setTime(1e12f);  // far beyond what a double counts in passes of 1e-6 s
  // About 50 million passes in one frame, each with an event. The upper bound below holds for both
  // frames together; the lower one shows that the limit does not silence the clip altogether.
  tw.clock().advance(50);
  tw.frames(2);
  EXPECT_LE(events->seen.size(), 2002u);
  EXPECT_GE(events->seen.size(), 1u);
}

}  // namespace
