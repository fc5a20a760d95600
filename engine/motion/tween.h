// Tweens: timed changes toward an end value — a transform's position, rotation or scale, a colour or an
// alpha, a number read and written through functions, a point along a path, a shake or a punch — with a
// delay, an easing curve, loops, scaled or unscaled time and callbacks. Sequences put tweens on one time
// line. A world's tweens advance in its tween phase; docs/tweens.md has the rules. Main thread only.
//
// Tweens are made by the functions of `Tweens` (tweens.h) and owned by the world they were made in.
// Hold a `Ref<Tween>` (scripts hold the handle): a tween that finished or was killed goes away and the
// handle reads as missing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/phase_member.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/motion/ease.h"

namespace engine {

class Sequence;
class TweenRunner;
struct Tweens;

// What a loop does at its end: start over, run back, or start over from where it ended.
enum class LoopType : std::uint8_t { Restart = 0, Yoyo = 1, Incremental = 2 };
// How a rotation tween turns: the shortest way to the end rotation; through the Euler angles as given
// (so 360 turns once); by adding the angles about the world axes; or about the object's own axes.
enum class RotateMode : std::uint8_t { Fast = 0, FastBeyond360 = 1, WorldAxisAdd = 2, LocalAxisAdd = 3 };
// Straight segments between the points, or a smooth curve through them.
enum class PathType : std::uint8_t { Linear = 0, CatmullRom = 1 };

class Tween : public Object {
 public:
  // What a tween writes.
  enum class Channel : std::uint8_t {
    Position, LocalPosition, Rotation, LocalRotation, LocalScale, AnchorPosition,
    SpriteColor, GraphicColor, SpriteAlpha, GraphicAlpha, GroupAlpha,
    HostValue, ScriptValue, None,
  };
  // How it moves: toward an end value, along a path, around its start (shake, punch), or a sequence.
  enum class Motion : std::uint8_t { To, Path, Vibrate, Sequence };

 protected:
  struct Token {};
  // Hot state first: a frame's step of a running tween reads only these, two cache lines with the
  // object's header.
  double position_ = 0;       // seconds since the delay ended, over all loops
  double loopStart_ = 0;      // where the loop under way began,
  double loopEnd_ = 0;        // where it ends (or the whole run ends),
  double invDuration_ = 0;    // and 1 / duration: a step inside the loop needs nothing else
  ObjectId targetId_;

 public:
  // Relative speed of its clock.
  float timeScale = 1.0f;

 protected:
  float loopIncrements_ = 0;  // passes added by an incremental loop
  Channel channel_;
  Motion motion_;
  Ease ease_ = Ease::Unset;
  LoopType loopType_ = LoopType::Restart;
  bool playing_ = true;
  bool started_ = false;
  bool complete_ = false;
  bool killed_ = false;
  bool unscaled_ = false;
  bool hasTarget_ = false;
  bool loopBack_ = false;   // the loop under way runs backwards (yoyo)
  bool inLoop_ = false;     // loopStart_..loopEnd_ describe the loop under way
  bool hasOnUpdate_ = false;
  bool snapping_ = false;
  bool plainTransform_ = false;  // a move or scale written straight to the transform
  glm::vec4 from_{0.0f};
  glm::vec4 change_{0.0f};
  double duration_ = 0;  // per loop; the speed until a speed-based tween starts
  double delayLeft_ = 0;

 public:
  using Callback = std::function<void()>;

  Tween(Token, Channel channel, Motion motion);
  ~Tween() override;
  // Tweens live side by side in blocks the runner reuses, so a frame's pass walks memory in order and
  // a warm game makes and drops tweens without the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // ---- settings, meant for right after the tween is made; each returns the tween for chaining ----

  // Seconds (of the tween's time base) to wait before it starts. NaN and negative values count as 0.
  Tween* SetDelay(double seconds);
  Tween* SetEase(Ease ease);
  // `loops` passes (-1: for ever; 0 counts as 1) of the given kind.
  Tween* SetLoops(int loops, LoopType type);
  Tween* SetLoops(int loops) { return SetLoops(loops, LoopType::Restart); }
  // True: unscaled time (runs while the game's time scale is 0).
  Tween* SetUpdate(bool ignoreTimeScale);
  // True: the duration given is a speed (units, or degrees, per second); the duration follows from the
  // distance when the tween starts. A speed that is not above 0 ends the tween at once.
  Tween* SetSpeedBased(bool speedBased = true);
  // False: a finished tween stays (paused at its end) until killed, so it can be restarted.
  Tween* SetAutoKill(bool autoKill);
  // True: the end value is an offset from the start value.
  Tween* SetRelative(bool relative = true);
  // True: positions and numbers are rounded to whole units.
  Tween* SetSnapping(bool snapping);
  // What the tween belongs to: destroying it kills the tween (silently), and Tweens::Kill(target)
  // finds it. Tweens of objects start with their object as the target; this changes only whom the
  // tween belongs to, never what it writes.
  Tween* SetTarget(Object* target);

