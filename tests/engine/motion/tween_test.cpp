// Tweens and sequences over frames: delays, eases, loops, time bases, speeds, every kind of target,
// paths, shakes and punches, callbacks, kills, destroyed targets and bad durations.
#include "engine/motion/tweens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/media_types.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"
#include "tests/support/test_world.h"

namespace {

using engine::GameObject;
using engine::Tween;
using engine::Tweens;

// Used as speeds, durations and delays that no sensible caller would pass. NaN compares false with
// everything, so a range check has to be written with it in mind.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TweenTest : ::testing::Test {
  // Frames of a quarter second keep the times below easy to follow.
  testing_support::TestWorld tw{0.25};
  // What the callbacks set by `note` reported, in the order they fired. Tests clear it when only
  // the later calls matter.
  std::vector<std::string> journal;

  TweenTest() {
    engine::registerMediaTypes();
    tw.frames(1);  // the world's first frame has no duration
  }
  // Makes a new object on each call, even under the same name, so tweens of an earlier case can't
  // move it. It starts at the origin.
  engine::Transform* object(const char* name = "Thing") { return GameObject::create(name)->transform(); }
  float x(engine::Transform* t) const { return t->localPosition().x; }
  // Records "<label>" each time the tween calls back.
  Tween* note(Tween* t, const std::string& label) {
    // The label is copied into each callback, since they fire long after the reference passed in
    // may be gone. `OnUpdate` is left free for tests that count updates.
    t->OnStart([this, label] { journal.push_back(label + " start"); });
    t->OnStepComplete([this, label] { journal.push_back(label + " step"); });
    t->OnComplete([this, label] { journal.push_back(label + " complete"); });
    // Handed back so that the call can wrap a tween while it is being built or appended. A
    // sequence is a tween too and can be noted in the same way.
    return t;
  }
};

TEST(Ease, EveryCurveEndsExactlyAndTheCommonOnesHaveTheirShape) {
  // Counts through the enum by number, so a new curve is covered once `kEaseCount` includes it.
  for (int i = 0; i < engine::kEaseCount; ++i) {
    const auto e = static_cast<engine::Ease>(i);
    SCOPED_TRACE(std::string(engine::easeName(e)));
    // Compared exactly, not nearly: a curve that ended at 0.9999 would leave its target just short
    // of the end value. Times outside 0 to 1 are held at the ends, so -3 gives 0 and 7 gives 1.
    EXPECT_EQ(engine::evaluateEase(e, 0.0f), 0.0f);
    EXPECT_EQ(engine::evaluateEase(e, 1.0f), 1.0f);
    EXPECT_EQ(engine::evaluateEase(e, -3.0f), 0.0f);
    EXPECT_EQ(engine::evaluateEase(e, 7.0f), 1.0f);
    EXPECT_TRUE(std::isfinite(engine::evaluateEase(e, 0.37f)));
  }
  // Values that can be worked out by hand: InQuad is 0.5 * 0.5 = 0.25, OutQuad mirrors it to 0.75,
  // InOutQuad at a quarter is 2 * 0.25 * 0.25 = 0.125, and OutSine at a half is the sine of 45
  // degrees. `Unset` behaves like `Linear`.
  const struct {
    engine::Ease ease;
    float at, expected;
  } shapes[] = {{engine::Ease::Linear, 0.5f, 0.5f},  {engine::Ease::Unset, 0.25f, 0.25f},
                {engine::Ease::InQuad, 0.5f, 0.25f}, {engine::Ease::OutQuad, 0.5f, 0.75f},
                {engine::Ease::InOutQuad, 0.25f, 0.125f}, {engine::Ease::InCubic, 0.5f, 0.125f},
                {engine::Ease::OutSine, 0.5f, 0.70711f}, {engine::Ease::OutBounce, 0.5f, 0.765625f}};
  for (const auto& s : shapes) EXPECT_NEAR(engine::evaluateEase(s.ease, s.at), s.expected, 1e-4f) << engine::easeName(s.ease);
  EXPECT_LT(engine::evaluateEase(engine::Ease::InBack, 0.2f), 0.0f) << "back curves pull back first";
}

