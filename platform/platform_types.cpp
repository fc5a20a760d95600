#include "platform/platform_types.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/platform/native_messages.h"
#include "frame/frame_types.h"
#include "frame/game_manager.h"
#include "platform/corvane_sdk_init_manager.h"
#include "platform/facebook_manager2.h"
#include "platform/load_dynamic_icon.h"
#include "platform/platform_bridge.h"
#include "platform/recive_platform_message.h"

namespace platform {

namespace {

// A message taken by a registered operation of another library's class, found by name when the
// message comes, so this library needs neither that class nor a fixed order of registration.
void declareByName(const char* className, const char* method) {
  if (engine::NativeMessages::declared(className, method)) return;
  engine::NativeMessages::declare(className, method, [className, method](engine::Component& c, const std::string& payload) {
    const engine::TypeInfo* type = c.type();
    const auto overloads = type ? type->findMethods(method) : std::vector<const engine::MethodInfo*>{};
    for (const engine::MethodInfo* m : overloads) {
      if (m->isStatic || m->params.size() != 1 || m->params[0].kind != engine::ValueKind::String) continue;
      const engine::Value arg(payload);
      m->call(&c, std::span<const engine::Value>(&arg, 1));
      return;
    }
    engine::log::warn("native message: {} has no operation {}(text)", className, method);
  });
}

}  // namespace

void registerPlatformTypes() {
  frame::registerFrameTypes();
  engine::TypeRegistry& r = engine::registry();
  r.add<Lua2CSCallPlatform>("Lua2CSCallPlatform");
  r.add<GooglePlayServersManager>("GooglePlayServersManager");
  r.add<RecivePlatformMessage>("RecivePlatformMessage");
  r.add<LoadDynamicIcon>("LoadDynamicIcon");
  // The start-up adds these two by their class names.
  r.add<CorvaneSDKInitManager>("CorvaneSDKInitManager");
  r.add<FacebookManager2>("FacebookManager2");

  RecivePlatformMessage::declareMessages();
  // The loading screen takes the age-gate state from the platform side.
  declareByName("GameLoading", "OnDataReceive");
  declareByName("GameLoading", "OnDataReceive2");

  frame::GameManagerServices& s = frame::GameManager::services();
  s.initGameServices = [](frame::GameManager&) { GooglePlayServersManager::GetInstance()->initConfig(); };
  s.createPlatformReceiver = [](frame::GameManager&) { RecivePlatformMessage::create(); };
}

}  // namespace platform
