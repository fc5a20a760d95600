#include "frame/memory.h"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/core/log.h"
#include "frame/facade.h"
#include "frame/manager_name.h"

namespace frame {

namespace {

struct Hook {
  std::uint64_t token;
  bool forAsset;
  MemoryStep step;
  std::function<void()> work;
  std::function<void(engine::Object&)> unload;
  bool removed = false;
};

struct Hooks {
  std::vector<std::shared_ptr<Hook>> all;  // registration order
  std::uint64_t next = 1;

  std::uint64_t add(std::shared_ptr<Hook> hook) {
    hook->token = next++;
    all.push_back(std::move(hook));
    return all.back()->token;
  }
  void remove(std::uint64_t token) {
    std::erase_if(all, [token](const std::shared_ptr<Hook>& h) {
      if (h->token != token) return false;
      h->removed = true;
      return true;
    });
  }
  // Calls `f` on a snapshot of the matching hooks, so a hook may register or remove hooks.
  template <class Match, class F>
  bool each(Match match, F f) const {
    std::vector<std::shared_ptr<Hook>> snapshot;
    for (const auto& h : all)
      if (match(*h)) snapshot.push_back(h);
    for (const auto& h : snapshot) {
      if (h->removed) continue;
      try {
        f(*h);
      } catch (const std::exception& e) {
        engine::log::error("memory clean-up: a hook of {} failed: {}",
                           h->forAsset ? std::string_view("asset unload") : memoryStepName(h->step), e.what());
      }
    }
    return !snapshot.empty();
  }
};

// Lives for the process: registrations held by statics may go after everything else.
Hooks& hooks() {
  static Hooks* h = new Hooks;
  return *h;
}

bool registered(std::string_view manager) { return AppFacade::Instance().GetManager(manager) != nullptr; }

// What a collection of a managed runtime does here: the host frees memory as it lets go of it, so the
// work left is handing the heap's free pages back to the system.
void trimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

std::string_view memoryStepName(MemoryStep step) {
  switch (step) {
    case MemoryStep::UnloadUnusedAssets: return "unload unused assets";
    case MemoryStep::UnloadAssetPackages: return "unload asset packages";
    case MemoryStep::ScriptCollect: return "script collection";
    case MemoryStep::ReleaseAssetPackages: return "release asset packages";
  }
  return "unknown step";
}

MemoryHooks::Registration::Registration(Registration&& o) noexcept : token_(std::exchange(o.token_, 0)) {}

MemoryHooks::Registration& MemoryHooks::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    reset();
    token_ = std::exchange(o.token_, 0);
  }
  return *this;
}

void MemoryHooks::Registration::reset() {
  if (token_ != 0) hooks().remove(std::exchange(token_, 0));
}

MemoryHooks::Registration MemoryHooks::add(MemoryStep step, std::function<void()> work) {
  if (!work) return {};
  return Registration(hooks().add(std::make_shared<Hook>(Hook{0, false, step, std::move(work), {}, false})));
}

MemoryHooks::Registration MemoryHooks::addAssetUnloader(std::function<void(engine::Object&)> unload) {
  if (!unload) return {};
  return Registration(hooks().add(std::make_shared<Hook>(Hook{0, true, MemoryStep::UnloadUnusedAssets, {}, std::move(unload), false})));
}

bool MemoryHooks::run(MemoryStep step) {
  return hooks().each([step](const Hook& h) { return !h.forAsset && h.step == step; }, [](const Hook& h) { h.work(); });
}

bool MemoryHooks::unloadAsset(engine::Object& asset) {
  engine::Ref<engine::Object> ref(&asset);
  return hooks().each([](const Hook& h) { return h.forAsset; },
                      [&ref](const Hook& h) {
                        // An earlier unloader may have destroyed it.
                        if (engine::Object* o = ref.get()) h.unload(*o);
                      });
}

std::size_t MemoryHooks::count(MemoryStep step) {
  std::size_t n = 0;
  for (const auto& h : hooks().all) n += !h->forAsset && h->step == step;
  return n;
}

std::size_t MemoryHooks::assetUnloaderCount() {
  std::size_t n = 0;
  for (const auto& h : hooks().all) n += h->forAsset;
  return n;
}

void ClearMemory() {
  MemoryHooks::run(MemoryStep::UnloadUnusedAssets);
  MemoryHooks::run(MemoryStep::UnloadAssetPackages);
  trimHeap();
  if (registered(ManagerName::Lua)) MemoryHooks::run(MemoryStep::ScriptCollect);
}

void ClearMemory2() {
  MemoryHooks::run(MemoryStep::UnloadAssetPackages);
  MemoryHooks::run(MemoryStep::UnloadUnusedAssets);
  if (registered(ManagerName::Lua)) MemoryHooks::run(MemoryStep::ScriptCollect);
  if (registered(ManagerName::Resource)) MemoryHooks::run(MemoryStep::ReleaseAssetPackages);
  // Collect, wait for finalizers, collect again: with nothing deferred, one trim does all three.
  trimHeap();
}

}  // namespace frame
