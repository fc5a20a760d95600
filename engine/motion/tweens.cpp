/*
 * Makes tweens of the various kinds, finds live ones again by target and registers the motion
 * types for scripts. A factory works out the channel, motion and any precomputed offsets, then
 * goes through Tweens::make, which builds the object, sets its duration and target and hands
 * ownership to the current world's runner. Callers get a bare pointer, or null when there is no
 * world or a needed target or setter is missing. End values, waypoints and offsets are filled in
 * after make returns. The bulk controls share one walk over the runner's list and never create a
 * runner just to look.
 */
#include "engine/motion/tweens.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>

#include "engine/core/core_types.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"

namespace engine {

namespace {

using Channel = Tween::Channel;
using Motion = Tween::Motion;

// Shakes are random; one generator for all, so a run repeats.
std::mt19937& shakeRandom() {
  // Shakes of position, rotation and scale draw from this in call order, so adding one shake
  // changes the offsets of those made after it.
  static std::mt19937 r(20240601u);
  return r;
}

float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(shakeRandom()); }

// Number of offsets in a shake: duration times vibrato, rounded and held within 2 to 1000. Half a
// second at vibrato 10 gives 5; 0.1 seconds gives 1, raised to 2; 200 seconds gives 2000, cut to
// 1000. A vibrato below 1 counts as 1.
int vibrationSteps(double duration, int vibrato) {
  // A zero, negative, infinite or NaN duration is counted as one second, so the rounding and the
  // cast to int below get a finite number.
  const double d = std::isfinite(duration) && duration > 0 ? duration : 1.0;
  return static_cast<int>(std::clamp(std::round(d * std::max(1, vibrato)), 2.0, 1000.0));
}

// Builds the whole shake up front, so the tween only has to visit the offsets. Their number is
// fixed from the duration given here; changing the tween's settings later does not add or remove
// any.
std::vector<glm::vec3> shakeOffsets(double duration, glm::vec3 strength, int vibrato, float randomness, bool fadeOut) {
  const int n = vibrationSteps(duration, vibrato);
  // Randomness is an angle-like 0 to 180 mapped to a share of 0 to 1: 90 becomes 0.5, half
  // alternation and half noise.
  const float r = std::clamp(randomness, 0.0f, 180.0f) / 180.0f;
  std::vector<glm::vec3> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Alternating sides with `randomness` mixed in; calmer toward the end when fading out.
    const float side = (i % 2 == 0) ? 1.0f : -1.0f;
    // Drawn even when r is 0, so the randomness setting does not change how many numbers a shake
    // takes from the shared generator.
    const glm::vec3 noise(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
    // Falls by 1/n a step but does not reach 0 here: with n = 5 the factors are 1, 0.8, 0.6, 0.4
    // and 0.2. The return to rest is left to the vibration itself.
    const float fade = fadeOut ? 1.0f - static_cast<float>(i) / static_cast<float>(n) : 1.0f;
    // The two shares add up to 1, so no axis goes beyond its strength. With r = 0.5 an even step
    // lies between 0 and the full strength, an odd one between 0 and its negative; with r = 0 all
    // axes swing together from side to side.
    out.push_back(strength * (side * (1.0f - r) + noise * r) * fade);
  }
  return out;
}

// Offsets for a punch: out by the full punch first, then alternately back past the start and out
// again, shrinking each time. Unlike a shake, vibrato is the total number of offsets here,
// whatever the duration, and nothing is random.
std::vector<glm::vec3> punchOffsets(glm::vec3 punch, int vibrato, float elasticity) {
  const int n = std::clamp(vibrato, 1, 1000);
  const float e = std::clamp(elasticity, 0.0f, 1.0f);
  std::vector<glm::vec3> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float decay = 1.0f - static_cast<float>(i) / static_cast<float>(n);
    // Elasticity scales only the backward swings. A punch of 1 with vibrato 4 and elasticity 0.5
    // gives 1, -0.375, 0.5, -0.125; with elasticity 0 the odd steps rest at the start value and
    // never cross it.
    out.push_back(punch * decay * (i % 2 == 0 ? 1.0f : -e));
  }
  return out;
}

