// A skeletal-animation stand-in: named animations with a duration and events, played on numbered
// tracks, each track reporting its events and every completion (each pass of a looping animation,
// the end of one that does not loop) to its listeners. No bones are posed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace engine {

struct SkeletonEvent {
  float time = 0;
  std::string name;
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct SkeletonAnimationData {
  std::string name;
  float duration = 0;  // seconds
  std::vector<SkeletonEvent> events;  // sorted by time
};

// What one track plays.
struct TrackEntry {
  int trackIndex = 0;
  const SkeletonAnimationData* animation = nullptr;
  bool loop = false;
  double trackTime = 0;  // seconds since the entry started
  bool completed = false;  // a non-looping entry that reached its end
  const std::string& animationName() const;
};

class SkeletonAnimation : public Behaviour, public AnimationSampled {
 public:
  SkeletonAnimation() : Behaviour(NoFrameHooks) {}
  ~SkeletonAnimation() override;

  // Saved fields: the animations as a list of {"name", "duration", "events": [{"time", "name",
  // "int", "float", "string"}]}, and what to play on track 0 when it starts.
  void setAnimationsValue(const Value& list);
  Value animationsValue() const { return description_; }
  std::string animationName;
  bool loop = false;
  float timeScale = 1;

  void addAnimation(SkeletonAnimationData data);
  const SkeletonAnimationData* findAnimation(std::string_view name) const;

  // Replaces what `track` plays; null (logged) for an unknown animation.
  std::shared_ptr<TrackEntry> SetAnimation(int track, std::string_view name, bool loop);
  void ClearTrack(int track);
  std::shared_ptr<TrackEntry> GetCurrent(int track) const;

  using CompleteListener = std::function<void(TrackEntry&)>;
  using EventListener = std::function<void(TrackEntry&, const SkeletonEvent&)>;
  // Returns an id for removal.
  std::uint64_t addCompleteListener(CompleteListener listener);
  std::uint64_t addEventListener(EventListener listener);
  void removeListener(std::uint64_t id);

  void sample(float deltaTime) override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<SkeletonAnimation>& c);

 private:
  void fire(TrackEntry& entry, double from, double to, bool includeStart);
  void complete(TrackEntry& entry);

  Value description_;
  std::vector<std::unique_ptr<SkeletonAnimationData>> animations_;
  std::vector<std::shared_ptr<TrackEntry>> tracks_;
  struct Listener {
    std::uint64_t id;
    CompleteListener complete;
    EventListener event;
  };
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::uint64_t nextId_ = 1;
  std::vector<bool> fresh_;
};

}  // namespace engine
