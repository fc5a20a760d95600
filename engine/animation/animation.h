// The clip animation component: holds clips by name as states, plays, cross-fades and stops them,
// and advances them in the frame's animation phase, writing their curves to the transforms (blended
// by weight) and firing each clip's events when playback passes their time (also across loops and
// when one frame covers several events). See docs/animation.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/phase_member.h"
#include "engine/core/type_registry.h"

namespace engine {

class World;

// Something the animation phase advances each frame while it is sampling: clip players, state
// machines, skeletons, videos. They run in the order they started sampling; one that starts during
// the phase runs from the next frame on.
class AnimationSampled : public PhaseMember {
 public:
  // `deltaTime` is the frame's game time.
  virtual void sample(float deltaTime) = 0;
  bool sampling() const { return joined(); }
  // How many are sampling in the current world.
  static std::size_t samplingCount() { return count(Phase::Animation); }

 protected:
  // Joins the current world's animation phase (nothing without a world); idempotent.
  void startSampling() { joinPhase(Phase::Animation); }
  void stopSampling() { leavePhase(); }

 private:
  void step(World& world) override { sample(static_cast<float>(world.time().deltaTime)); }
};

// Calls `event.functionName` on every component of `target` whose class has an operation of that
// name: with the integer, number or text parameter when the operation takes one of those, with the
// event as a table when it takes a table, or with nothing. Failures are logged.
void sendClipEvent(GameObject* target, const ClipEvent& event);

// Fires the events of `clip` whose playback time lies in (from, to] — [from, to] when `includeStart` —
// read through the wrap mode: a looping clip repeats them every cycle, a ping-pong clip plays every
// second cycle backwards, the others fire each event at most once. Stops early when `*serial` no
// longer equals `expected` (a handler restarted or stopped the playback).
void fireClipEvents(GameObject* target, const AnimationClip& clip, WrapMode mode, double from, double to,
                    bool includeStart, const std::uint64_t* serial, std::uint64_t expected);

// One clip held by an Animation under a name, with its playback state.
class AnimationState : public Object {
 public:
  const std::string& name() const { return name_; }
  const std::shared_ptr<AnimationClip>& clip() const { return clip_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Seconds since the start; beyond the length while a looping or clamped clip runs on.
  float time() const { return static_cast<float>(time_); }
  void setTime(float t);
  // time / length: 0 at the start, 1 at the end, beyond 1 while looping.
  float normalizedTime() const;
  void setNormalizedTime(float t);
  float length() const { return clip_ ? clip_->length : 0.0f; }
  // For players driven from outside (timelines): moves to `t`, and the coming animation phase stays
  // there instead of advancing; events at `t` fire then when `fireAtTime`.
  void holdAt(float t, bool fireAtTime);
  bool holding() const { return hold_; }
  float speed = 1;
  float weight() const { return weight_; }
  WrapMode wrapMode = WrapMode::Default;
  // True once a Once clip stopped itself at its end, until it is played again.
  bool reachedEnd() const { return reachedEnd_; }

  static void bind(TypeRegistry::Builder<AnimationState>& c);

 private:
  friend class Animation;
  void start();
  void stop();

  // What a frame's sampling reads comes first, in as few cache lines as it takes.
  std::shared_ptr<AnimationClip> clip_;
  double time_ = 0;
  std::uint64_t serial_ = 0;  // changes on every start and stop
  float weight_ = 0;
  float fadeTarget_ = 1;
  float fadeSpeed_ = 0;  // weight per second; 0: not fading
  bool enabled_ = false;
  bool fresh_ = false;  // events at the current time have not fired yet
  bool hold_ = false;   // the next sample does not advance
  bool reachedEnd_ = false;
  // The playback time of the next event, while the playback (each start, stop, jump and new clip
  // forgets it), the clip's events and the wrap mode stand: a frame that ends before it has nothing
  // to fire.
  double nextEvent_ = -1;
  std::uint64_t nextEventsVersion_ = 0;
  const AnimationClip* boundClip_ = nullptr;
  double lengthFor_ = 0, invLength_ = 0;  // the clip's length when bound, and 1 / it
  WrapMode nextEventWrap_ = WrapMode::Default;
  std::uint32_t bindingCount_ = 0;
  // Bit k set: every curve writes the animated object's own transform, and some write its vector k
  // (position, Euler angles, scale); 0 when a curve writes another transform.
  std::uint32_t ownKinds_ = 0;
  // Where each of the clip's curves writes (an axis of one of the Animation's groups) and its
  // segment cursor; the first ones sit in the state itself.
  struct CurveBinding {
    std::uint16_t group;
    std::uint16_t axis;
    std::uint32_t cursor;
  };
  static constexpr std::size_t kInlineBindings = 6;
  CurveBinding inlineBindings_[kInlineBindings];
  std::vector<CurveBinding> moreBindings_;
  CurveBinding& binding(std::size_t i) { return i < kInlineBindings ? inlineBindings_[i] : moreBindings_[i - kInlineBindings]; }
  std::string name_;
};

class Animation : public Behaviour, public AnimationSampled {
 private:
  // What a frame's sampling reads, first (next to the phase membership it is reached through).
  struct Group;
  std::vector<std::shared_ptr<AnimationState>> states_;
  Transform* own_ = nullptr;  // this object's transform, which lives as long as this component
  AnimationState* lone_ = nullptr;  // the only clip held, when there is one (the usual player)
  std::uint32_t groupCount_ = 0;
  bool touched_ = false;  // some group has weight to write
  bool sampling_ = false;