// Common path for tweens that move an object to an end value. A null target is refused here, which
// is why the function-driven tweens call Tweens::create themselves.
Tween* to(Object* target, Channel channel, glm::vec4 end, double duration) {
  if (!target) return nullptr;
  Tween* t = Tweens::create(target, channel, Motion::To, duration);
  if (t) t->to_ = end;
  return t;
}

Tween* rotate(Transform* t, Channel channel, glm::vec3 to, double duration, RotateMode mode) {
  // The parameter `to` hides the function of that name, hence the qualified call. The Euler angles
  // are stored as given, so angles beyond 360 survive for the modes that use them.
  Tween* tw = ::engine::to(t, channel, glm::vec4(to, 0), duration);
  if (tw)
    tw->rotateMode_ = static_cast<int>(mode) <= static_cast<int>(RotateMode::LocalAxisAdd) ? mode : RotateMode::Fast;
  return tw;
}

// Keeps only the waypoints; the curve cannot be sampled yet, because it begins at the position the
// transform has when the tween starts.
Tween* path(Transform* t, Channel channel, std::vector<glm::vec3> points, double duration, PathType type, int resolution) {
  if (!t) return nullptr;
  Tween* tw = Tweens::create(t, channel, Motion::Path, duration);
  if (!tw) return nullptr;
  tw->path_ = std::make_unique<Tween::Path>();
  // An enum value outside the known ones, as a script number could give, falls back to straight
  // segments.
  tw->path_->type = type == PathType::CatmullRom ? type : PathType::Linear;
  // At least one sample per segment, and at most 100 so a long path keeps a bounded sample list.
  tw->path_->resolution = std::clamp(resolution, 1, 100);
  tw->path_->waypoints = std::move(points);
  return tw;
}

// Shared by shakes and punches: takes over the finished offsets, which are relative to the start
// value, so no end value is set.
Tween* vibrate(Transform* t, Channel channel, double duration, std::vector<glm::vec3> offsets) {
  if (!t) return nullptr;
  Tween* tw = Tweens::create(t, channel, Motion::Vibrate, duration);
  if (!tw) return nullptr;
  tw->vibration_ = std::make_unique<Tween::Vibration>();
  tw->vibration_->offsets = std::move(offsets);
  return tw;
}

// What a fade or colour tween of `target` writes, and the component it writes to.
Channel colorChannel(Object*& target, bool alpha) {
  // A game object is swapped for one of its components, since the channels write to components. A
  // fade prefers the CanvasGroup, then a Graphic, then a SpriteRenderer; a colour tween skips the
  // group.
  if (auto* go = dynamic_cast<GameObject*>(target)) {
    // Cleared first, because the lookups below run only while nothing has been found, and a game
    // object without a fitting component must end up as null.
    target = nullptr;
    if (alpha)
      if (auto* g = go->GetComponent<CanvasGroup>()) target = g;
    if (!target)
      if (auto* g = go->GetComponent<Graphic>()) target = g;
    if (!target)
      if (auto* s = go->GetComponent<SpriteRenderer>()) target = s;
  }
  if (dynamic_cast<SpriteRenderer*>(target)) return alpha ? Channel::SpriteAlpha : Channel::SpriteColor;
  if (dynamic_cast<Graphic*>(target)) return alpha ? Channel::GraphicAlpha : Channel::GraphicColor;
  // A canvas group has only an alpha channel here, so a colour tween given one falls through to
  // the null result.
  if (alpha && dynamic_cast<CanvasGroup*>(target)) return Channel::GroupAlpha;
  // Null is the sign of failure: callers must test the target after the call, not the channel.
  target = nullptr;
  return Channel::None;
}

}  // namespace

// The one place where tweens are constructed. It is a member of Tweens because that struct is a
// friend of Tween and may name the protected Token; the helpers above reach it through create.
template <class T>
T* Tweens::make(Object* target, Channel channel, Motion motion, double duration) {
  // Creates the runner with the world's first tween; without a world there is nobody to own the
  // tween, so nothing is made.
  TweenRunner* runner = TweenRunner::of(true);
  if (!runner) return nullptr;
  std::unique_ptr<T> t;
  // Sequence fixes its own channel and motion in its constructor, so those two arguments are not
  // used for it.
  if constexpr (std::is_same_v<T, Sequence>) t = std::make_unique<Sequence>(Tween::Token{});
  else t = std::make_unique<T>(Tween::Token{}, channel, motion);
  t->setType(registry().find<T>());
  t->setDuration(duration);
  t->attach(target);
  // Taken before the move, which leaves `t` empty. From adopt on the runner owns the tween, and
  // callers must not delete the pointer.
  T* raw = t.get();
  runner->adopt(std::move(t));
  return raw;
}

