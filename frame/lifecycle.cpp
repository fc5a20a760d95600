/*
 * Turns application callbacks into bus messages and ties one static low-memory handler to the
 * current world's platform. The pause and quit hooks go through dispatch, which looks the bus up
 * on every call and drops the message when none is registered. Subscribing stores the platform and
 * its token as a pair, which stopListening uses to unsubscribe, also from the destructor.
 */
#include "frame/lifecycle.h"

#include <exception>
#include <string>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/memory.h"

namespace frame {

namespace {

// The main bus, when it is registered. A host listener that throws is logged: the application's life
// goes on whatever a listener does.
void dispatch(std::string_view name) {
  EventManager* bus = LuaHelper::GetEventManager();
  if (!bus) return;
  try {
    bus->Dispatch(name);
  } catch (const std::exception& e) {
    engine::log::error("GameManager: a listener of {} failed: {}", name, e.what());
  }
}

}  // namespace

LifecycleReactions::~LifecycleReactions() { stopListening(); }

void LifecycleReactions::OnApplicationPause(bool paused) { dispatch(paused ? QuitGame : CancelQuit); }

void LifecycleReactions::OnApplicationQuit() { dispatch(QuitGame); }

void LifecycleReactions::listenForLowMemory() {
  engine::World* world = engine::World::currentOrNull();
  if (!world) return;
  if (platform_ == &world->platform()) return;
  // platform_ and token_ describe a single subscription, so the old one is removed before both are
  // overwritten.
  stopListening();
  platform_ = &world->platform();
  token_ = platform_->onLowMemory(&LifecycleReactions::OnLowMemory);
}

void LifecycleReactions::stopListening() {
  if (platform_) platform_->removeLowMemory(token_);
  platform_ = nullptr;
  token_ = 0;
}

void LifecycleReactions::OnLowMemory() {
  engine::log::info("Application.lowMemory: unloading unused assets");
  MemoryHooks::run(MemoryStep::UnloadUnusedAssets);
}

}  // namespace frame
