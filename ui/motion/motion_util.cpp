/*
 * Starts and controls the engine's tweens on behalf of scripts. Each starter creates a tween, sets
 * its options if there is one, and hands it to withCompletion, which attaches the script's
 * function and returns the tween. bind lists the shorter argument forms separately, because a
 * function pointer does not carry C++ default arguments.
 */
#include "ui/motion/motion_util.h"

#include "engine/motion/tweens.h"
#include "engine/ui/ui.h"

namespace ui {

namespace {
// Passes a null tween straight through, and sets no completion when the function is empty, so the
// starters can chain it without checks of their own.
engine::Tween* withCompletion(engine::Tween* t, engine::CallablePtr onComplete) {
  if (t && onComplete) t->OnComplete(std::move(onComplete));
  return t;
}
}  // namespace

engine::Tween* MotionUtil::DOMove(engine::Transform* t, engine::CallablePtr onComplete, glm::vec3 to, double duration,
                                  bool snapping, bool ignorTimeScale) {
  engine::Tween* tween = engine::Tweens::LocalMove(t, to, duration);
  // The setters are called on the tween itself, so a missing one has to be ruled out first.
  if (tween) tween->SetSnapping(snapping)->SetUpdate(ignorTimeScale);
  return withCompletion(tween, std::move(onComplete));
}

engine::Tween* MotionUtil::DOMove(engine::RectTransform* t, engine::CallablePtr onComplete, glm::vec2 to,
                                  double duration) {
  return withCompletion(engine::Tweens::AnchorPos(t, to, duration), std::move(onComplete));
}

engine::Tween* MotionUtil::DOMovePath(engine::Transform* t, engine::CallablePtr onComplete, std::vector<glm::vec3> to,
                                      double duration) {
  // The points were taken by value, so moving them on does not touch the caller's list.
  return withCompletion(engine::Tweens::LocalPath(t, std::move(to), duration, engine::PathType::Linear, 10),
                        std::move(onComplete));
}

engine::Tween* MotionUtil::DORotate(engine::Transform* t, engine::CallablePtr onComplete, glm::vec3 to, double duration,
                                    int type) {
  // The number is cast without conversion, so callers must pass a value that RotateMode defines.
  return withCompletion(engine::Tweens::Rotate(t, to, duration, static_cast<engine::RotateMode>(type)),
                        std::move(onComplete));
}

engine::Tween* MotionUtil::DOScale(engine::Transform* t, engine::CallablePtr onComplete, glm::vec3 to, double duration) {
  engine::Tween* tween = engine::Tweens::Scale(t, to, duration);
  // Fixed here, where DOMove leaves the choice of clock to its caller.
  if (tween) tween->SetUpdate(true);
  return withCompletion(tween, std::move(onComplete));
}

// Takes no object, so a script that wants to stop just this tween keeps the returned one and gives
// it to KillTween.
engine::Tween* MotionUtil::DOToFloat(engine::CallablePtr gf, engine::CallablePtr sf, float to, double duration,
                                     engine::CallablePtr onComplete) {
  return withCompletion(engine::Tweens::To(std::move(gf), std::move(sf), to, duration), std::move(onComplete));
}

int MotionUtil::DOKill(engine::Object* t, bool complete) { return engine::Tweens::Kill(t, complete); }
int MotionUtil::DOKillAll(bool complete) { return engine::Tweens::KillAll(complete); }

// Accepts null, so a script can pass on whatever a starter returned.
void MotionUtil::KillTween(engine::Tween* tween) {
  if (tween) tween->Kill(false);
}

int MotionUtil::DOPause(engine::Object* t) { return engine::Tweens::Pause(t); }
int MotionUtil::DORestart(engine::Object* t) { return engine::Tweens::Restart(t, true); }
int MotionUtil::DOPlay(engine::Object* t) { return engine::Tweens::Play(t); }

void MotionUtil::bind(engine::TypeRegistry::Builder<MotionUtil>& c) {
  using engine::CallablePtr;
  using engine::Transform;
  using engine::Tween;
  c.script();
  // The plus sign turns the lambda into a plain function pointer. This form leaves snapping and
  // ignorTimeScale false.
  c.staticMethod("DOMove", +[](Transform* t, CallablePtr f, glm::vec3 to, double d) { return DOMove(t, std::move(f), to, d); });
  c.staticMethod("DOMove", +[](Transform* t, CallablePtr f, glm::vec3 to, double d, bool snapping) {
    return DOMove(t, std::move(f), to, d, snapping);
  });
  // DOMove is overloaded, so the casts here and below say which one is meant: a Transform with a
  // three-part position, or a RectTransform with a two-part one.
  c.staticMethod("DOMove", static_cast<Tween* (*)(Transform*, CallablePtr, glm::vec3, double, bool, bool)>(&DOMove));
  c.staticMethod("DOMove", static_cast<Tween* (*)(engine::RectTransform*, CallablePtr, glm::vec2, double)>(&DOMove));
  c.staticMethod("DOMovePath", &DOMovePath);
  c.staticMethod("DORotate", &DORotate);
  c.staticMethod("DORotate", +[](Transform* t, CallablePtr f, glm::vec3 to, double d) { return DORotate(t, std::move(f), to, d); });
  c.staticMethod("DOScale", &DOScale);
  c.staticMethod("DOToFloat", &DOToFloat);
  c.staticMethod("DOKill", &DOKill);
  c.staticMethod("DOKill", +[](engine::Object* t) { return DOKill(t); });
  c.staticMethod("DOKillAll", &DOKillAll);
  // DOKillAll has no default argument in C++, so the short form states false itself.
  c.staticMethod("DOKillAll", +[] { return DOKillAll(false); });
  c.staticMethod("KillTween", &KillTween);
  c.staticMethod("DOPause", &DOPause);
  c.staticMethod("DORestart", &DORestart);
  c.staticMethod("DOPlay", &DOPlay);
}

}  // namespace ui