Tween* Tweens::create(Object* target, Channel channel, Motion motion, double duration) {
  return make<Tween>(target, channel, motion, duration);
}

Tween* Tweens::Move(Transform* t, glm::vec3 end, double duration) {
  return to(t, Channel::Position, glm::vec4(end, 0), duration);
}
Tween* Tweens::LocalMove(Transform* t, glm::vec3 end, double duration) {
  return to(t, Channel::LocalPosition, glm::vec4(end, 0), duration);
}
Tween* Tweens::AnchorPos(RectTransform* t, glm::vec2 end, double duration) {
  return to(t, Channel::AnchorPosition, glm::vec4(end, 0, 0), duration);
}
Tween* Tweens::Rotate(Transform* t, glm::vec3 end, double duration, RotateMode mode) {
  return rotate(t, Channel::Rotation, end, duration, mode);
}
Tween* Tweens::LocalRotate(Transform* t, glm::vec3 end, double duration, RotateMode mode) {
  return rotate(t, Channel::LocalRotation, end, duration, mode);
}
Tween* Tweens::Scale(Transform* t, glm::vec3 end, double duration) {
  return to(t, Channel::LocalScale, glm::vec4(end, 0), duration);
}

// colorChannel may replace `target` with a component, so it has to run in its own statement before
// the target is tested and used.
Tween* Tweens::Fade(Object* target, float end, double duration) {
  const Channel c = colorChannel(target, true);
  return target ? to(target, c, glm::vec4(end, 0, 0, 0), duration) : nullptr;
}

// Works like Fade but writes all four colour components, so the alpha is tweened along with the
// colour.
Tween* Tweens::Color(Object* target, engine::Color end, double duration) {
  const Channel c = colorChannel(target, false);
  return target ? to(target, c, glm::vec4(end.r, end.g, end.b, end.a), duration) : nullptr;
}

// Only the setter is required; an empty getter is accepted. The tween has no target, so
// Kill(target) and the other calls by target reach it only after SetTarget has named one.
Tween* Tweens::To(std::function<float()> get, std::function<void(float)> set, float end, double duration) {
  if (!set) return nullptr;
  Tween* t = create(nullptr, Channel::HostValue, Motion::To, duration);
  if (!t) return nullptr;
  t->hostGet_ = std::move(get);
  t->hostSet_ = std::move(set);
  t->to_.x = end;
  return t;
}

// The script counterpart: same rules as above, but the functions go to the script slots and
// another channel selects them.
Tween* Tweens::To(CallablePtr get, CallablePtr set, float end, double duration) {
  if (!set) return nullptr;
  Tween* t = create(nullptr, Channel::ScriptValue, Motion::To, duration);
  if (!t) return nullptr;
  t->scriptGet_ = std::move(get);
  t->scriptSet_ = std::move(set);
  t->to_.x = end;
  return t;
}

Tween* Tweens::Path(Transform* t, std::vector<glm::vec3> points, double duration, PathType type, int resolution) {
  return path(t, Channel::Position, std::move(points), duration, type, resolution);
}
Tween* Tweens::LocalPath(Transform* t, std::vector<glm::vec3> points, double duration, PathType type, int resolution) {
  return path(t, Channel::LocalPosition, std::move(points), duration, type, resolution);
}

