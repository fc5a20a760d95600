/*
 * Turns messages from the native side into named events on the scripts' event bus, or into values
 * in the data store. declareMessages() ties each message name to a member function, create()
 * supplies the component that receives them, and the events all go out through dispatch(). The
 * image path, age gate and preferences messages are stored without an event, and ResumGameMessage
 * sets only the world's time scale.
 */
#include "platform/recive_platform_message.h"

#include <exception>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/native_messages.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"

namespace platform {

namespace {

// The payload is text from the native side; only its first bytes reach the log.
std::string shortForm(const std::string& payload) {
  // A payload of 200 bytes is logged whole; one of 201 bytes is logged as its first 200 and "...".
  constexpr std::size_t kLimit = 200;
  return payload.size() <= kLimit ? payload : payload.substr(0, kLimit) + "...";
}

// Looks the bus up on each call, so an event that comes while there is no bus is dropped with a
// warning, not queued for later.
void dispatch(std::string_view name, const engine::ValueList& values) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) {
    engine::log::warn("RecivePlatformMessage: no event bus; {} not dispatched", name);
    return;
  }
  // A std::exception from a listener ends here as a log line instead of travelling up into the
  // native message layer that called the handler.
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("RecivePlatformMessage: a listener of {} failed: {}", name, e.what());
  }
}

}  // namespace

void RecivePlatformMessage::K9GenderGateStateMessage(const std::string& payload) {
  engine::log::info("K9GenderGateStateMessage: {}", shortForm(payload));
  dispatch("check_gender_state", {payload});
}

void RecivePlatformMessage::K9CountryListMessage(const std::string& payload) {
  engine::log::info("K9CountryListMessage: {}", shortForm(payload));
  // Listeners have to use this exact spelling of the name, "codde" included.
  dispatch("country_codde_info_event", {payload});
}

void RecivePlatformMessage::ResumGameMessage(const std::string&) {
  // Without a current world there is no time scale to set, and the message has no effect.
  if (engine::World* w = engine::World::currentOrNull()) w->time().timeScale = 1;
}

void RecivePlatformMessage::K9ImagePathMessage(const std::string& payload) {
  engine::log::info("K9ImagePathMessage: {}", shortForm(payload));
  // No event is raised, so scripts see a new path only when they read the key.
  frame::DataManager::store().SetString(kImagePathKey, payload);
}

void RecivePlatformMessage::OpenAutoNewsMessage(const std::string& payload) {
  dispatch("Open_Auto_News_Event", {payload});
}

void RecivePlatformMessage::PlayAdState(const std::string& payload) { dispatch("play_Ad_State", {payload}); }

void RecivePlatformMessage::AgeGateMessage(const std::string& payload) {
  frame::DataManager::store().SetString(kAgeGateKey, payload);
}

void RecivePlatformMessage::UpdateAndNewPreferencesMessage(const std::string& payload) {
  frame::DataManager::store().SetString(kPreferencesKey, payload);
}

void RecivePlatformMessage::GoToDownloadMessage(const std::string&) { dispatch("GoToDownloadOK", {}); }

RecivePlatformMessage* RecivePlatformMessage::create() {
  // Looking for the object and the component before making them keeps a repeated call from adding
  // a second receiver.
  engine::GameObject* go = engine::GameObject::Find(kReceiverObjectName);
  if (!go) go = engine::GameObject::create(kReceiverObjectName);
  auto* receiver = go->GetComponent<RecivePlatformMessage>();
  if (!receiver) receiver = go->AddComponent<RecivePlatformMessage>();
  engine::DontDestroyOnLoad(go);
  return receiver;
}

void RecivePlatformMessage::declareMessages() {
  using R = RecivePlatformMessage;
  using engine::NativeMessages;
  // The quoted names are what the native side addresses. Renaming a C++ method leaves its message
  // name as it is, and a new handler needs its own line here.
  NativeMessages::declare("RecivePlatformMessage", "K9GenderGateStateMessage", &R::K9GenderGateStateMessage);
  NativeMessages::declare("RecivePlatformMessage", "K9CountryListMessage", &R::K9CountryListMessage);
  NativeMessages::declare("RecivePlatformMessage", "ResumGameMessage", &R::ResumGameMessage);
  NativeMessages::declare("RecivePlatformMessage", "K9ImagePathMessage", &R::K9ImagePathMessage);
  NativeMessages::declare("RecivePlatformMessage", "OpenAutoNewsMessage", &R::OpenAutoNewsMessage);
  NativeMessages::declare("RecivePlatformMessage", "PlayAdState", &R::PlayAdState);
  NativeMessages::declare("RecivePlatformMessage", "AgeGateMessage", &R::AgeGateMessage);
  NativeMessages::declare("RecivePlatformMessage", "UpdateAndNewPreferencesMessage", &R::UpdateAndNewPreferencesMessage);
  NativeMessages::declare("RecivePlatformMessage", "GoToDownloadMessage", &R::GoToDownloadMessage);
}

void RecivePlatformMessage::bind(engine::TypeRegistry::Builder<RecivePlatformMessage>& c) {
  c.base<frame::Base>();
}

}  // namespace platform
