// The UI's motion: the tween helpers and the engine's tweens from scripts, the button press animation
// and the panel show and hide animations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/animation/animation_event.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/host_function.h"
#include "engine/motion/tweens.h"
#include "engine/ui/video.h"
#include "tests/ui/ui_fixture.h"
#include "ui/motion/button_anim.h"
#include "ui/motion/motion_types.h"
#include "ui/motion/ui_animation_manage.h"

namespace {

using engine::GameObject;

// Tweens, button presses and panel animations are started from scripts or C++, the world is
// stepped a known number of frames, and positions, scales and callbacks are checked at that
// moment. The expected numbers rest on 60 frames to the second, so 15 frames are a quarter second.
// `MotionTest` prepares the types and clears up tweens for all tests here; the button and panel
// fixtures build their objects on top of it.
struct MotionTypes {
  MotionTypes() { ui::registerMotionTypes(); }
};

// Bases are constructed in the order listed, so `MotionTypes` comes first to have the motion types
// registered before `UiTest` sets itself up.
struct MotionTest : MotionTypes, ui_test::UiTest {
  MotionTest() { tw.frames(1); }
  // Tweens are held globally, not by the fixture. Killing them here, before the base class is torn
  // down, keeps one test's tweens from running on into the next.
  ~MotionTest() override { engine::Tweens::KillAll(); }
  double num(const std::string& expr) { return eval(expr).asNumber(); }
};

TEST_F(MotionTest, ScriptsMoveScaleRotateAndTweenTheirNumbersWithCompletions) {
  run(R"(
    box = GameObject.New("Box")
    done = {}
    MotionUtil.DOMove(box.transform, function() done.move = Time.frameCount end, Vector3(6, 0, 0), 1)
    MotionUtil.DOScale(box.transform, function() done.scale = true end, Vector3(2, 2, 2), 1)
    value = 0
    MotionUtil.DOToFloat(function() return value end, function(v) value = v end, 10, 0.5,
                         function() done.float = true end)
    snap = GameObject.New("Snap")
    MotionUtil.DOMove(snap.transform, nil, Vector3(1, 0, 0), 1, true)
  )");
  tw.frames(15);  // a quarter second
  // A quarter of the one-second move to 6 is 1.5, and half of the half-second tween to 10 is 5.
  // The snapped move stands at 0.25, which rounds to 0.
  EXPECT_NEAR(num("box.transform.localPosition.x"), 1.5, 1e-4);
  EXPECT_NEAR(num("value"), 5.0, 1e-4);
  EXPECT_EQ(num("snap.transform.localPosition.x"), 0.0) << "snapping rounds to whole units";
  // Game time stops: the move waits, the scale (unscaled time) goes on.
  tw->time().timeScale = 0;
  // The scale has now run 15 + 45 = 60 frames, its full second, while the move and the number have
  // still had only 15 frames of game time.
  tw.frames(45);
  EXPECT_NEAR(num("box.transform.localPosition.x"), 1.5, 1e-4);
  EXPECT_TRUE(eval("done.scale").asBool());
  EXPECT_NEAR(num("box.transform.localScale.y"), 2.0, 1e-6);
  EXPECT_TRUE(eval("done.move == nil and done.float == nil").asBool());
  tw->time().timeScale = 1;
  // Another 45 frames bring the move's game time to one second, so it ends exactly on its target.
  tw.frames(45);
  EXPECT_EQ(num("box.transform.localPosition.x"), 6.0);
  EXPECT_EQ(num("snap.transform.localPosition.x"), 1.0);
  EXPECT_GT(num("done.move"), 0);
  EXPECT_TRUE(eval("done.float").asBool());

  // A UI rectangle moves in its parent; paths and rotations; the handle goes when the tween ends.
  run(R"(
    local panel = GameObject.New("Panel")
    rt = panel:AddComponent(RectTransform)
    MotionUtil.DOMove(rt, nil, Vector2(100, -50), 0.5)
    walker = GameObject.New("Walker")
    path = MotionUtil.DOMovePath(walker.transform, function() done.path = true end, {Vector3(2, 0, 0), Vector3(2, 2, 0)}, 2)
    wheel = GameObject.New("Wheel")
    MotionUtil.DORotate(wheel.transform, nil, Vector3(0, 0, 90), 0.5)
  )");
  tw.frames(30);
  EXPECT_NEAR(num("rt.anchoredPosition.x"), 100, 1e-3);
  EXPECT_NEAR(num("rt.anchoredPosition.y"), -50, 1e-3);
  // The path is two legs of 2 units covered in 2 seconds. After half a second the walker has gone
  // 1 unit, halfway along the first leg.
  EXPECT_NEAR(num("walker.transform.localPosition.x"), 1.0, 1e-3);
  EXPECT_NEAR(num("wheel.transform.eulerAngles.z"), 90, 1e-2);
  EXPECT_FALSE(eval("LuaHost.IsNull(path)").asBool());
  // 30 + 90 frames make up the path's 2 seconds. Its handle was still valid before this and must
  // read as null once the tween has ended.
  tw.frames(90);
  EXPECT_NEAR(num("walker.transform.localPosition.y"), 2.0, 1e-4);
  EXPECT_TRUE(eval("done.path").asBool());
  EXPECT_TRUE(eval("LuaHost.IsNull(path)").asBool());
}

TEST_F(MotionTest, ScriptsKillPauseRestartAndHoldTweenHandles) {
  run(R"(
    a = GameObject.New("A")
    ended = 0
    ta = MotionUtil.DOMove(a.transform, function() ended = ended + 1 end, Vector3(4, 0, 0), 1)
    b = GameObject.New("B")
    tb = MotionUtil.DOMove(b.transform, function() ended = ended + 10 end, Vector3(4, 0, 0), 1)
  )");
  tw.frames(15);
  run("MotionUtil.DOPause(a.transform)");
  tw.frames(15);
  // Without the pause the position would be 2 by now; it stays at the 1.0 reached in the first 15
  // frames, and playing on takes it to 2.0 after 15 more.
  EXPECT_NEAR(num("a.transform.localPosition.x"), 1.0, 1e-4);
  run("MotionUtil.DOPlay(a.transform)");
  tw.frames(15);
  EXPECT_NEAR(num("a.transform.localPosition.x"), 2.0, 1e-4);
  // `b` was never paused, so after 45 frames it stood at 3. The restart puts it back at once,
  // without waiting for a frame.
  run("MotionUtil.DORestart(b.transform)");
  EXPECT_EQ(num("b.transform.localPosition.x"), 0.0) << "back at its start";
  // Killing with `true` completes the tween first: the target jumps to 4 and the callback adds 1
  // to `ended`. The result is the number of tweens affected.
  EXPECT_EQ(num("MotionUtil.DOKill(a.transform, true)"), 1);
  EXPECT_EQ(num("a.transform.localPosition.x"), 4.0);
  EXPECT_EQ(num("ended"), 1);
  run("MotionUtil.KillTween(tb)");
  tw.frames(90);
  EXPECT_EQ(num("ended"), 1) << "a killed tween does not complete";
  EXPECT_TRUE(eval("LuaHost.IsNull(ta) and LuaHost.IsNull(tb)").asBool());
  // DOKillAll(true) completes what is left.
  run(R"(
    c = GameObject.New("C")
    MotionUtil.DOMove(c.transform, function() ended = ended + 100 end, Vector3(1, 1, 1), 5)
    MotionUtil.DOKillAll(true)
  )");
  // The callbacks add 1, 10 and 100, so the sum tells which of them ran: 101 means `a` and `c`
  // completed and the killed `b` did not.
  EXPECT_EQ(num("ended"), 101);
  EXPECT_EQ(num("c.transform.localPosition.z"), 1.0);
}

TEST_F(MotionTest, TheEngineTweensAndSequencesAreReachableFromScripts) {
  run(R"(
    hero = GameObject.New("Hero")
    log = {}
    local t = Tweens.LocalMove(hero.transform, Vector3(2, 0, 0), 0.5)
      :SetEase(Ease.InQuad):SetLoops(2, LoopType.Yoyo):OnStepComplete(function() log[#log + 1] = "step" end)
    seq = Tweens.Sequence()
    seq:Append(t)
    seq:AppendInterval(0.25)
    seq:AppendCallback(function() log[#log + 1] = "callback" end)
    seq:OnComplete(function() log[#log + 1] = "done" end)
  )");
  tw.frames(15);  // a quarter into the first pass: InQuad gives a quarter of a quarter
  // A quarter second is half of the 0.5 second pass. InQuad squares that to 0.25, and a quarter of
  // the 2 units is 0.5.
  EXPECT_NEAR(num("hero.transform.localPosition.x"), 0.5, 1e-3);
  // Two passes of 0.5 seconds and the 0.25 second interval. The 15 + 60 frames run here are
  // exactly these 1.25 seconds.
  EXPECT_NEAR(num("seq:Duration()"), 1.25, 1e-9);
  tw.frames(60);
  EXPECT_NEAR(num("hero.transform.localPosition.x"), 0.0, 1e-4) << "back from the yoyo";
  // The step callback runs at the end of each pass, there and back, hence twice before the
  // sequence goes on to its own callback.
  EXPECT_EQ(eval("table.concat(log, ',')").asString(), "step,step,callback,done");
  EXPECT_TRUE(eval("LuaHost.IsNull(seq)").asBool());
  // Bad arguments are script errors, not crashes; a missing target gives nothing.
  EXPECT_NE(errorOf("Tweens.LocalMove('nope', Vector3(1, 0, 0), 1)").find("LocalMove"), std::string::npos);
  EXPECT_TRUE(eval("Tweens.Fade(nil, 0, 1) == nil").asBool());
}

// ---- buttonAnim ----

struct ButtonTest : MotionTest {
  GameObject* button = nullptr;
  engine::Transform* face = nullptr;  // the first child, with an image: what shrinks
  engine::Animator* animator = nullptr;
  ui::buttonAnim* anim = nullptr;
  // Holds the argument list of each call to the end handler. It is shared with the handler, so it
  // can still be read after the button has been destroyed.
  std::shared_ptr<std::vector<engine::ValueList>> ends = std::make_shared<std::vector<engine::ValueList>>();

  ButtonTest() {
    button = panel("Button", {300, 300}, 200);
    button->AddComponent<engine::Button>();
    GameObject* child = panel("Face", {300, 300}, 200, button);
    face = child->transform();
    animator = child->AddComponent<engine::Animator>();
    anim = button->AddComponent<ui::buttonAnim>();
    anim->SetOnplayend(std::make_shared<frame_test::TestCallable>(1, ends));
    tw.frames(1);  // started: the click listener is on
  }
  float scale() const { return face->localScale().x; }
};

TEST_F(ButtonTest, AClickCallsTheEndOnceWhenItComesBeforeOrAfterTheShrink) {
  struct Case {
    const char* name;
    int framesBeforeClick;  // after the finger went down
    bool lift;              // the finger is lifted with the click (it leaves the button)
  };
  // The end handler needs both the click and the shrink to be over, and either may come first.
  // Each order is tried with the finger kept down and with it lifted.
  const Case cases[] = {{"click at once, finger kept", 0, false},
                        {"click after the shrink, finger kept", 6, false},
                        {"a tap", 0, true},
                        {"a long press, then lifted", 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ends->clear();
    engine::TouchInput::down(0, {300, 300});
    tw.frames(1);
    EXPECT_TRUE(anim->isdown);
    EXPECT_FALSE(animator->enabled()) << "the animator rests while pressed";
    tw.frames(c.framesBeforeClick);
    // Only after 6 more frames can the shrink be relied on to be complete; the cases that click at
    // once skip this check.
    if (c.framesBeforeClick >= 6) {
      EXPECT_NEAR(scale(), ui::buttonAnim::kPressedScale, 1e-5f);
    }
    // `Press` raises the click directly, whatever the finger does, so a click can be tested while
    // the finger is still down.
    button->GetComponent<engine::Button>()->Press();
    if (c.lift) engine::TouchInput::up(0, {300, 300});
    tw.frames(8);
    ASSERT_EQ(ends->size(), 1u);
    EXPECT_EQ((*ends)[0][0], engine::Value(button->id())) << "called with the button's object";
    EXPECT_EQ(scale(), 1.0f);
    EXPECT_TRUE(animator->enabled());
    // These flags must all be back to false, or the next case would start in the middle of a
    // press.
    EXPECT_FALSE(anim->isclick || anim->isstart || anim->isfinish);
    if (!c.lift) {
      engine::TouchInput::up(0, {300, 300});
      tw.frames(4);
    }
    EXPECT_EQ(ends->size(), 1u) << "lifting afterwards calls nothing more";
  }
}

TEST_F(ButtonTest, PressingLeavingAndReleasingOutsideOnlyScalesBack) {
  engine::TouchInput::down(0, {300, 300});
  tw.frames(6);
  EXPECT_NEAR(scale(), ui::buttonAnim::kPressedScale, 1e-5f);
  // The button covers 200..400 both ways, so this point is well outside it. Leaving alone scales
  // the face back, before the finger is lifted.
  engine::TouchInput::move(0, {900, 1500});
  tw.frames(1);
  EXPECT_FALSE(anim->isin);
  tw.frames(3);
  EXPECT_EQ(scale(), 1.0f);
  engine::TouchInput::up(0, {900, 1500});
  tw.frames(10);
  // No click was raised in this press, so the end handler must not be called even though the
  // shrink had finished.
  EXPECT_TRUE(ends->empty());
  EXPECT_EQ(scale(), 1.0f);
  // Destroyed with its tween running: nothing is called afterwards.
  engine::TouchInput::down(0, {300, 300});
  tw.frames(1);
  // The click comes while the shrink is still running, so the end call is pending when the button
  // is destroyed. The 10 frames that follow would be long enough for it to arrive.
  button->GetComponent<engine::Button>()->Press();
  engine::Destroy(button);
  tw.frames(10);
  EXPECT_TRUE(ends->empty());
}

// ---- UIAnimationManage ----

struct PanelAnimTest : MotionTest {
  GameObject* manager = nullptr;
  GameObject* showGo = nullptr;
  GameObject* hideGo = nullptr;
  engine::Transform* showContainer = nullptr;
  engine::Transform* hideContainer = nullptr;
  GameObject* screen = nullptr;  // where panels live
  int calls = 0;

  // An animation object whose clip ends with the relay's playEnd event.
  GameObject* animationObject(const char* name) {
    GameObject* go = GameObject::create(name, canvas);
    // The clip lasts half a second and plays once, with its event placed at the very end. The
    // `AnimationEvent` component added below receives "playEnd" and passes it on through
    // `onPlayEnd`.
    auto clip = engine::AnimationClip::create(name, 0.5f, 30, engine::WrapMode::Once);
    clip->AddEvent({0.5f, "playEnd", 0, 0, ""});
    auto* a = go->AddComponent<engine::Animation>();
    a->AddClip(clip);
    a->clip = name;
    go->AddComponent<engine::AnimationEvent>();
    // The object stays inactive until a panel is shown or hidden. The tests read its active state
    // as the sign that the animation is playing.
    go->SetActive(false);
    return go;
  }

  PanelAnimTest() {
    showGo = animationObject("ShowAnim");
    hideGo = animationObject("HideAnim");
    showContainer = GameObject::create("ShowContainer", canvas)->transform();
    hideContainer = GameObject::create("HideContainer", canvas)->transform();
    screen = GameObject::create("Screen", canvas);
    manager = GameObject::create("UIAnimation");
    auto* m = manager->AddComponent<ui::UIAnimationManage>();
    m->ShowGo = showGo;
    m->HideGo = hideGo;
    m->ShowContainer = showContainer;
    m->HideContainer = hideContainer;
    tw.frames(1);
  }
  engine::CallablePtr counter() {
    return engine::hostFunction([this](std::span<const engine::Value>) { ++calls; });
  }
};

TEST_F(PanelAnimTest, AShownPanelWaitsInTheShowContainerAndReturnsAtTheAnimationsEnd) {
  GameObject* first = GameObject::create("First", screen);
  GameObject* panel = GameObject::create("Shop", screen);
  GameObject::create("After", screen);
  panel->transform()->setLocalScale({0.5f, 0.5f, 0.5f});
  run("UIAnimationManage.ShowUIAnimation(GameObject.Find('Canvas/Screen/Shop'), function() shown = true end)");
  EXPECT_TRUE(eval("UIAnimationManage.IsPlayingShow()").asBool());
  // The panel moves into the container within the call itself, before a frame has run, and the
  // container starts fully transparent.
  EXPECT_EQ(panel->transform()->parent(), showContainer);
  EXPECT_EQ(showContainer->gameObject()->GetComponent<engine::CanvasGroup>()->alpha, 0.0f);
  EXPECT_TRUE(showGo->activeSelf());
  // Another panel shown meanwhile replaces the one still in the container.
  ui::UIAnimationManage::ShowUIAnimation(first, counter());
  tw.frames(1);
  EXPECT_EQ(showContainer->childCount(), 1u);
  EXPECT_EQ(showContainer->GetChild(0)->gameObject(), first);
  // 40 frames are about 0.67 seconds, enough for the half-second clip to reach its end event.
  tw.frames(40);  // the clip's end event
  EXPECT_FALSE(showGo->activeSelf());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(eval("shown == nil").asBool()) << "the replaced panel's show never ended";
  EXPECT_EQ(first->transform()->parent(), screen->transform());
  // `First` began as the first child of the screen, so its old place among its siblings is not
  // restored: it returns behind `After`.
  EXPECT_EQ(first->transform()->GetSiblingIndex(), static_cast<int>(screen->transform()->childCount()) - 1)
      << "back as the last child";
  EXPECT_EQ(first->transform()->localScale(), glm::vec3(1));
  EXPECT_FALSE(ui::UIAnimationManage::IsPlayingShow());
  // A panel that was in a container goes at the end.
  GameObject* stray = GameObject::create("Stray", hideContainer->gameObject());
  // The reference turns false once the object is destroyed, where a plain pointer could no longer
  // be examined.
  const engine::Ref<GameObject> strayRef(stray);
  // Its parent is a container rather than a screen, so there is nowhere to return it to. The
  // missing end handler is accepted as well.
  ui::UIAnimationManage::ShowUIAnimation(stray, nullptr);
  tw.frames(40);
  EXPECT_FALSE(strayRef);
}

TEST_F(PanelAnimTest, AHiddenPanelIsDestroyedAtTheAnimationsEndAndTheRelayIsCleared) {
  GameObject* panel = GameObject::create("Bag", screen);
  panel->transform()->setLocalScale({3, 3, 3});
  const engine::Ref<GameObject> ref(panel);
  ui::UIAnimationManage::HideUIAnimation(panel, counter());
  EXPECT_EQ(panel->transform()->parent(), hideContainer);
  // Hiding resets the scale from 3 to 1 at once, not when the animation ends.
  EXPECT_EQ(panel->transform()->localScale(), glm::vec3(1));
  EXPECT_TRUE(hideGo->activeSelf());
  tw.frames(40);
  EXPECT_FALSE(ref);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(hideGo->activeSelf());
  // The relay must let go of the handler after use, or the next animation's end would still reach
  // this panel's callback.
  EXPECT_EQ(hideGo->GetComponent<engine::AnimationEvent>()->onPlayEnd, nullptr);
  // Without an instance in the scene, nothing happens.
  engine::Destroy(manager);
  // The destroyed manager needs a frame to be gone. Only then does the call below find no
  // instance, and the panel keeps its parent.
  tw.frames(1);
  GameObject* other = GameObject::create("Other", screen);
  ui::UIAnimationManage::HideUIAnimation(other, counter());
  EXPECT_EQ(other->transform()->parent(), screen->transform());
}

}  // namespace