// The offsets are computed before vibrate checks the transform, so a call with a null transform
// still takes numbers from the shared generator. Shakes and punches write the local channels.
Tween* Tweens::ShakePosition(Transform* t, double duration, glm::vec3 strength, int vibrato, float randomness, bool fadeOut) {
  return vibrate(t, Channel::LocalPosition, duration, shakeOffsets(duration, strength, vibrato, randomness, fadeOut));
}
Tween* Tweens::ShakeRotation(Transform* t, double duration, glm::vec3 strength, int vibrato, float randomness, bool fadeOut) {
  return vibrate(t, Channel::LocalRotation, duration, shakeOffsets(duration, strength, vibrato, randomness, fadeOut));
}
Tween* Tweens::ShakeScale(Transform* t, double duration, glm::vec3 strength, int vibrato, float randomness, bool fadeOut) {
  return vibrate(t, Channel::LocalScale, duration, shakeOffsets(duration, strength, vibrato, randomness, fadeOut));
}
Tween* Tweens::PunchPosition(Transform* t, glm::vec3 punch, double duration, int vibrato, float elasticity) {
  return vibrate(t, Channel::LocalPosition, duration, punchOffsets(punch, vibrato, elasticity));
}
Tween* Tweens::PunchRotation(Transform* t, glm::vec3 punch, double duration, int vibrato, float elasticity) {
  return vibrate(t, Channel::LocalRotation, duration, punchOffsets(punch, vibrato, elasticity));
}
Tween* Tweens::PunchScale(Transform* t, glm::vec3 punch, double duration, int vibrato, float elasticity) {
  return vibrate(t, Channel::LocalScale, duration, punchOffsets(punch, vibrato, elasticity));
}

// Begins with no target and a duration of 0; its length comes from what is put into it.
Sequence* Tweens::MakeSequence() { return make<Sequence>(nullptr, Channel::None, Motion::Sequence, 0); }

namespace {
// Calls `f` on every live tween of the list that `target` owns; the count reached.
template <class F>
int eachOf(Object* target, F&& f) {
  TweenRunner* r = TweenRunner::of(false);
  if (!r || !target) return 0;
  // Copied up front, so the walk does not touch `target` again even if a callback run by `f`
  // destroys it.
  const ObjectId id = target->id();
  int n = 0;
  // forEach holds deletions back until the walk is over and fixes the list length at its start, so
  // `f` may kill tweens, and tweens appended by callbacks are not visited.
  r->forEach([&](Tween& t) {
    if (!t.belongsTo(id)) return;
    ++n;
    f(t);
  });
  return n;
}
}  // namespace

// With `complete`, completion callbacks run during the walk. Returns how many tweens matched; a
// null target gives 0.
int Tweens::Kill(Object* target, bool complete) {
  return eachOf(target, [&](Tween& t) { t.Kill(complete); });
}

// Does not go through eachOf, because it must also reach tweens that have no target.
int Tweens::KillAll(bool complete) {
  TweenRunner* r = TweenRunner::of(false);
  if (!r) return 0;
  int n = 0;
  r->forEach([&](Tween& t) {
    ++n;
    t.Kill(complete);
  });
  return n;
}

int Tweens::Pause(Object* target) {
  return eachOf(target, [](Tween& t) { t.Pause(); });
}
int Tweens::Play(Object* target) {
  return eachOf(target, [](Tween& t) { t.Play(); });
}
int Tweens::Restart(Object* target, bool includeDelay) {
  return eachOf(target, [&](Tween& t) { t.Restart(includeDelay); });
}
int Tweens::Complete(Object* target) {
  return eachOf(target, [](Tween& t) { t.Complete(); });
}

// The pointers are not owning and go stale once a tween is deleted; use them at once or keep a Ref
// instead.
std::vector<Tween*> Tweens::TweensOf(Object* target) {
  std::vector<Tween*> out;
  eachOf(target, [&](Tween& t) { out.push_back(&t); });
  return out;
}

// Paused and completed tweens do not count, but one still waiting out its delay does. The walk
// goes on after the first hit; only the further checks are skipped.
bool Tweens::IsTweening(Object* target) {
  bool any = false;
  eachOf(target, [&](Tween& t) { any = any || t.IsPlaying(); });
  return any;
}

std::size_t Tweens::ActiveCount() {
  TweenRunner* r = TweenRunner::of(false);
  return r ? r->activeCount() : 0;
}

// ---- registration ----