TEST_F(TweenTest, AMoveWaitsItsDelayThenRunsAndReportsInOrder) {
  engine::Transform* t = object();
  Tween* tween = Tweens::LocalMove(t, {4, 0, 0}, 1.0);
  ASSERT_NE(tween, nullptr);
  note(tween->SetDelay(0.5), "m");
  int updates = 0;
  tween->OnUpdate([&] { ++updates; });
  // The raw pointer can't tell whether the tween still exists. The `Ref` turns empty when the
  // tween goes, so the check after the loop uses it.
  const engine::Ref<Tween> handle(tween);
  std::vector<float> xs;
  for (int i = 0; i < 7; ++i) {
    tw.frames(1);
    xs.push_back(x(t));
  }
  // The delay of 0.5 s is used up on frame 2, where the tween starts and writes 0. Four more
  // frames add 1 each, so frame 6 arrives at 4 and frame 7 changes nothing.
  EXPECT_EQ(xs, (std::vector<float>{0, 0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(journal, (std::vector<std::string>{"m start", "m step", "m complete"}));
  EXPECT_EQ(updates, 5) << "from the start (0) to the end (4) in quarter seconds";
  EXPECT_FALSE(handle) << "a finished tween goes";
  EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

TEST_F(TweenTest, LoopsRestartRunBackOrBuildOnTheLastPass) {
  struct Case {
    engine::LoopType type;
    std::vector<float> xs;  // every half second from 0.5 s to 2.5 s
  };
  // One unit in one second, two passes, sampled every two frames. At exactly 1 s `Restart` already
  // shows the start of the second pass, so 0, while at 2 s it stays on the end because no pass
  // follows. The fifth sample is taken after the finish and must repeat the fourth.
  const Case cases[] = {
      {engine::LoopType::Restart, {0.5f, 0.0f, 0.5f, 1.0f, 1.0f}},
      {engine::LoopType::Yoyo, {0.5f, 1.0f, 0.5f, 0.0f, 0.0f}},
      {engine::LoopType::Incremental, {0.5f, 1.0f, 1.5f, 2.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    journal.clear();
    engine::Transform* t = object();
    // `Incremental` begins its second pass where the first ended, so a move to 1 finishes at 2.
    note(Tweens::LocalMove(t, {1, 0, 0}, 1.0)->SetLoops(2, c.type), "l");
    std::vector<float> xs;
    for (int i = 0; i < 5; ++i) {
      tw.frames(2);
      xs.push_back(x(t));
    }
    EXPECT_EQ(xs, c.xs);
    // The start is reported once, not once per pass. Each pass ends with a step, and the last step
    // comes before the completion.
    EXPECT_EQ(journal, (std::vector<std::string>{"l start", "l step", "l step", "l complete"}));
  }
  // Endless loops run on; Complete ends the loop under way.
  engine::Transform* t = object();
  Tween* forever = Tweens::LocalMove(t, {1, 0, 0}, 1.0)->SetLoops(-1, engine::LoopType::Yoyo);
  // 41 frames are 10.25 s: ten whole passes and a quarter of the eleventh. After an even number of
  // passes a `Yoyo` runs forward again, which gives 0.25.
  tw.frames(41);
  EXPECT_TRUE(forever->IsPlaying());
  EXPECT_EQ(forever->CompletedLoops(), 10);
  EXPECT_NEAR(x(t), 0.25f, 1e-5f);
  // An endless tween has no total length and answers -1, so callers can't use the duration without
  // checking it.
  EXPECT_EQ(forever->Duration(), -1.0);
  // The eleventh pass runs forward, so its end is 1. The tween is gone at once, without another
  // frame.
  forever->Complete();
  EXPECT_EQ(x(t), 1.0f);
  EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

TEST_F(TweenTest, ScaledTweensStopWithGameTimeUnscaledOnesRunOn) {
  engine::Transform* a = object("a");
  engine::Transform* b = object("b");
  engine::Transform* c = object("c");
  Tweens::LocalMove(a, {1, 0, 0}, 1.0);
  Tweens::LocalMove(b, {1, 0, 0}, 1.0)->SetUpdate(true);
  // This is the tween's own factor, on top of the game's time scale. At 2 it covers half of its
  // way in the first quarter second, and it still stands when game time stops.
  Tweens::LocalMove(c, {1, 0, 0}, 1.0)->timeScale = 2.0f;
  tw.frames(1);
  // During the next frame only `b` moves on, from 0.25 to 0.5. The others must pick up where they
  // stood, so `a` goes to 0.5 and not to 0.75 when time runs again.
  tw->time().timeScale = 0;
  tw.frames(1);
  EXPECT_EQ(x(a), 0.25f);
  EXPECT_EQ(x(b), 0.5f);
  EXPECT_EQ(x(c), 0.5f);
  tw->time().timeScale = 1;
  tw.frames(1);
  EXPECT_EQ(x(a), 0.5f);
  EXPECT_EQ(x(c), 1.0f);
}

TEST_F(TweenTest, SpeedBasedTweensTakeTheirTimeFromTheDistance) {
  engine::Transform* t = object();
  Tween* tween = Tweens::LocalMove(t, {3, 4, 0}, 5.0)->SetSpeedBased();  // 5 units at 5 a second
  tw.frames(1);
  // With `SetSpeedBased` the last argument is a speed, and the time follows from the distance
  // between start and end. It is read after a frame has run, when the tween has started from a
  // known place.
  EXPECT_DOUBLE_EQ(tween->Duration(), 1.0);
  tw.frames(1);
  EXPECT_NEAR(t->localPosition().y, 2.0f, 1e-5f);
  // A speed that is not above 0 arrives at once.
  for (double speed : {0.0, -2.0, kNaN}) {
    engine::Transform* u = object();
    Tweens::LocalMove(u, {2, 0, 0}, speed)->SetSpeedBased();
    tw.frames(1);
    EXPECT_EQ(x(u), 2.0f) << speed;
  }
  // Relative ends are offsets from the start.
  t->setLocalPosition({1, 1, 1});
  Tweens::LocalMove(t, {1, 0, 0}, 0.5)->SetRelative();
  // Half a second is the full length, so the end is (1,1,1) + (1,0,0).
  tw.frames(2);
  EXPECT_EQ(t->localPosition(), glm::vec3(2, 1, 1));
}

TEST_F(TweenTest, RotationsTurnAsTheirModeSays) {
  // A quaternion and its negative are the same rotation, hence the absolute value of the dot
  // product. Comparing the components would fail on a correct result with the opposite sign.
  auto same = [](glm::quat a, glm::quat b) { return std::abs(glm::dot(glm::normalize(a), glm::normalize(b))) > 0.9999f; };
  // The additive modes start from this tilt because from no rotation at all both would give the
  // same result. The world turn is multiplied on the left of the start, the local one on the
  // right.
  const glm::quat tilt = engine::Transform::eulerToQuat({90, 0, 0});
  const glm::quat turn = engine::Transform::eulerToQuat({0, 90, 0});
  // The quaternions are written with w first, so {1, 0, 0, 0} means no rotation.
  const struct {
    engine::RotateMode mode;
    glm::vec3 to;
    glm::quat start;
    glm::quat half, end;
  } cases[] = {
      // 270 degrees the short way is 90 the other way round.
      {engine::RotateMode::Fast, {0, 270, 0}, {1, 0, 0, 0}, engine::Transform::eulerToQuat({0, -45, 0}),
       engine::Transform::eulerToQuat({0, 270, 0})},
      // Through the angles as given: half of 720 is a whole turn.
      {engine::RotateMode::FastBeyond360, {0, 720, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},
      {engine::RotateMode::WorldAxisAdd, {0, 90, 0}, tilt, engine::Transform::eulerToQuat({0, 45, 0}) * tilt, turn * tilt},
      {engine::RotateMode::LocalAxisAdd, {0, 90, 0}, tilt, tilt * engine::Transform::eulerToQuat({0, 45, 0}), tilt * turn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    engine::Transform* t = object();
    t->setRotation(c.start);
    Tweens::Rotate(t, c.to, 1.0, c.mode);
    tw.frames(2);  // half a second
    EXPECT_TRUE(same(t->rotation(), c.half));
    tw.frames(2);
    EXPECT_TRUE(same(t->rotation(), c.end));
  }
  // A quarter of FastBeyond360's two turns is half a turn.
  engine::Transform* t = object();
  // The 720 degree row of the table expects no visible turn at the half and at the end, which an
  // object standing still would meet too. This quarter point tells the two apart.
  Tweens::LocalRotate(t, {0, 720, 0}, 1.0, engine::RotateMode::FastBeyond360);
  tw.frames(1);
  EXPECT_TRUE(same(t->localRotation(), engine::Transform::eulerToQuat({0, 180, 0})));
}

TEST_F(TweenTest, FadesAndColoursReachSpritesGraphicsAndGroups) {
  GameObject* go = GameObject::create("Views");
  auto* sprite = GameObject::create("s", go)->AddComponent<engine::SpriteRenderer>();
  auto* image = GameObject::create("i", go)->AddComponent<engine::Image>();
  auto* text = GameObject::create("t", go)->AddComponent<engine::Text>();
  // Carries both an image and a canvas group, to show which of them a fade of the game object
  // picks: the group goes to 0.5 while the image keeps its alpha of 1.
  GameObject* panel = GameObject::create("p", go);
  panel->AddComponent<engine::Image>();
  auto* group = panel->AddComponent<engine::CanvasGroup>();
  for (engine::Object* target : std::vector<engine::Object*>{sprite, image, text, panel})
    ASSERT_NE(Tweens::Fade(target, 0.0f, 1.0), nullptr);
  // The image now has two tweens that both write its alpha. The one made later wins in each frame,
  // so the image ends opaque red although the fade alone would have taken it to 0.
  ASSERT_NE(Tweens::Color(image, engine::Color{1, 0, 0, 1}, 1.0), nullptr);
  // A target that can't be faded gives null rather than a tween that does nothing, so the result
  // has to be checked before anything is chained to it.
  EXPECT_EQ(Tweens::Fade(go->transform(), 0.0f, 1.0), nullptr) << "a transform has no alpha";
  EXPECT_EQ(Tweens::Fade(nullptr, 0.0f, 1.0), nullptr);
  tw.frames(2);
  EXPECT_EQ(sprite->color.a, 0.5f);
  EXPECT_EQ(text->color.a, 0.5f);
  EXPECT_EQ(group->alpha, 0.5f) << "a game object's canvas group is what fades";
  EXPECT_EQ(panel->GetComponent<engine::Image>()->color.a, 1.0f);
  EXPECT_EQ(image->color.g, 0.5f) << "the colour tween made later writes last";
  // One frame more than the remaining half second, so the end values must also hold after the
  // tweens have finished.
  tw.frames(3);
  EXPECT_EQ(sprite->color.a, 0.0f);
  EXPECT_EQ(image->color, (engine::Color{1, 0, 0, 1}));
}

TEST_F(TweenTest, ValuesAreReadWhenTheTweenStartsAndWrittenEveryStep) {
  float value = 10;
  int reads = 0;
  std::vector<float> written;
  // The setter only records and never touches `value`, so the steps can't come from reading it
  // again: one read of 12 has to be enough for the whole run.
  Tweens::To([&] { ++reads; return value; }, [&](float v) { written.push_back(v); }, 20.0f, 1.0)->SetDelay(0.25);
  value = 12;  // the start is read when the delay is over
  tw.frames(6);
  EXPECT_EQ(reads, 1);
  // Frame 1 uses up the delay and writes the start itself. The other 8 units are spread over four
  // quarter seconds, 2 a frame, and the sixth frame writes nothing.
  EXPECT_EQ(written, (std::vector<float>{12, 14, 16, 18, 20}));
  EXPECT_EQ(Tweens::To(engine::CallablePtr(), engine::CallablePtr(), 1.0f, 1.0), nullptr) << "nothing to write to";
}

TEST_F(TweenTest, PathsMoveAtOneSpeedAlongSegmentsOrACurve) {
  engine::Transform* t = object();
  // (0,0) -> (3,0) -> (3,-4): 7 units in 7 seconds.
  Tweens::LocalPath(t, {{3, 0, 0}, {3, -4, 0}}, 7.0);
  tw.frames(6);
  EXPECT_NEAR(x(t), 1.5f, 1e-5f);
  tw.frames(10);
  EXPECT_NEAR(t->localPosition().y, -1.0f, 1e-5f);
  EXPECT_NEAR(x(t), 3.0f, 1e-5f);
  tw.frames(20);
  EXPECT_EQ(t->localPosition(), glm::vec3(3, -4, 0));
  // A curve through the same points leaves the corner's straight lines and still ends on the last one.
  engine::Transform* c = object();
  // Nine frames make 2.25 s, a little more than the path's 2 s, so the last sample of the loop is
  // the end point.
  Tweens::LocalPath(c, {{3, 0, 0}, {3, -4, 0}}, 2.0, engine::PathType::CatmullRom, 10);
  float offCorner = 0;
  for (int i = 0; i < 9; ++i) {
    tw.frames(1);
    const glm::vec3 p = c->localPosition();
    // On the straight path either y is 0 or x is 3, so the smaller of the two distances is 0. It
    // grows only where the object is off both lines, and the largest value is kept.
    offCorner = std::max(offCorner, std::min(std::abs(p.y), std::abs(p.x - 3)));
  }
  EXPECT_GT(offCorner, 0.05f);
  EXPECT_NEAR(c->localPosition().x, 3.0f, 1e-5f);
  EXPECT_NEAR(c->localPosition().y, -4.0f, 1e-5f);
  // Relative points are offsets from where the object is.
  engine::Transform* r = object();
  r->setLocalPosition({10, 10, 0});
  // One point is enough for a path, as the object's position supplies the other: (10,10,0) plus
  // (1,0,0).
  Tweens::LocalPath(r, {{1, 0, 0}}, 0.5)->SetRelative();
  tw.frames(3);
  EXPECT_EQ(r->localPosition(), glm::vec3(11, 10, 0));
}

TEST_F(TweenTest, ShakesStayWithinTheirStrengthAndPunchesSwingBackToTheStart) {
  engine::Transform* s = object();
  s->setLocalPosition({5, 5, 5});
  // The strength is a limit for each axis: up to 1 on x, up to 2 on y, and none on z, which must
  // therefore stay exactly 0.
  Tweens::ShakePosition(s, 2.0, {1, 2, 0}, 10, 90, true);
  bool moved = false;
  // Nine frames reach past the 2 s of the shake, so the object must be back in its place when the
  // loop ends. The small allowance on the limits covers float rounding.
  for (int i = 0; i < 9; ++i) {
    tw.frames(1);
    const glm::vec3 d = s->localPosition() - glm::vec3(5, 5, 5);
    EXPECT_LE(std::abs(d.x), 1.0f + 1e-5f);
    EXPECT_LE(std::abs(d.y), 2.0f + 1e-5f);
    EXPECT_EQ(d.z, 0.0f);
    // Without this an object that never moved would pass the limits as well.
    moved = moved || glm::length(d) > 0.01f;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(s->localPosition(), glm::vec3(5, 5, 5));

  // One swing (vibrato 1): the push at a half, back at the end; without elasticity it never goes past.
  engine::Transform* p = object();
  p->setLocalScale({1, 1, 1});
  Tweens::PunchScale(p, {1, 0, 0}, 1.0, 1, 0.0f);
  tw.frames(2);
  // The push is added to the start: scale 1 plus 1 gives 2 at the half.
  EXPECT_NEAR(p->localScale().x, 2.0f, 1e-5f);
  tw.frames(2);
  EXPECT_EQ(p->localScale(), glm::vec3(1, 1, 1));
  engine::Transform* q = object();
  // With more swings and no elasticity the object may come back to 0 between pushes but must not
  // pass to the other side, so y never goes below 0.
  Tweens::PunchPosition(q, {0, 1, 0}, 1.0, 4, 0.0f);
  for (int i = 0; i < 5; ++i) {
    tw.frames(1);
    EXPECT_GE(q->localPosition().y, 0.0f);
  }
  EXPECT_EQ(q->localPosition(), glm::vec3(0));
}

TEST_F(TweenTest, SequencesAppendJoinInsertAndCallBackOnOneTimeLine) {
  engine::Transform* t = object();
  // The time line built here: the move along x from 0 to 1 s with the scale beside it until 0.5 s,
  // a gap until 1.5 s, then the move along y until 2.5 s. The inserted callback sits at 0.75 s and
  // doesn't lengthen anything.
  engine::Sequence* s = Tweens::MakeSequence();
  Tween* moveX = Tweens::LocalMove(t, {2, 0, 0}, 1.0);
  Tween* moveY = Tweens::LocalMove(t, {2, 2, 0}, 1.0);
  ASSERT_TRUE(s->Append(moveX));
  // Starts together with the tween appended last, here at 0. Being shorter than that move, it
  // leaves the length of the sequence alone.
  ASSERT_TRUE(s->Join(Tweens::Scale(t, {3, 3, 3}, 0.5)));
  s->AppendInterval(0.5);
  ASSERT_TRUE(s->Append(moveY));
  s->AppendCallback([&] { journal.push_back("callback"); });
  s->InsertCallback(0.75, [&] { journal.push_back("inserted"); });
  note(s, "seq");
  EXPECT_DOUBLE_EQ(s->Duration(), 2.5);
  // Refusals are reported by the return value. The same holds for adding the sequence to itself,
  // which would have no end.
  EXPECT_FALSE(s->Append(moveX)) << "a tween belongs to one sequence";
  EXPECT_FALSE(s->Append(s));
  // `frames` counts on from the previous sample, so the rows are at 0.5, 0.75, 1.75 and 2.5 s, and
  // `calls` is the whole journal up to then. In the last row the appended callback fires before
  // the sequence reports its own step and completion.
  const struct {
    int frames;
    glm::vec3 at;
    float scale;
    std::vector<std::string> calls;
  } samples[] = {
      {2, {1, 0, 0}, 3, {"seq start"}},  // the scale ended at 0.5 s
      {1, {1.5f, 0, 0}, 3, {"seq start", "inserted"}},
      {4, {2, 0.5f, 0}, 3, {"seq start", "inserted"}},  // moveY started from where moveX ended
      {3, {2, 2, 0}, 3, {"seq start", "inserted", "callback", "seq step", "seq complete"}},
  };
  for (const auto& smp : samples) {
    tw.frames(smp.frames);
    EXPECT_EQ(t->localPosition(), smp.at);
    EXPECT_EQ(t->localScale().x, smp.scale);
    EXPECT_EQ(journal, smp.calls);
  }
  EXPECT_EQ(Tweens::ActiveCount(), 0u) << "the sequence went with the tweens in it";

  // A tween that already ran cannot join a sequence.
  Tween* ran = Tweens::LocalMove(t, {0, 0, 0}, 1.0);
  // One frame is enough to start the tween on its own, and from then on it can't be taken over.
  tw.frames(1);
  EXPECT_FALSE(Tweens::MakeSequence()->Append(ran));
}

TEST_F(TweenTest, SequenceLoopsStartOverOrRunBackAndPrependShiftsEverything) {
  struct Case {
    engine::LoopType type;
    std::vector<float> xs;  // every half second
  };
  const Case cases[] = {
      {engine::LoopType::Restart, {0.5f, 0, 0.5f, 1, 1}},
      {engine::LoopType::Yoyo, {0.5f, 1, 0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    engine::Transform* t = object();
    engine::Sequence* s = Tweens::MakeSequence();
    s->Append(Tweens::LocalMove(t, {1, 0, 0}, 1.0));
    int calls = 0;
    // At 0.25 s this is passed once in each direction by a `Yoyo`. Only the forward pass counts,
    // so it is called once there, and twice when the sequence restarts.
    s->InsertCallback(0.25, [&] { ++calls; });
    s->SetLoops(2, c.type);
    std::vector<float> xs;
    for (int i = 0; i < 5; ++i) {
      tw.frames(2);
      xs.push_back(x(t));
    }
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(calls, c.type == engine::LoopType::Restart ? 2 : 1) << "callbacks fire going forward";
  }
  engine::Transform* t = object();
  engine::Sequence* s = Tweens::MakeSequence();
  s->Append(Tweens::LocalMove(t, {1, 0, 0}, 0.5));
  // Goes in front of what is already there, and the interval after it goes in front of both. The
  // line becomes a wait until 0.5 s, the move to (0,1,0) until 1 s and the move to (1,0,0) until
  // 1.5 s.
  s->Prepend(Tweens::LocalMove(t, {0, 1, 0}, 0.5));
  s->PrependInterval(0.5);
  EXPECT_DOUBLE_EQ(s->Duration(), 1.5);
  tw.frames(4);
  EXPECT_EQ(t->localPosition(), glm::vec3(0, 1, 0));
  tw.frames(2);
  // The later move started from (0,1,0), so it also had to bring y back to 0. With a start fixed
  // at creation the object would have jumped.
  EXPECT_EQ(t->localPosition(), glm::vec3(1, 0, 0));
}

TEST_F(TweenTest, KillsFindTheTweensOfAnObjectAndCompleteThemWhenAsked) {
  GameObject* go = GameObject::create("Hero");
  auto* sprite = go->AddComponent<engine::SpriteRenderer>();
  note(Tweens::LocalMove(go->transform(), {4, 0, 0}, 1.0), "move");
  note(Tweens::Fade(sprite, 0.0f, 1.0), "fade");
  engine::Transform* other = object("Other");
  Tweens::LocalMove(other, {1, 0, 0}, 1.0);
  tw.frames(1);
  // Drops the two start entries, so the journal shows only what the kills below cause.
  journal.clear();
  EXPECT_EQ(Tweens::TweensOf(go).size(), 2u) << "a game object owns the tweens of its components";
  EXPECT_TRUE(Tweens::IsTweening(sprite));
  // Asking with the transform reaches its own tween only, and the fade of the sprite isn't
  // counted. The paused move stays at 1, where its first frame left it.
  EXPECT_EQ(Tweens::Pause(go->transform()), 1);
  tw.frames(1);
  EXPECT_EQ(go->transform()->localPosition().x, 1.0f);
  // Completing ends the tween in the regular way, with a step and a completion. The plain kill of
  // the move two lines on reports nothing and leaves x where it was.
  EXPECT_EQ(Tweens::Kill(sprite, true), 1);
  EXPECT_EQ(sprite->color.a, 0.0f) << "completing jumps to the end";
  EXPECT_EQ(Tweens::Kill(go), 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"fade step", "fade complete"}));
  // What is left is the tween of the other object, which a kill of the hero must not touch.
  EXPECT_EQ(Tweens::ActiveCount(), 1u);
  EXPECT_EQ(Tweens::KillAll(), 1);
  EXPECT_EQ(Tweens::Kill(nullptr), 0);
  tw.frames(2);
  EXPECT_EQ(go->transform()->localPosition().x, 1.0f);
  // It ran for the two frames before `KillAll` and keeps its place at 0.5 afterwards.
  EXPECT_EQ(x(other), 0.5f);
}

TEST_F(TweenTest, CallbacksMayKillTweensAndStartNewOnesSafely) {
  engine::Transform* t = object();
  engine::Transform* u = object("u");
  // Made before the victim and so stepped before it. The test relies on this order: the victim
  // dies in the same frame before it has written anything.
  Tween* killer = Tweens::LocalMove(t, {1, 0, 0}, 1.0);
  const engine::Ref<Tween> self(killer);
  Tween* victim = Tweens::LocalMove(u, {1, 0, 0}, 1.0);
  int updates = 0;
  // The callback ends the tween that is calling it, another one still waiting in the same pass,
  // and adds a new one. The engine's list of tweens changes while it is being walked, which it has
  // to withstand.
  killer->OnUpdate([&] {
    ++updates;
    victim->Kill();
    self->Kill();
    // A tween made during the tween phase runs from the next one.
    Tweens::LocalMove(t, {-1, 0, 0}, 0.25);
  });
  killer->OnComplete([&] { journal.push_back("killer complete"); });
  tw.frames(1);
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(self);
  EXPECT_EQ(x(u), 0.0f) << "killed before its turn";
  // This is the killer's own first step. The new tween hasn't run yet; its length is a single
  // frame, so it arrives at -1 in the next one.
  EXPECT_EQ(x(t), 0.25f);
  tw.frames(1);
  EXPECT_EQ(x(t), -1.0f);
  // A plain kill isn't a completion, so `OnComplete` stays silent.
  EXPECT_TRUE(journal.empty());
  // Restart needs a tween that stays after finishing.
  Tween* again = Tweens::LocalMove(t, {5, 0, 0}, 0.5)->SetAutoKill(false);
  tw.frames(2);
  EXPECT_TRUE(again->IsComplete());
  EXPECT_TRUE(again->IsActive());
  again->Restart();
  // `Restart` writes the start value at once; no frame has run since the call. Half of the way
  // from -1 to 5 is then 2.
  EXPECT_EQ(x(t), -1.0f) << "back at its start";
  tw.frames(1);
  EXPECT_EQ(x(t), 2.0f);
}

TEST_F(TweenTest, ADestroyedTargetEndsItsTweensWithoutAnyCallback) {
  GameObject* go = GameObject::create("Doomed");
  auto* sprite = go->AddComponent<engine::SpriteRenderer>();
  note(Tweens::LocalMove(go->transform(), {4, 0, 0}, 1.0), "move");
  note(Tweens::Fade(sprite, 0.0f, 1.0), "fade");
  // In a sequence, a tween whose target went is passed over and the rest goes on.
  engine::Transform* keeper = object("Keeper");
  engine::Sequence* s = Tweens::MakeSequence();
  // This inner tween fills the first second of the sequence. Its time isn't cut out when the
  // object goes, it just passes without effect or callback before the keeper's half second.
  s->Append(note(Tweens::LocalMove(go->transform(), {1, 1, 1}, 1.0), "inner"));
  s->Append(Tweens::LocalMove(keeper, {2, 0, 0}, 0.5));
  note(s, "seq");
  // A value tween that belongs to the object goes with it too.
  float value = 0;
  // A value tween has only a getter and a setter, so nothing ties it to an object until
  // `SetTarget` does. Without that it would go on writing after the object is gone.
  note(Tweens::To([&] { return value; }, [&](float v) { value = v; }, 10.0f, 1.0)->SetTarget(go), "value");
  tw.frames(1);
  // The starts were reported in the frame before and are dropped. Any later entry under "move",
  // "fade", "inner" or "value" would mean that a callback fired for a destroyed target.
  journal.clear();
  engine::Destroy(go);
  tw.frames(1);  // the object goes at the end of this frame
  // Taken once the object is gone, so a change in the six frames after it could only come from a
  // tween that was still running.
  const float last = value;
  tw.frames(6);
  EXPECT_EQ(value, last);
  EXPECT_EQ(journal, (std::vector<std::string>{"seq step", "seq complete"}));
  EXPECT_EQ(x(keeper), 2.0f);
  EXPECT_EQ(Tweens::ActiveCount(), 0u);
  // A component destroyed on its own: its tween goes, the object's others stay.
  GameObject* hero = GameObject::create("Hero");
  auto* image = hero->AddComponent<engine::Image>();
  note(Tweens::Fade(image, 0.0f, 1.0), "image");
  Tweens::LocalMove(hero->transform(), {1, 0, 0}, 1.0);
  tw.frames(1);
  engine::Destroy(image);
  tw.frames(5);
  // The last entry is still the start from before the component was destroyed: no step or
  // completion followed. The move has no label, so it can't add entries of its own.
  EXPECT_EQ(journal.back(), "image start");
  EXPECT_EQ(hero->transform()->localPosition().x, 1.0f);
}

TEST_F(TweenTest, BadDurationsAndDelaysNeitherCrashNorHang) {
  // NaN and negative durations count as 0, and a NaN delay as none. An infinite duration starts
  // but stays at its start value, and an infinite delay never ends.
  const struct {
    double duration, delay;
    float after2s;  // x after two seconds
    bool done;
  } cases[] = {
      {kNaN, 0, 1, true},   // no time at all: there at once
      {-1, 0, 1, true},
      {0, kNaN, 1, true},
      {kInf, 0, 0, false},  // never gets past its start
      {1, kInf, 0, false},  // never starts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + " " + std::to_string(c.delay));
    journal.clear();
    engine::Transform* t = object();
    // Three passes of no length are the case that could hang: they must all be finished in one go,
    // and each still reports its step.
    Tween* tw8 = note(Tweens::LocalMove(t, {1, 0, 0}, c.duration)->SetDelay(c.delay)->SetLoops(3), "b");
    const engine::Ref<Tween> handle(tw8);
    // Eight quarter-second frames, the two seconds that the table speaks of.
    tw.frames(8);
    EXPECT_EQ(x(t), c.after2s);
    EXPECT_EQ(!handle, c.done);
    if (c.done) {
      EXPECT_EQ(journal, (std::vector<std::string>{"b start", "b step", "b step", "b step", "b complete"}));
    } else {
      // Complete still ends it, at its end value.
      handle->Complete();
      EXPECT_EQ(x(t), 1.0f);
      EXPECT_FALSE(handle);
    }
  }
}

}  // namespace