  // Callbacks (one of each kind; a later one replaces the earlier). Start: when the delay is over and
  // the start values are read. Update: after every step that applied a value. Step complete: at the end
  // of each loop. Complete: at the end of the last loop (also for Complete() and Kill(true)).
  Tween* OnStart(Callback f);
  Tween* OnUpdate(Callback f);
  Tween* OnStepComplete(Callback f);
  Tween* OnComplete(Callback f);
  // The same with script functions.
  Tween* OnStart(CallablePtr f);
  Tween* OnUpdate(CallablePtr f);
  Tween* OnStepComplete(CallablePtr f);
  Tween* OnComplete(CallablePtr f);

  // ---- control ----

  void Play();
  void Pause();
  void TogglePause();
  // From the start again (with its delay unless `includeDelay` is false), playing.
  void Restart(bool includeDelay);
  void Restart() { Restart(true); }
  // Jumps to the end (of the current loop for an endless tween) and completes.
  void Complete();
  // Ends it now; with `complete`, completes it first. It is deleted at once, or after the tween work
  // under way (a pass, a callback) when it is killed from inside it.
  void Kill(bool complete);
  void Kill() { Kill(false); }

  bool IsActive() const { return !killed_; }
  bool IsPlaying() const { return !killed_ && playing_ && !complete_; }
  bool IsComplete() const { return complete_; }
  bool IsStarted() const { return started_; }
  // Seconds of one loop (with `includeLoops`, of all; -1 for ever). Speed-based tweens know it once
  // they have started.
  double Duration(bool includeLoops) const;
  double Duration() const { return Duration(true); }
  // Seconds played since the delay ended (with `includeLoops`, over all loops).
  double Elapsed(bool includeLoops) const;
  double Elapsed() const { return Elapsed(true); }
  std::int64_t CompletedLoops() const { return completedLoops_; }
  double Delay() const { return delay_; }
  Object* target() const { return ObjectTable::find(ownerId_); }
  bool inSequence() const { return parent_ != nullptr; }
  // What it writes, and how it moves.
  Channel channel() const { return channel_; }
  Motion motion() const { return motion_; }
  // True when `id` is its target or the game object of its target.
  bool belongsTo(ObjectId id) const { return id && (ownerId_ == id || targetOwner_ == id); }

  static void bind(TypeRegistry::Builder<Tween>& c);

  // ---- for the factory functions and the runner ----

  // A path: the points after the start, and (from the start on) the curve sampled by arc length, so
  // the tween moves along it at one speed.
  struct Path {
    PathType type = PathType::Linear;
    int resolution = 10;            // samples per segment of a curved path
    std::vector<glm::vec3> waypoints;
    std::vector<glm::vec3> samples;
    std::vector<float> lengths;     // arc length at each sample
    void build(glm::vec3 start, bool relative);
    float length() const { return lengths.empty() ? 0.0f : lengths.back(); }
    glm::vec3 at(float share) const;
  };
  // A shake or a punch: offsets from the start value visited in turn, from 0 back to 0.
  struct Vibration {
    std::vector<glm::vec3> offsets;
    glm::vec3 base{0.0f};
    glm::vec3 at(float share) const;
  };
  // The end value (or offset) by channel: positions and scales in xyz, colours in rgba, numbers in x.
  glm::vec4 to_{0.0f};
  // Rotation tweens: the end Euler angles are in to_, the mode here.
  RotateMode rotateMode_ = RotateMode::Fast;
  std::function<float()> hostGet_;
  std::function<void(float)> hostSet_;
  CallablePtr scriptGet_, scriptSet_;
  std::unique_ptr<Path> path_;
  std::unique_ptr<Vibration> vibration_;
  void setDuration(double seconds);
  // Advances a tween of the runner's list by the frame's time: stepInLoop takes the common step and
  // says false when update must take it.
  bool stepInLoop(double scaledDt, double unscaledDt);
  void update(double scaledDt, double unscaledDt);
  TweenRunner* runner() const { return runner_; }