void Tween::bind(TypeRegistry::Builder<Tween>& c) {
  c.base<Object>().script();
  c.method("SetDelay", &Tween::SetDelay);
  c.method("SetEase", &Tween::SetEase);
  // Overloaded methods need the cast to pick one signature; each form is registered separately
  // under the same name.
  c.method("SetLoops", static_cast<Tween* (Tween::*)(int, LoopType)>(&Tween::SetLoops));
  c.method("SetLoops", static_cast<Tween* (Tween::*)(int)>(&Tween::SetLoops));
  c.method("SetUpdate", &Tween::SetUpdate);
  c.method("SetSpeedBased", &Tween::SetSpeedBased);
  c.method("SetAutoKill", &Tween::SetAutoKill);
  c.method("SetRelative", &Tween::SetRelative);
  c.method("SetSnapping", &Tween::SetSnapping);
  c.method("SetTarget", &Tween::SetTarget);
  // Scripts get only the CallablePtr overloads; the std::function ones stay for host code.
  c.method("OnStart", static_cast<Tween* (Tween::*)(CallablePtr)>(&Tween::OnStart));
  c.method("OnUpdate", static_cast<Tween* (Tween::*)(CallablePtr)>(&Tween::OnUpdate));
  c.method("OnStepComplete", static_cast<Tween* (Tween::*)(CallablePtr)>(&Tween::OnStepComplete));
  c.method("OnComplete", static_cast<Tween* (Tween::*)(CallablePtr)>(&Tween::OnComplete));
  c.method("Play", &Tween::Play);
  c.method("Pause", &Tween::Pause);
  c.method("TogglePause", &Tween::TogglePause);
  c.method("Restart", static_cast<void (Tween::*)(bool)>(&Tween::Restart));
  c.method("Restart", static_cast<void (Tween::*)()>(&Tween::Restart));
  c.method("Complete", &Tween::Complete);
  c.method("Kill", static_cast<void (Tween::*)(bool)>(&Tween::Kill));
  c.method("Kill", static_cast<void (Tween::*)()>(&Tween::Kill));
  c.method("IsActive", &Tween::IsActive);
  c.method("IsPlaying", &Tween::IsPlaying);
  c.method("IsComplete", &Tween::IsComplete);
  c.method("Duration", static_cast<double (Tween::*)(bool) const>(&Tween::Duration));
  c.method("Duration", static_cast<double (Tween::*)() const>(&Tween::Duration));
  c.method("Elapsed", static_cast<double (Tween::*)(bool) const>(&Tween::Elapsed));
  c.method("Elapsed", static_cast<double (Tween::*)() const>(&Tween::Elapsed));
  c.method("CompletedLoops", &Tween::CompletedLoops);
  c.property("target", &Tween::target);
  c.field("timeScale", &Tween::timeScale, Script);
}

void Sequence::bind(TypeRegistry::Builder<Sequence>& c) {
  c.base<Tween>().script();
  c.method("Append", &Sequence::Append);
  c.method("Join", &Sequence::Join);
  c.method("Insert", &Sequence::Insert);
  c.method("Prepend", &Sequence::Prepend);
  c.method("AppendInterval", &Sequence::AppendInterval);
  c.method("PrependInterval", &Sequence::PrependInterval);
  // As with the tween callbacks, only the script function overloads are registered.
  c.method("AppendCallback", static_cast<void (Sequence::*)(CallablePtr)>(&Sequence::AppendCallback));
  c.method("InsertCallback", static_cast<void (Sequence::*)(double, CallablePtr)>(&Sequence::InsertCallback));
}