 public:
  Animation() : Behaviour(NoFrameHooks) {}
  ~Animation() override;

  // Saved fields: the built-in resource paths of the clips to hold, the clip to play when enabled.
  std::vector<std::string> clips;
  std::string clip;
  bool playAutomatically = true;

  // Holds `clip` under `name` (its own name when empty); a held name gets the new clip.
  void AddClip(const std::shared_ptr<AnimationClip>& clip, const std::optional<std::string>& name = std::nullopt);
  void RemoveClip(std::string_view name);
  AnimationClip* GetClip(std::string_view name) const;
  AnimationState* GetState(std::string_view name) const;
  int GetClipCount() const { return static_cast<int>(states_.size()); }
  const std::vector<std::shared_ptr<AnimationState>>& states() const { return states_; }

  // Starts the named clip from its beginning at full weight and stops every other; false when no
  // clip has that name.
  bool Play(std::string_view name);
  bool Play() { return Play(clip); }
  // Fades the named clip in over `fadeLength` seconds (from the start unless it is playing) and the
  // others out; they stop when faded.
  void CrossFade(std::string_view name, float fadeLength = 0.3f);
  void Stop();
  void Stop(std::string_view name);
  bool IsPlaying(std::string_view name) const;
  bool isPlaying() const;

  void sample(float deltaTime) override;
  // Samples without a second indirect call: a phase of many players pays one per player.
  void step(World& world) override { Animation::sample(static_cast<float>(world.time().deltaTime)); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<Animation>& c);

 private:
  // One vector of one transform that curves write (its position, Euler angles or scale): the weighted
  // values of the clips playing are summed here per axis and written once a frame, so cross-fades
  // blend and a transform is read and written once per vector.
  struct Group {
    Ref<Transform> target;  // unused for the object's own transform (`self`), which lives as long as this
    std::uint32_t kind;     // 0 position, 1 Euler angles, 2 scale
    bool self = false;
    glm::vec3 sum{0.0f};
    glm::vec3 weight{0.0f};
  };
  // The first groups sit in the component itself.
  static constexpr std::size_t kInlineGroups = 3;
  Group inlineGroups_[kInlineGroups];
  void bindCurves(AnimationState& s);
  void accumulate(AnimationState& s);
  void applyGroups();
  // The curves of the one clip playing at full weight, written without blending.
  void writeDirect(AnimationState& s);
  // The same when every curve writes the object's own transform: no groups to look up.
  void writeOwn(AnimationState& s, float t);
  void fireEvents(AnimationState& s, double from, double to, std::uint64_t serial);
  void fireAndFindNext(AnimationState& s, double from, double to, std::uint64_t serial);

  // States removed while the phase samples this component stay alive until it is done.
  std::vector<std::shared_ptr<AnimationState>> removed_;
  std::vector<Group> moreGroups_;
  void attached() override { own_ = Component::transform(); }
  // The phase fetches the first clip's state ahead of sampling this component: almost every player
  // plays its first clip.
  void noteFirstState() {
    setHotData(states_.empty() ? nullptr : states_.front().get());
    lone_ = states_.size() == 1 ? states_.front().get() : nullptr;
  }
  Group& group(std::size_t i) { return i < kInlineGroups ? inlineGroups_[i] : moreGroups_[i - kInlineGroups]; }
};

}  // namespace engine