 protected:
  friend class Sequence;
  friend class TweenRunner;
  friend struct Tweens;
  // Goes to `position` seconds after the delay (clamped to the whole run) and applies the value;
  // `callbacks` fires update, step and completion callbacks on the way forward.
  void seek(double position, bool callbacks);
  // Reads the start values; false when the target is gone.
  bool startUp();
  void applyAt(std::int64_t loop, double fraction, bool callbacks);
  void applyValue(Object* target, float eased, float increments);
  // Killed without callbacks (its target went).
  void drop();
  void fire(const Callback& f);
  double total() const;
  bool targetAlive() const;
  // Sets what the tween writes (and, to begin with, belongs to).
  void attach(Object* target);
  // Notes the loop under way (after a seek), so the next steps inside it take the short way.
  void noteLoop(std::int64_t loop);

  // Cold state: read when a tween starts, ends a loop or calls back.
  double delay_ = 0;
  std::int64_t completedLoops_ = 0;
  ObjectId ownerId_;      // what it belongs to: its target, unless SetTarget named another
  ObjectId targetOwner_;  // the game object of a component owner, so Kill(gameObject) finds it
  bool ownerSet_ = false;
  int loops_ = 1;
  bool autoKill_ = true;
  bool speedBased_ = false;
  bool relative_ = false;
  glm::quat rotFrom_{1, 0, 0, 0}, rotTo_{1, 0, 0, 0};
  Callback onStart_, onUpdate_, onStepComplete_, onComplete_;
  TweenRunner* runner_ = nullptr;
  Sequence* parent_ = nullptr;
};

// Tweens on one time line: appended one after another, joined to run beside the last one, inserted at a
// time, with intervals and callbacks between them. A sequence is a tween itself (delay, loops, ease over
// its whole time, callbacks, kill); the tweens in it belong to it and run only through it.
class Sequence : public Tween {
 public:
  Sequence(Token t) : Tween(t, Channel::None, Motion::Sequence) {}
  ~Sequence() override;

  // Each takes a tween made this frame that has not run yet and is in no other sequence; false (and a
  // log line) otherwise. An endless tween gets one loop; a speed-based one runs its number as seconds.
  bool Append(Tween* tween);
  // Beside the tween appended, joined or inserted last: it starts when that one starts.
  bool Join(Tween* tween);
  bool Insert(double at, Tween* tween);
  // At the start, moving everything else later by its length.
  bool Prepend(Tween* tween);
  void AppendInterval(double seconds);
  void PrependInterval(double seconds);
  void AppendCallback(Callback f);
  void InsertCallback(double at, Callback f);
  void AppendCallback(CallablePtr f);
  void InsertCallback(double at, CallablePtr f);

  static void bind(TypeRegistry::Builder<Sequence>& c);

 private:
  friend class Tween;
  struct Item {
    double at = 0;
    double span = 0;
    std::unique_ptr<Tween> tween;
    Callback callback;
  };
  bool add(double at, Tween* tween, const char* op);
  void addItem(Item item);
  void shift(double by);
  // Brings the tweens to time `t` of the sequence; callbacks only when moving forward.
  void seekItems(double t, bool callbacks);
  // Back to the start, ready for a new pass.
  void rewindItems();
  std::vector<Item> items_;
  double lastStart_ = 0;
  double seqTime_ = -1;  // last time the items were brought to; -1 before the first
};

// The owner of a world's tweens, on a hidden object kept across scene loads, made with the first tween.
// It advances them in the tween phase, in the order they were made.
class TweenRunner : public Behaviour, public PhaseMember {
 public:
  TweenRunner() : Behaviour(NoFrameHooks) {}
  ~TweenRunner() override;

  // The current world's runner (made when `create`); null without a world.
  static TweenRunner* of(bool create);
  void adopt(std::unique_ptr<Tween> tween);
  // Takes a tween out of the list (for a sequence); null when it is not in it.
  std::unique_ptr<Tween> release(Tween* tween);
  // The live tweens of the list (sequences' own tweens excluded).
  template <class F>
  void forEach(F&& f) {
    Work w(*this);
    const std::size_t n = tweens_.size();
    for (std::size_t i = 0; i < n; ++i)
      if (Tween* t = tweens_[i].get(); t && !t->killed_) f(*t);
  }
  std::size_t activeCount() const;

  // Tween work under way: deletions wait until it is over.
  struct Work {
    explicit Work(TweenRunner& r);
    ~Work();
    Ref<TweenRunner> runner;
  };
  void noteKilled() { dirty_ = true; }

  void step(World& world) override;
  void OnEnable() override { joinPhase(Phase::Tweens); }
  void OnDisable() override { leavePhase(); }
  static void bind(TypeRegistry::Builder<TweenRunner>& c);

 private:
  void compact();
  std::vector<std::unique_ptr<Tween>> tweens_;
  int busy_ = 0;
  bool dirty_ = false;
};

}  // namespace engine