void Tweens::bind(TypeRegistry::Builder<Tweens>& c) {
  c.script();
  c.staticMethod("Move", &Tweens::Move);
  c.staticMethod("LocalMove", &Tweens::LocalMove);
  c.staticMethod("AnchorPos", &Tweens::AnchorPos);
  c.staticMethod("Rotate", &Tweens::Rotate);
  // A function pointer carries no default arguments, so the short form needs its own entry that
  // lets C++ fill them in. The unary plus turns the lambda into a plain function pointer.
  c.staticMethod("Rotate", +[](Transform* t, glm::vec3 e, double d) { return Tweens::Rotate(t, e, d); });
  c.staticMethod("LocalRotate", &Tweens::LocalRotate);
  c.staticMethod("LocalRotate", +[](Transform* t, glm::vec3 e, double d) { return Tweens::LocalRotate(t, e, d); });
  c.staticMethod("Scale", &Tweens::Scale);
  c.staticMethod("Fade", &Tweens::Fade);
  c.staticMethod("Color", &Tweens::Color);
  c.staticMethod("To", static_cast<Tween* (*)(CallablePtr, CallablePtr, float, double)>(&Tweens::To));
  c.staticMethod("Path", &Tweens::Path);
  c.staticMethod("Path", +[](Transform* t, std::vector<glm::vec3> p, double d) { return Tweens::Path(t, std::move(p), d); });
  c.staticMethod("LocalPath", &Tweens::LocalPath);
  c.staticMethod("LocalPath",
                 +[](Transform* t, std::vector<glm::vec3> p, double d) { return Tweens::LocalPath(t, std::move(p), d); });
  c.staticMethod("ShakePosition", &Tweens::ShakePosition);
  c.staticMethod("ShakePosition", +[](Transform* t, double d, glm::vec3 s) { return Tweens::ShakePosition(t, d, s); });
  c.staticMethod("ShakeRotation", &Tweens::ShakeRotation);
  c.staticMethod("ShakeRotation", +[](Transform* t, double d, glm::vec3 s) { return Tweens::ShakeRotation(t, d, s); });
  c.staticMethod("ShakeScale", &Tweens::ShakeScale);
  c.staticMethod("ShakeScale", +[](Transform* t, double d, glm::vec3 s) { return Tweens::ShakeScale(t, d, s); });
  c.staticMethod("PunchPosition", &Tweens::PunchPosition);
  c.staticMethod("PunchPosition", +[](Transform* t, glm::vec3 p, double d) { return Tweens::PunchPosition(t, p, d); });
  c.staticMethod("PunchRotation", &Tweens::PunchRotation);
  c.staticMethod("PunchRotation", +[](Transform* t, glm::vec3 p, double d) { return Tweens::PunchRotation(t, p, d); });
  c.staticMethod("PunchScale", &Tweens::PunchScale);
  c.staticMethod("PunchScale", +[](Transform* t, glm::vec3 p, double d) { return Tweens::PunchScale(t, p, d); });
  // Scripts see this as Tweens.Sequence although the C++ name is MakeSequence.
  c.staticMethod("Sequence", &Tweens::MakeSequence);
  c.staticMethod("Kill", &Tweens::Kill);
  c.staticMethod("Kill", +[](Object* t) { return Tweens::Kill(t); });
  c.staticMethod("KillAll", &Tweens::KillAll);
  c.staticMethod("KillAll", +[] { return Tweens::KillAll(); });
  c.staticMethod("Pause", &Tweens::Pause);
  c.staticMethod("Play", &Tweens::Play);
  c.staticMethod("Restart", &Tweens::Restart);
  c.staticMethod("Restart", +[](Object* t) { return Tweens::Restart(t); });
  c.staticMethod("Complete", &Tweens::Complete);
  c.staticMethod("TweensOf", &Tweens::TweensOf);
  c.staticMethod("IsTweening", &Tweens::IsTweening);
  // Narrowed from size_t, so scripts receive an ordinary int.
  c.staticMethod("ActiveCount", +[] { return static_cast<int>(Tweens::ActiveCount()); });
}

// May be called repeatedly: the core types are requested on each call, the motion types are added
// once.
void registerMotionTypes() {
  static bool done = false;
  registerCoreTypes();
  if (done) return;
  // Set before the work begins, so a nested call made during registration returns instead of
  // adding the types twice.
  done = true;
  TypeRegistry& r = registry();
  std::vector<std::pair<std::string, std::int64_t>> eases;
  // Names and numbers come from the ease table, so a new ease within kEaseCount appears here by
  // itself.
  for (int i = 0; i < kEaseCount; ++i) eases.emplace_back(std::string(easeName(static_cast<Ease>(i))), i);
  r.addEnum("Ease", std::move(eases));
  // These lists repeat the numbers of the C++ enums by hand; a new or renumbered enumerator must
  // be changed in both places.
  r.addEnum("LoopType", {{"Restart", 0}, {"Yoyo", 1}, {"Incremental", 2}});
  r.addEnum("RotateMode", {{"Fast", 0}, {"FastBeyond360", 1}, {"WorldAxisAdd", 2}, {"LocalAxisAdd", 3}});
  r.addEnum("PathType", {{"Linear", 0}, {"CatmullRom", 1}});
  // Tween goes in ahead of Sequence, whose bind names it as its base.
  r.add<Tween>("Tween");
  r.add<Sequence>("Sequence");
  r.add<TweenRunner>("TweenRunner");
  r.add<Tweens>("Tweens");
}

}  // namespace engine
