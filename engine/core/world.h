// The running engine: scenes, the frame loop in its documented order, time, deferred destruction,
// routines, the main-thread queue and the platform's events. One world is current at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/platform.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"

namespace engine {

class Behaviour;
class GameObject;
class Object;

// Where a subsystem's per-frame work runs, in frame order.
enum class Phase : int {
  MainThreadQueue,  // actions queued from other threads
  Input,            // injected platform events and input
  Triggers,         // 2D trigger contacts
  Update,           // per-frame hooks, creation order
  Routines,         // routines waiting for a frame or for time
  Timelines,
  Animation,
  Tweens,           // tweens, after animation so late hooks and drawing see their values
  Layout,           // UI layout groups and size fitters
  LateUpdate,       // late-frame hooks
  EndOfFrame,       // routines waiting for the end of the frame
  Destroy,          // deferred destruction, then a pending scene load
  Count
};

class World {
 public:
  explicit World(std::unique_ptr<Clock> clock = std::make_unique<RealClock>());
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world that GameObject::create and the other free functions act on.
  static World& current();
  static World* currentOrNull() { return current_; }

  // Runs one frame in the documented order.
  void step();
  // Runs frames until `quit()` or `maxFrames` (< 0: no limit) frames; paces to the target frame rate
  // unless the clock is fixed. On a fixed clock a frame ending with work in flight (below) lasts at
  // least its step of real time. Returns the frames run.
  std::int64_t run(std::int64_t maxFrames = -1);
  void quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Clock& clock() { return *clock_; }
  Platform& platform() { return platform_; }
  MainThreadQueue& mainThread() { return mainThread_; }
  Routines& routines() { return routines_; }

  Scene& activeScene() { return *activeScene_; }
  Scene& persistentScene() { return persistentScene_; }
  // Every loaded scene: the active one, then the objects kept across loads.
  std::array<Scene*, 2> scenes();
  // Moves the root of `object` (with its descendants) into the scene kept across loads.
  void keepAcrossLoads(GameObject* object);
  // Replaces the active scene with an empty one named `name`, destroying its objects now.
  Scene& resetActiveScene(std::string name);
  // Runs `load` at the end of this frame (or now, between frames) after the old scene is gone.
  void requestSceneLoad(std::function<void()> load);

  // Registers work for a phase; it runs every frame until the returned handle is dropped.
  class PhaseHook {
   public:
    PhaseHook() = default;
    PhaseHook(World* world, Phase phase, std::uint64_t id) : world_(world), phase_(phase), id_(id) {}
    PhaseHook(PhaseHook&& o) noexcept { *this = std::move(o); }
    PhaseHook& operator=(PhaseHook&& o) noexcept;
    ~PhaseHook() { reset(); }
    void reset();

   private:
    World* world_ = nullptr;
    Phase phase_ = Phase::Update;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] PhaseHook onPhase(Phase phase, std::function<void()> work);

  // A hold on the world while work runs off the main thread whose result the game waits for (a web
  // request, a worker's job). While any is held, a run on a fixed clock paces its frames to real
  // time, so game time cannot run ahead of the work. Movable; any thread may drop it.
  class WorkInFlight {
   public:
    WorkInFlight() = default;
    explicit WorkInFlight(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) { ++*count_; }
    WorkInFlight(WorkInFlight&& o) noexcept = default;
    WorkInFlight& operator=(WorkInFlight&& o) noexcept {
      if (this != &o) {
        reset();
        count_ = std::move(o.count_);
      }
      return *this;
    }
    ~WorkInFlight() { reset(); }
    explicit operator bool() const { return count_ != nullptr; }
    void reset() {
      if (count_) --*count_;
      count_.reset();
    }

   private:
    std::shared_ptr<std::atomic<int>> count_;
  };
  [[nodiscard]] WorkInFlight trackWork() { return WorkInFlight(workInFlight_); }
  int workInFlight() const { return workInFlight_->load(); }

  // Called by behaviours.
  void addToFrameLists(Behaviour* b, std::uint8_t hooks);
  void removeFromFrameLists(Behaviour* b);
  void queueStart(Behaviour* b);
  // Called by Destroy().
  void scheduleDestroy(Object* object, double delay);
  void destroyNow(Object* object);

  std::size_t updateListSize() const { return update_.live; }

 private:
  // Shared with the holds, which may outlive the world on a worker.
  std::shared_ptr<std::atomic<int>> workInFlight_ = std::make_shared<std::atomic<int>>(0);
  // Behaviours with one kind of per-frame hook, in creation order. Removal leaves a hole and
  // re-enabling appends; both are put right before the next run, so a frame costs what runs in it.
  struct FrameList {
    int which = 0;
    std::vector<Behaviour*> items;
    std::size_t live = 0;
    std::size_t holes = 0;
    bool sorted = true;
    void add(Behaviour* b);
    void remove(Behaviour* b);
    void prepare();
  };
  template <class F>
  void runList(FrameList& list, const char* hook, F&& call);
  void destroyTree(GameObject* go);
  void runStarts();
  void runPhase(Phase phase);
  void dispatchPlatformEvents();
  void runDestroyPhase();
  void broadcast(const std::function<void(Behaviour&)>& f);

  static inline World* current_ = nullptr;
  static inline std::vector<World*> live_;
  World* previous_ = nullptr;
  std::unique_ptr<Clock> clock_;
  Time time_;
  double lastFrameStart_ = -1;
  bool quitRequested_ = false;
  bool inFrame_ = false;
  Platform platform_;
  std::vector<PlatformEvent> events_;
  MainThreadQueue mainThread_;
  Routines routines_;
  Scene persistentScene_{"DontDestroyOnLoad"};
  std::unique_ptr<Scene> activeScene_;
  std::function<void()> pendingSceneLoad_;
  FrameList update_, lateUpdate_;
  std::vector<Ref<Behaviour>> startQueue_;
  struct Doomed {
    ObjectId id;
    double at;  // game time
  };
  std::vector<Doomed> doomed_;
  struct Hook {
    std::uint64_t id;
    std::function<void()> work;
  };
  std::vector<Hook> hooks_[static_cast<int>(Phase::Count)];
  std::uint64_t nextHookId_ = 1;
};

}  // namespace engine
