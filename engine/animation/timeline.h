// Timelines: authored assets of tracks and timed clips, and the player component that runs one over
// game time, tells each clip's behaviour when the play head enters and leaves it, and keeps the table
// of objects bound to the tracks. Main thread only; players advance in the frame's timeline phase.
// The asset format is in docs/formats.md, the player's rules in docs/timeline.md.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/phase_member.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

namespace engine {

class TimelinePlayer;

// What a track drives: behaviour clips, the bound object's animation, or the bound object's active flag.
enum class TrackKind : std::uint8_t { Clips, Animation, Activation };
// "clips", "animation", "activation".
std::string_view trackKindName(TrackKind kind);

// One authored clip: where it sits and what it is. Behaviour clips name a registered class derived
// from TimelineClipBehaviour and the values of its saved fields; animation clips name an animation.
struct TimelineClip {
  double start = 0;
  double duration = 0;
  std::string name;
  const TypeInfo* behaviour = nullptr;
  std::vector<std::pair<const FieldInfo*, Value>> settings;
  std::string animation;
  double end() const { return start + duration; }
};

// One track: its output (stream name and the key its binding is filed under) and its clips in time order.
struct TimelineTrack {
  std::string streamName;
  std::string sourceKey;
  TrackKind kind = TrackKind::Clips;
  std::vector<TimelineClip> clips;
};

// An output of an asset, as players list them.
struct TimelineOutput {
  std::string streamName;
  std::string sourceKey;
  TrackKind kind = TrackKind::Clips;
};

// A timeline asset, read once and shared by every player that plays it.
class TimelineAsset : public Object, public std::enable_shared_from_this<TimelineAsset> {
 public:
  std::string name;
  double duration = 0;
  std::vector<TimelineTrack> tracks;

  // Reads an asset; malformed content (unknown keys or classes, bad times, a repeated key) is a
  // ContentError naming `file` and the place. Clip classes must be registered first.
  static std::shared_ptr<TimelineAsset> fromJson(std::string_view text, const std::string& file);
  std::vector<TimelineOutput> outputs() const;

  // Where players find assets by name (the asset packages set it); returns null for an unknown name.
  using Source = std::function<std::shared_ptr<TimelineAsset>(const std::string& name)>;
  static void setSource(Source source);
  static std::shared_ptr<TimelineAsset> find(const std::string& name);

  static void bind(TypeRegistry::Builder<TimelineAsset>& c);
};

// The base of clip behaviours. A player makes one object per behaviour clip when it builds its graph,
// with the clip's saved values, and calls these in the order documented in docs/timeline.md.
class TimelineClipBehaviour : public Object {
 public:
  // The graph's parts a behaviour may reach during its notifications.
  struct Context {
    TimelinePlayer& player;
    const TimelineTrack& track;
    const TimelineClip& clip;
    // The object bound to this clip's track (a GameObject or a component), or null.
    Object* boundObject() const;
  };

  virtual void OnGraphStart(const Context&) {}
  // The play head entered the clip while playing.
  virtual void OnClipStart(const Context&) {}
  // The clip stopped being played: the play head left it, or the player paused or stopped.
  virtual void OnClipPause(const Context&) {}
  virtual void OnGraphStop(const Context&) {}
  // The graph is torn down: the player stopped, was given another asset, or went.
  virtual void OnClipDestroyed(const Context&) {}

  static void bind(TypeRegistry::Builder<TimelineClipBehaviour>& c);
};

// Plays animation-track clips on bound objects; the animation layer sets it.
using TimelineAnimationDriver =
    std::function<void(Object* bound, const std::string& animation, double localTime, bool entered)>;

// The component that plays a timeline asset.
class TimelinePlayer : public Behaviour, public PhaseMember {
 public:
  enum class WrapMode : std::uint8_t { None, Hold, Loop };
  enum class PlayState : std::uint8_t { Paused, Playing };

  TimelinePlayer();
  ~TimelinePlayer() override;

