/*
 * Drives the game one frame at a time. step() makes its world current, advances the time, then
 * runs queued work, input, starts, updates, routines, late updates and destruction in a fixed
 * order, with the hooks registered through onPhase() run in between. Behaviours come in through
 * queueStart() and the two frame lists, while doomed objects wait in doomed_ until the end of the
 * frame. Game code can add or remove entries during nearly any of these passes, so the loops work
 * on indexes, swapped-out queues or handles instead of iterators.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/log.h"

namespace engine {

namespace {

constexpr const char* kPhaseNames[] = {"main-thread queue", "input",       "triggers", "update",
                                       "routines",          "timelines",   "animation", "tweens",
                                       "layout",            "late update", "render",    "end of frame",
                                       "destroy"};
static_assert(std::size(kPhaseNames) == static_cast<std::size_t>(Phase::Count));

// A hook that throws (a script error raised through it, say) is logged and the frame goes on with the
// next one: one failing component must not stop the game.
[[gnu::cold]] void hookFailed(const char* hook, const Behaviour& b, const std::exception& e) {
  const GameObject* go = b.gameObject();
  log::error("{} of {} on \"{}\" failed: {}", hook, b.type() ? b.type()->name : std::string("a component"),
             go ? go->name() : std::string(), e.what());
}

// Wraps a single hook call, so a failure costs that call alone. Exceptions not derived from
// std::exception pass through.
template <class F>
void contained(const char* hook, Behaviour& b, F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    hookFailed(hook, b, e);
  }
}

}  // namespace

// previous_ takes the old current world before the body replaces it, so that the destructor can
// hand control back to it.
World::World(std::unique_ptr<Clock> clock)
    : previous_(current_), clock_(std::move(clock)), activeScene_(std::make_unique<Scene>("Untitled")) {
  current_ = this;
  live_.push_back(this);
  // Waits begun before the first frame measure from the world's own time.
  routines_.useTime(time_);
  // Selects the entry of each behaviour's frameSlot_ that the list owns. The two must differ,
  // since a behaviour can be in both lists at once.
  update_.which = 0;
  lateUpdate_.which = 1;
}

// Makes itself current first, so that destroy hooks calling World::current() reach the world being
// torn down. Afterwards the world that was current comes back, or previous_ if that was this one.
World::~World() {
  World* outer = current_;
  current_ = this;
  // Objects go with their hooks, as a scene unload would.
  for (Scene* s : scenes())
    while (GameObject* last = s->lastRoot()) destroyNow(last);
  // From here on PhaseHook::reset() takes this world for gone and leaves hooks_ alone, even while
  // the members are being destroyed.
  live_.erase(std::remove(live_.begin(), live_.end(), this), live_.end());
  current_ = outer == this ? previous_ : outer;
}

World& World::current() {
  if (!current_) throw std::logic_error("no engine world is running");
  return *current_;
}

std::array<Scene*, 2> World::scenes() { return {activeScene_.get(), &persistentScene_}; }

// Asks for the last root again on each turn because destroy hooks may add or remove roots.
// References to the old scene dangle afterwards; the persistent scene is untouched.
Scene& World::resetActiveScene(std::string name) {
  while (GameObject* last = activeScene_->lastRoot()) destroyNow(last);
  activeScene_ = std::make_unique<Scene>(std::move(name));
  return *activeScene_;
}

// Does nothing for an object without a scene or one already kept. The root changes owner first,
// then the whole tree is told its new scene.
void World::keepAcrossLoads(GameObject* object) {
  GameObject* go = object->transform()->root()->gameObject();
  Scene* from = go->scene();
  if (!from || from == &persistentScene_) return;
  persistentScene_.adopt(from->release(go));
  go->setSceneRecursive(&persistentScene_);
}

// Within a frame only the latest request survives, as a second one overwrites the first. Between
// frames the load has finished by the time this returns.
void World::requestSceneLoad(std::function<void()> load) {
  if (inFrame_)
    pendingSceneLoad_ = std::move(load);
  else
    load();
}

// ---- phase hooks ----

World::PhaseHook& World::PhaseHook::operator=(PhaseHook&& o) noexcept {
  // Moving onto itself must not reset, which would drop the hook's own registration. The move
  // constructor also comes through here, with world_ still null, so its reset() does nothing.
  if (this != &o) {
    reset();
    world_ = std::exchange(o.world_, nullptr);
    phase_ = o.phase_;
    id_ = std::exchange(o.id_, 0);
  }
  return *this;
}

// Empties the work instead of erasing the entry, because runPhase() may be walking this very list;
// it sweeps the empty entries afterwards. A second call finds world_ null and returns.
void World::PhaseHook::reset() {
  if (!world_) return;
  // The world may already be gone when a subsystem outlives it.
  if (std::find(live_.begin(), live_.end(), world_) != live_.end()) {
    for (Hook& h : world_->hooks_[static_cast<int>(phase_)])
      if (h.id == id_) h.work = nullptr;
  }
  world_ = nullptr;
}

World::PhaseHook World::onPhase(Phase phase, std::function<void()> work) {
  std::uint64_t id = nextHookId_++;
  hooks_[static_cast<int>(phase)].push_back(Hook{id, std::move(work)});
  return PhaseHook(this, phase, id);
}

void World::runPhase(Phase phase) {
  auto& list = hooks_[static_cast<int>(phase)];
  // Fixed before the loop, so a hook registered for the running phase first runs the next time the
  // phase does.
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Copy: the hook may add hooks (reallocating the list) or drop itself.
    if (!list[i].work) continue;
    auto work = list[i].work;
    try {
      work();
    } catch (const std::exception& e) {
      log::error("the {} phase: {}", kPhaseNames[static_cast<int>(phase)], e.what());
    }
  }
  // Swept only after the loop, since erasing inside it would shift the entries still to be
  // visited.
  std::erase_if(list, [](const Hook& h) { return !h.work; });
}

// ---- frame lists ----

void World::FrameList::add(Behaviour* b) {
  // A slot of -1 means not listed, so adding twice is harmless.
  if (b->frameSlot_[which] >= 0) return;
  if (!items.empty() && items.back() && items.back()->order_ > b->order_) sorted = false;
  b->frameSlot_[which] = static_cast<std::int64_t>(items.size());
  items.push_back(b);
  ++live;
}

// Blanks the slot instead of erasing it, which keeps the indexes of a running runList() valid and
// needs no search. Removing B from [A, B, C] leaves [A, null, C], with live 2 and holes 1.
void World::FrameList::remove(Behaviour* b) {
  std::int64_t slot = b->frameSlot_[which];
  if (slot < 0) return;
  items[static_cast<std::size_t>(slot)] = nullptr;
  b->frameSlot_[which] = -1;
  --live;
  ++holes;
}

// Closes the holes and must not run during a pass over the list, whose indexes would shift.
void World::FrameList::prepare() {
  if (holes == 0 && sorted) return;
  std::erase(items, nullptr);
  if (!sorted)
    std::stable_sort(items.begin(), items.end(), [](const Behaviour* a, const Behaviour* b) { return a->order_ < b->order_; });
  // [A, null, C] has become [A, C], so C's slot goes from 2 to 1. With the old number a later
  // remove() would blank the wrong entry or write past the end.
  for (std::size_t i = 0; i < items.size(); ++i) items[i]->frameSlot_[which] = static_cast<std::int64_t>(i);
  holes = 0;
  sorted = true;
}

template <class F>
void World::runList(FrameList& list, const char* hook, F&& call) {
  list.prepare();
  // Behaviours added while the list runs start with the next frame.
  const std::size_t n = list.items.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = list.items[i];
    // Null marks a behaviour removed during this pass or before it. One whose Start is still
    // queued is skipped until runStarts() has set started_.
    if (b && b->started_) contained(hook, *b, [&] { call(b); });
  }
}

void World::addToFrameLists(Behaviour* b, std::uint8_t hooks) {
  if (hooks & Behaviour::UpdateHook) update_.add(b);
  if (hooks & Behaviour::LateUpdateHook) lateUpdate_.add(b);
}

void World::removeFromFrameLists(Behaviour* b) {
  update_.remove(b);
  lateUpdate_.remove(b);
}

// Held by handle, as the behaviour may be destroyed before its Start comes round.
void World::queueStart(Behaviour* b) { startQueue_.push_back(Ref<Behaviour>(b)); }

void World::runStarts() {
  // Starts may enable more behaviours; those start in the same pass, within reason.
  for (int round = 0; round < 64 && !startQueue_.empty(); ++round) {
    // Swapped out so that a Start can queue more without disturbing this loop. What is left after
    // 64 rounds stays queued for the next frame.
    auto queue = std::exchange(startQueue_, {});
    for (const Ref<Behaviour>& r : queue) {
      Behaviour* b = r.get();
      if (b && b->running_ && !b->started_) {
        // Set before the call, so a Start that throws is not repeated and a duplicate entry is
        // skipped.
        b->started_ = true;
        contained("Start", *b, [b] { b->Start(); });
      }
    }
  }
}

// ---- the frame ----

void World::step() {
  World* outer = current_;
  current_ = this;
  clock_->beginFrame();
  const double now = clock_->now();
  // The first frame has no predecessor (lastFrameStart_ is -1) and gets 0, as does a clock that
  // went backwards.
  const double dt = lastFrameStart_ < 0 ? 0.0 : std::max(0.0, now - lastFrameStart_);
  lastFrameStart_ = now;
  time_.unscaledDeltaTime = dt;
  time_.unscaledTime += dt;
  // The cap applies before the scale: with dt 0.5, a maximum of 0.1 and a scale of 2, game time
  // advances by 0.2 and unscaled time by 0.5.
  time_.deltaTime = std::min(dt, time_.maximumDeltaTime) * time_.timeScale;
  time_.time += time_.deltaTime;
  ++time_.frameCount;
  inFrame_ = true;

  mainThread_.drain();
  runPhase(Phase::MainThreadQueue);

  Input::beginFrame();
  dispatchPlatformEvents();
  runPhase(Phase::Input);

  runPhase(Phase::Triggers);

  // Must come before Update, so that a behaviour started here gets its first Update in the same
  // frame.
  runStarts();
  runList(update_, "Update", [](Behaviour* b) { b->Update(); });
  runPhase(Phase::Update);

  routines_.resumeFrame(time_);
  runPhase(Phase::Routines);

  runPhase(Phase::Timelines);
  runPhase(Phase::Animation);
  runPhase(Phase::Tweens);
  runPhase(Phase::Layout);

  runList(lateUpdate_, "LateUpdate", [](Behaviour* b) { b->LateUpdate(); });
  runPhase(Phase::LateUpdate);

  runPhase(Phase::Render);

  routines_.resumeEndOfFrame();
  runPhase(Phase::EndOfFrame);

  runDestroyPhase();
  runPhase(Phase::Destroy);
  if (pendingSceneLoad_) {
    auto load = std::exchange(pendingSceneLoad_, nullptr);
    // Cleared before the call, so that a load which requests another runs it at once instead of
    // leaving it for the next frame.
    inFrame_ = false;
    load();
  }
  inFrame_ = false;
  // With no world current beforehand, this one stays current after the frame.
  current_ = outer ? outer : this;
}

std::int64_t World::run(std::int64_t maxFrames) {
  const auto* fixed = dynamic_cast<const FixedClock*>(clock_.get());
  std::int64_t frames = 0;
  // A maxFrames of 0 runs nothing. Nothing clears quitRequested_, so a later run() returns 0 at
  // once.
  while (!quitRequested_ && (maxFrames < 0 || frames < maxFrames)) {
    const double start = clock_->now();
    const auto realStart = std::chrono::steady_clock::now();
    step();
    ++frames;
    if (quitRequested_) break;
    if (!fixed) {
      // The deadline counts from the frame's start, so work time is included: at 60 frames per
      // second, a frame that took 5 ms waits about 11.7 ms more. A rate of 0 or less does not
      // pace.
      if (time_.targetFrameRate > 0) clock_->sleepUntil(start + 1.0 / time_.targetFrameRate);
    } else if (workInFlight() > 0) {
      // A fixed step must not outrun what the game waits for: requests and jobs take real time.
      std::this_thread::sleep_until(realStart + std::chrono::duration<double>(fixed->step()));
    }
  }
  return frames;
}

void World::broadcast(const std::function<void(Behaviour&)>& f) {
  std::vector<Ref<Behaviour>> targets;
  std::vector<GameObject*> stack;
  for (Scene* s : scenes())
    for (GameObject* root : s->rootObjects()) stack.push_back(root);
  std::vector<Behaviour*> found;
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    // Leaves out the whole subtree, as its children are not pushed.
    if (!go->activeInHierarchy()) continue;
    for (const auto& c : go->components())
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->isActiveAndEnabled()) found.push_back(b);
    for (std::size_t i = 0; i < go->transform()->childCount(); ++i) stack.push_back(go->transform()->GetChild(i)->gameObject());
  }
  // The stack visits objects in no useful order, so the receivers are sorted by order_ before the
  // handlers run.
  std::sort(found.begin(), found.end(), [](const Behaviour* a, const Behaviour* b) { return a->order_ < b->order_; });
  for (Behaviour* b : found) targets.emplace_back(b);
  // A handler may destroy other receivers; the handles notice.
  for (const auto& r : targets)
    if (Behaviour* b = r.get(); b && b->isActiveAndEnabled()) contained("a platform event", *b, [&] { f(*b); });
}

void World::dispatchPlatformEvents() {
  platform_.takeEvents(events_);
  for (const PlatformEvent& e : events_) {
    switch (e.kind) {
      case PlatformEvent::Kind::Pause:
        if (platform_.paused()) break;
        // Set before the broadcast so that handlers see the new state; the test above drops a
        // repeated pause.
        platform_.setPaused(true);
        broadcast([](Behaviour& b) { b.OnApplicationPause(true); });
        break;
      case PlatformEvent::Kind::Resume:
        if (!platform_.paused()) break;
        platform_.setPaused(false);
        broadcast([](Behaviour& b) { b.OnApplicationPause(false); });
        break;
      case PlatformEvent::Kind::FocusGained:
      case PlatformEvent::Kind::FocusLost: {
        const bool focus = e.kind == PlatformEvent::Kind::FocusGained;
        if (platform_.focused() == focus) break;
        platform_.setFocused(focus);
        broadcast([focus](Behaviour& b) { b.OnApplicationFocus(focus); });
        break;
      }
      case PlatformEvent::Kind::BackKey: Input::tap(KeyCode::Escape); break;
      case PlatformEvent::Kind::LowMemory: platform_.notifyLowMemory(); break;
      case PlatformEvent::Kind::NetworkChange: platform_.overrideReachability(e.network); break;
      // Handlers hear of it before the flag is set. The remaining events and the rest of the frame
      // still run, and run() stops afterwards.
      case PlatformEvent::Kind::Quit:
        broadcast([](Behaviour& b) { b.OnApplicationQuit(); });
        quit();
        break;
    }
  }
}

// ---- destruction ----

void World::scheduleDestroy(Object* object, double delay) {
  // Only an immediate request sets the flag, so a delayed destruction can still be overtaken by an
  // immediate one.
  if (object->destroyRequested_) return;
  if (delay <= 0) object->destroyRequested_ = true;
  // Counted in game time, so a time scale of 0 holds delayed destruction back. At time 10 a delay
  // of 5 falls due at 15, and a negative delay counts as 0.
  doomed_.push_back(Doomed{object->id(), time_.time + std::max(0.0, delay)});
}

void World::runDestroyPhase() {
  // Destroy hooks may destroy more; those go in the same phase.
  for (int round = 0; round < 64; ++round) {
    std::vector<ObjectId> due;
    // Due ids leave doomed_ before anything is destroyed, because destroy hooks may append to it.
    // Each id is looked up again later, as destroying a parent may already have taken a child from
    // the same batch.
    std::erase_if(doomed_, [&](const Doomed& d) {
      if (d.at > time_.time) return false;
      due.push_back(d.id);
      return true;
    });
    if (due.empty()) break;
    for (ObjectId id : due)
      if (Object* o = ObjectTable::find(id)) destroyNow(o);
  }
}

// Marks the tree and runs its destroy hooks, children before parents, but frees nothing;
// destroyNow() does that once the hooks are through.
void World::destroyTree(GameObject* go) {
  go->destroyRequested_ = true;
  Transform* t = go->transform();
  for (std::size_t i = t->childCount(); i-- > 0;)
    if (Transform* child = t->GetChild(i)) destroyTree(child->gameObject());
  // Components last-added first; the transform stays until the object goes.
  for (std::size_t i = go->components_.size(); i-- > 1;) {
    // A hook may have removed components since the loop began, leaving i past the end.
    if (i >= go->components_.size()) continue;
    Component* c = go->components_[i].get();
    c->destroyRequested_ = true;
    c->runDestroy();
  }
}

void World::destroyNow(Object* object) {
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    // Taken before the hooks run, since one of them may destroy this same object and leave go
    // dangling.
    Ref<GameObject> ref(go);
    destroyTree(go);
    if (!ref) return;  // a destroy hook already removed it
    std::unique_ptr<GameObject> owned;
    if (Transform* p = go->transform()->parent())
      owned = p->release(go);
    else if (Scene* s = go->scene())
      owned = s->release(go);
    // `owned` deletes the object and its descendants here.
    return;
  }
  if (auto* c = dynamic_cast<Component*>(object)) {
    GameObject* go = c->gameObject();
    if (!go || c == go->transform()) {
      if (go) log::warn("Destroy: the transform of {} cannot be destroyed alone", go->name());
      return;
    }
    Ref<Component> ref(c);
    c->destroyRequested_ = true;
    c->runDestroy();
    // The hook may have removed the component, or its whole object, so go must not be touched
    // before this test.
    if (!ref) return;
    auto& list = go->components_;
    std::erase_if(list, [c](const auto& p) { return p.get() == c; });
  }
}

}  // namespace engine