  // Saved settings.
  bool playOnAwake = false;
  WrapMode wrapMode = WrapMode::None;
  bool unscaledTime = false;
  // Exposed references: clip settings name an object by one of these names.
  std::vector<std::string> referenceNames;
  std::vector<Ref<GameObject>> referenceObjects;
  // The bindings a scene or template gives, by output key; the player starts its table from them.
  std::vector<std::string> bindingKeys;
  std::vector<Ref<GameObject>> bindingObjects;

  const std::shared_ptr<TimelineAsset>& asset() const { return asset_; }
  // Another asset (or none) tears the running graph down first.
  void setAsset(std::shared_ptr<TimelineAsset> asset);
  // The name the asset was asked for by (or its own name when it was handed over).
  const std::string& assetName() const { return assetName_; }
  void setAssetName(const std::string& name);

  // Starts or resumes playing; builds the graph (graph start) when there is none. Clip notifications
  // follow in the next timeline phase, after the rest of the frame's calls.
  void Play();
  // Keeps the graph and the time; clips being played get their pause.
  void Pause();
  // Ends the graph: the clips being played get their pause and every behaviour graph stop, with
  // `playing()` still as it was; then clip destroyed (the player reads paused) and time 0.
  void Stop();
  PlayState state() const { return state_; }
  bool playing() const { return state_ == PlayState::Playing; }
  double time() const { return time_; }
  // A jump: clips skipped over get no notification; the clips under the new time start at the next
  // timeline phase when playing.
  void setTime(double t);
  double duration() const { return asset_ ? asset_->duration : 0.0; }

  std::vector<TimelineOutput> outputs() const;
  // The object bound to an output's key (a GameObject or a component), or null.
  Object* GetGenericBinding(const std::string& sourceKey) const;
  // Null unbinds.
  void SetGenericBinding(const std::string& sourceKey, Object* object);
  void ClearGenericBinding(const std::string& sourceKey) { SetGenericBinding(sourceKey, nullptr); }
  // The object saved under an exposed name, or null.
  GameObject* resolve(const std::string& exposedName) const;

  // The behaviours of the running graph, in track and clip order (empty without a graph).
  const std::vector<std::unique_ptr<TimelineClipBehaviour>>& behaviours() const { return behaviours_; }
  bool hasGraph() const { return graphBuilt_; }

  // Called after the player stopped (also at the end of an asset without wrap).
  std::uint64_t addStoppedListener(std::function<void(TimelinePlayer&)> listener);
  void removeStoppedListener(std::uint64_t id);

  static void setAnimationDriver(TimelineAnimationDriver driver);

  // The timeline phase: a playing player moves on by the frame's time.
  void step(World& world) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  static void bind(TypeRegistry::Builder<TimelinePlayer>& c);

 private:
  struct ClipSlot {
    std::size_t track;
    std::size_t clip;
    TimelineClipBehaviour* behaviour;  // null for animation and activation clips
    bool active = false;
  };

  void buildGraph();
  void teardownGraph();
  void pauseActive();
  void advance(double dt);
  // Brings every clip's state to time `t`; `from` < t: clips wholly inside (from, t] start and pause.
  void evaluate(double from, double t, bool sweep);
  void enter(ClipSlot& slot, double t);
  void leave(ClipSlot& slot);
  TimelineClipBehaviour::Context context(const ClipSlot& slot);
  void applyActivation(std::size_t track);
  void noteChange() { ++changes_; }

  std::shared_ptr<TimelineAsset> asset_;
  std::string assetName_;
  PlayState state_ = PlayState::Paused;
  double time_ = 0;
  bool graphBuilt_ = false;
  bool pendingEvaluate_ = false;
  std::uint64_t changes_ = 0;
  std::vector<std::unique_ptr<TimelineClipBehaviour>> behaviours_;
  std::vector<ClipSlot> slots_;
  // The notifications of one evaluation, kept so that a playing frame allocates nothing.
  struct Event {
    double at;
    bool enters;
    std::size_t slot;
  };
  std::vector<Event> events_;
  std::vector<std::pair<std::string, Ref<Object>>> bindings_;
  std::vector<std::pair<std::uint64_t, std::function<void(TimelinePlayer&)>>> stoppedListeners_;
  std::uint64_t nextListener_ = 1;
};

// Registers the timeline classes; the engine's type registration calls it.
void registerTimelineTypes();

}  // namespace engine
